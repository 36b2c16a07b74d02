#include "frontend/Files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files a signal handler must remove: fixed storage, so that
// the handler reads nothing that could be changing under it.
constexpr std::size_t kCleanupSlots = 64;
struct CleanupSlot {
    std::atomic<bool> used{false};
    std::atomic<bool> live{false};
    char path[PATH_MAX]{};
};
// Initialised at compile time, so that the 256 KiB stay untouched zero pages
// until a slot is used: a start-up that wrote them would pay a page fault for
// each of 64 pages.
constinit std::array<CleanupSlot, kCleanupSlots> g_cleanup;

int RegisterTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t slot = 0; slot < g_cleanup.size(); ++slot) {
        bool expected = false;
        if (g_cleanup[slot].used.compare_exchange_strong(expected, true)) {
            std::memcpy(g_cleanup[slot].path, path.c_str(), path.size() + 1);
            g_cleanup[slot].live.store(true, std::memory_order_release);
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot >= 0) {
        const auto index = static_cast<std::size_t>(slot);
        g_cleanup[index].live.store(false, std::memory_order_release);
        g_cleanup[index].used.store(false, std::memory_order_release);
    }
}

extern "C" void RemoveTemporariesAndReraise(int signal) {
    for (CleanupSlot& slot : g_cleanup) {
        if (slot.live.load(std::memory_order_acquire)) {
            ::unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of links to the name the bytes end up under; that name need
// not exist yet (a dangling link names where a new file goes).
bool FollowLinks(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *target = current;
            return true;
        }
        std::array<char, PATH_MAX> buffer{};
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (length < 0) {
            *error = SystemReason(errno);
            return false;
        }
        const std::string link(buffer.data(), static_cast<std::size_t>(length));
        current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
    }
    *error = SystemReason(ELOOP);
    return false;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t length, std::string* error) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = SystemReason(errno);
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::string SystemReason(int error) {
    return std::strerror(error);
}

CInputFile::~CInputFile() {
    if (m_owned && m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CInputFile::Open(const std::string& path, std::string* error) {
    m_name = path;
    if (path == kStandardStream) {
        m_fd = STDIN_FILENO;
        m_owned = false;
    } else {
        do {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            *error = SystemReason(errno);
            return false;
        }
        m_owned = true;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        *error = SystemReason(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = SystemReason(EISDIR);
        return false;
    }
    m_identity = {status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
    if (m_identity.regular) {
        m_size = static_cast<std::uint64_t>(status.st_size);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return true;
}

std::int64_t CInputFile::Read(unsigned char* buffer, std::size_t size, std::string* error) {
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got >= 0) {
            m_read += static_cast<std::uint64_t>(got);
            return got;
        }
        if (errno != EINTR) {
            *error = SystemReason(errno);
            return -1;
        }
    }
}

bool CInputFile::CheckWhole(std::string* error) {
    if (!m_size) {
        return true;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < *m_size &&
        m_read < *m_size) {
        *error = "the file was cut short while it was read";
        return false;
    }
    return true;
}

COutputFile::~COutputFile() {
    Abort();
}

bool COutputFile::Open(const std::string& path, const std::vector<FileIdentity>& untouchable,
                       std::string* error, Links links) {
    m_name = path;
    auto isUntouchable = [&untouchable](const struct stat& status) {
        for (const FileIdentity& file : untouchable) {
            if (file.Same({status.st_dev, status.st_ino, false})) {
                return true;
            }
        }
        return false;
    };
    const char* const kIsInput = links == Links::kFollow
                                     ? "the output is the input file itself"
                                     : "it is the input or the output of the conversion";
    if (path == kStandardStream) {
        m_fd = STDOUT_FILENO;
        m_owned = false;
        m_target = path;
        struct stat status {};
        // Only a regular file can be both: a terminal or a pipe on both ends
        // is no harm.
        if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && isUntouchable(status)) {
            *error = kIsInput;
            return false;
        }
        return true;
    }
    if (links == Links::kFollow) {
        if (!FollowLinks(path, &m_target, error)) {
            return false;
        }
    } else {
        m_target = path;
    }
    struct stat status {};
    const bool exists = ::lstat(m_target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        *error = SystemReason(errno);
        return false;
    }
    if (exists && S_ISDIR(status.st_mode)) {
        *error = SystemReason(EISDIR);
        return false;
    }
    if (exists && isUntouchable(status)) {
        *error = kIsInput;
        return false;
    }
    const bool inPlace = links == Links::kFollow && exists && !S_ISREG(status.st_mode) &&
                         !S_ISLNK(status.st_mode);
    if (inPlace) {
        do {
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            *error = SystemReason(errno);
            return false;
        }
        m_owned = true;
        return true;
    }
    // Beside the target, so that the rename stays within one file system; a
    // short name of its own, so that a name near the length limit still works.
    std::string temporary = FolderOf(m_target) + "/.varnisk-XXXXXX";
    m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        *error = SystemReason(errno);
        return false;
    }
    m_owned = true;
    m_temporary = temporary;
    m_cleanupSlot = RegisterTemporary(m_temporary);
    mode_t mode;
    if (exists && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 07777;
        // Root keeps the owner too; for anyone else this fails harmlessly.
        if (::geteuid() == 0) {
            [[maybe_unused]] const int ignored = ::fchown(m_fd, status.st_uid, status.st_gid);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(m_fd, mode) != 0) {
        *error = SystemReason(errno);
        Abort();
        return false;
    }
    return true;
}

bool COutputFile::Write(const unsigned char* data, std::size_t length, std::string* error) {
    if (m_fd < 0) {
        *error = SystemReason(EBADF);
        return false;
    }
    return WriteAll(m_fd, data, length, error);
}

bool COutputFile::Commit(std::string* error) {
    if (m_fd < 0) {
        *error = SystemReason(EBADF);
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (m_owned && ::close(fd) != 0) {
        *error = SystemReason(errno);
        Abort();
        return false;
    }
    if (!m_temporary.empty()) {
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            *error = SystemReason(errno);
            Abort();
            return false;
        }
        ForgetTemporary(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
    }
    return true;
}

void COutputFile::Abort() {
    if (m_fd >= 0 && m_owned) {
        ::close(m_fd);
    }
    m_fd = -1;
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        ForgetTemporary(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
    }
}

std::optional<FileIdentity> COutputFile::TargetIdentity() const {
    struct stat status {};
    if (m_target == kStandardStream ? ::fstat(STDOUT_FILENO, &status) != 0
                                    : ::stat(m_target.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal the caller's parent ignores stays ignored (nohup).
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}
