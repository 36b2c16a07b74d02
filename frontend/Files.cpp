/*
 * Opens inputs and outputs on POSIX descriptors, and lets a regular output file take its name only
 * once it is complete. Open resolves the path to a descriptor the process already holds, a device
 * or FIFO written in place, or a temporary file in the target's folder; Write fills it, and Commit
 * renames a temporary over the target, while Abort or the destructor discards it. Named
 * temporaries also sit in a process-wide slot table, which the signal handler walks to unlink them
 * before the process dies. Files are told apart by device and inode rather than by path, so an
 * output that is also an input is found under another name too.
 */
#include "frontend/Files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files a signal handler must remove: fixed storage, so that
// the handler reads nothing that could be changing under it.
constexpr std::size_t kCleanupSlots = 64;
// A slot passes through two stages: used reserves it for one writer, and live then tells the
// handler that path may be read.
struct CleanupSlot {
    std::atomic<bool> used{false};
    std::atomic<bool> live{false};
    char path[PATH_MAX]{};
};
// Initialised at compile time, so that the 256 KiB stay untouched zero pages
// until a slot is used: a start-up that wrote them would pay a page fault for
// each of 64 pages.
constinit std::array<CleanupSlot, kCleanupSlots> g_cleanup;

// Returns the slot's index, or -1 when the path does not fit or all 64 slots are taken. The caller
// carries on after -1; that file is merely left out of the handler's cleanup.
int RegisterTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t slot = 0; slot < g_cleanup.size(); ++slot) {
        // Set afresh on each pass, because a failed exchange overwrites expected with the value it
        // found.
        bool expected = false;
        if (g_cleanup[slot].used.compare_exchange_strong(expected, true)) {
            std::memcpy(g_cleanup[slot].path, path.c_str(), path.size() + 1);
            // Stored last, with release order, so that a handler that sees live also sees the
            // whole path with its terminator.
            g_cleanup[slot].live.store(true, std::memory_order_release);
            return static_cast<int>(slot);
        }
    }
    return -1;
}

// Accepts the -1 of an unregistered file. live is cleared before used: in the other order another
// thread could claim the slot and set live, only to have it cleared here.
void ForgetTemporary(int slot) {
    if (slot >= 0) {
        const auto index = static_cast<std::size_t>(slot);
        g_cleanup[index].live.store(false, std::memory_order_release);
        g_cleanup[index].used.store(false, std::memory_order_release);
    }
}

// Runs inside a signal handler, so it keeps to calls allowed there: lock-free loads, unlink,
// signal and raise. Anything that allocates or locks could deadlock with the code it interrupted.
extern "C" void RemoveTemporariesAndReraise(int signal) {
    for (CleanupSlot& slot : g_cleanup) {
        if (slot.live.load(std::memory_order_acquire)) {
            ::unlink(slot.path);
        }
    }
    // With the default action back in place, the raised signal ends the process, and its parent
    // sees a death by that signal rather than an ordinary exit. The signal is blocked while its
    // handler runs, so it takes effect on return.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// "a/b.txt" gives "a", "b.txt" gives ".", and "/b.txt" gives "/", where a plain substr would give
// an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor a path names directly: /dev/fd/N, /proc/self/fd/N and
// /proc/PID/fd/N of this process, /dev/stdin, /dev/stdout, /dev/stderr.
std::optional<int> DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    const std::string ownProcess = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& folder :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
          std::string("/proc/thread-self/fd/"), ownProcess}) {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
            const char* digits = path.c_str() + folder.size();
            const char* end = path.c_str() + path.size();
            int fd = -1;
            const auto [stop, problem] = std::from_chars(digits, end, fd);
            // The rest of the path must be a number and nothing else: "/dev/fd/3" gives 3, while
            // "/dev/fd/3x" and "/dev/fd/-1" give nothing.
            if (problem == std::errc() && stop == end && fd >= 0) {
                return fd;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Follows a chain of links to the name the bytes end up under; that name need
// not exist yet (a dangling link names where a new file goes). A link that
// names one of our descriptors ends the chain there: *fd is set instead.
bool FollowLinks(const std::string& path, std::string* target, std::optional<int>* fd,
                 std::string* error) {
    std::string current = path;
    // The limit ends a cycle of links, which is then reported as ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        // Tested before lstat, because the entries under /proc/self/fd are links themselves:
        // following one to a pipe would yield a name that cannot be opened.
        if ((*fd = DescriptorNamed(current))) {
            return true;
        }
        struct stat status {};
        // A failed lstat ends the chain as a success, whatever the reason. COutputFile::Open looks
        // at the target again and reports errors other than a missing file.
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
        // A relative link counts from the folder that holds it: "/a/b" containing "c" leads to
        // "/a/c".
        current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
    }
    *error = SystemReason(ELOOP);
    return false;
}

FileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

// The folder as a message names it.
std::string ShownFolder(const std::string& folder) {
    return folder == "." ? std::string("the current folder") : "the folder " + folder;
}

// Read by OpenTemporary without any locking, so it has to be set before other threads open
// outputs.
bool g_namedTemporaries = false;

// Whether a nameless temporary file can be given a name later: the kernel
// links it through its /proc entry.
bool CanLinkNameless() {
    // Checked once per process; later calls reuse the answer.
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// ".varnisk-" and six random letters and digits.
std::string TemporaryName(const std::string& folder) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without random bytes, the process number and a counter vary the name. It need not be
        // unique, since linkat refuses a name that exists and Commit then tries another.
        static std::atomic<unsigned> counter{0};
        const unsigned mixed = static_cast<unsigned>(::getpid()) * 2654435761u + counter++;
        // Fills four of the six bytes.
        std::memcpy(random, &mixed, sizeof mixed);
    }
    std::string name = folder + "/.varnisk-";
    for (const unsigned char byte : random) {
        // The subtraction leaves out the string's terminator, so the divisor is 62: byte 200 gives
        // 200 - 186 = 14, the letter "o".
        name += kLetters[byte % (sizeof kLetters - 1)];
    }
    return name;
}

// One write may take fewer bytes than offered, so the loop goes on from where it stopped: of 10000
// bytes with 4096 taken, 5904 remain. After a failure, part of the data may already be written.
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

// Standard input is not owned and stays open.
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
        // Set before the checks below, so that a descriptor they reject is closed by the
        // destructor.
        m_owned = true;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        *error = SystemReason(errno);
        return false;
    }
    // Opening a folder for reading succeeds; without this test the error would surface only at the
    // first read.
    if (S_ISDIR(status.st_mode)) {
        *error = SystemReason(EISDIR);
        return false;
    }
    m_identity = {status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
    // Pipes and terminals have no size to record, so m_size stays unset for them and CheckWhole
    // has nothing to compare.
    if (m_identity.regular) {
        m_size = static_cast<std::uint64_t>(status.st_size);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return true;
}

// All checks after the open look at the descriptor, not the path, so the file that was checked is
// the one that gets read even if the name changes hands meanwhile.
bool CInputFile::OpenListed(const std::string& path, const FileIdentity& listed,
                            std::string* error) {
    m_name = path;
    // Neither a link nor a FIFO that took the file's place is followed or
    // waited on.
    do {
        // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link.
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is taken off again
        // once the file has passed the checks.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        *error = errno == ELOOP ? "became a symbolic link after the tree was listed; not followed"
                                : SystemReason(errno);
        return false;
    }
    m_owned = true;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        *error = SystemReason(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = "is no longer a regular file (it was replaced after the tree was listed); not read";
        return false;
    }
    if (!IdentityOf(status).Same(listed)) {
        *error = "was replaced after the tree was listed; not read";
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_identity = IdentityOf(status);
    m_size = static_cast<std::uint64_t>(status.st_size);
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

// Returns the number of bytes, which may be less than size, 0 at the end of the input, or -1 with
// *error set. An interrupted read is repeated.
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

// Meant for after the last Read. The total from Read is compared with the size noted at opening.
bool CInputFile::CheckWhole(std::string* error) {
    if (!m_size) {
        return true;
    }
    struct stat status {};
    // Both conditions are needed. A file opened at 1000 bytes fails if 600 were read and it now
    // holds 600; if all 1000 were read before it shrank, nothing was lost.
    if (::fstat(m_fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < *m_size &&
        m_read < *m_size) {
        *error = "the file was cut short while it was read";
        return false;
    }
    return true;
}

// After a successful Commit there is no descriptor and no temporary name left, so this discards
// only an output that was not committed.
COutputFile::~COutputFile() {
    Abort();
}

// Leaves the target's contents alone: a regular file is only replaced in Commit. Each refusal
// comes before a temporary file is made, apart from the failing fchmod, which calls Abort.
bool COutputFile::Open(const std::string& path, const std::vector<FileIdentity>& untouchable,
                       std::string* error, Links links) {
    m_name = path;
    auto isUntouchable = [&untouchable](const struct stat& status) {
        for (const FileIdentity& file : untouchable) {
            if (file.Same(IdentityOf(status))) {
                return true;
            }
        }
        return false;
    };
    const char* const kIsInput = links == Links::kFollow
                                     ? "the output is the input file itself"
                                     : "it is the input or the output of the conversion";
    std::optional<int> descriptor;
    if (path == kStandardStream) {
        descriptor = STDOUT_FILENO;
        m_target = path;
    } else if (links == Links::kFollow) {
        if (!FollowLinks(path, &m_target, &descriptor, error)) {
            return false;
        }
    } else {
        m_target = path;
    }
    if (descriptor) {
        // Written where the descriptor stands, as the shell set it up: a
        // file opened for appending keeps what it held.
        struct stat status {};
        if (::fstat(*descriptor, &status) != 0) {
            *error = SystemReason(errno);
            return false;
        }
        // Only a regular file can be both: a terminal or a pipe on both ends
        // is no harm.
        if (S_ISREG(status.st_mode) && isUntouchable(status)) {
            *error = kIsInput;
            return false;
        }
        m_fd = *descriptor;
        // Not owned, so Commit and Abort leave the descriptor open for the rest of the process.
        m_owned = false;
        return true;
    }
    struct stat status {};
    // lstat, not stat: when links are not followed, a link at the target is judged as itself, and
    // Commit's rename replaces the link rather than what it points to.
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
    // A device or FIFO such as /dev/null must be written directly, since a rename would put an
    // ordinary file in its place. Bytes sent there cannot be taken back by Abort.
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
    // A file we may not write is not replaced behind its back, as neither
    // the shell nor cp replaces it.
    if (links == Links::kFollow && exists && S_ISREG(status.st_mode) &&
        ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        *error = SystemReason(errno);
        return false;
    }
    mode_t mode;
    if (exists && S_ISREG(status.st_mode)) {
        // The replacement is a new file, so the old one's permission bits have to be carried over
        // by hand.
        mode = status.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, hence the second call to put it back. A mask of
        // 022 gives a new file 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!OpenTemporary(mode, error)) {
        return false;
    }
    // Root keeps the owner too; for anyone else this fails harmlessly.
    if (exists && S_ISREG(status.st_mode) && ::geteuid() == 0) {
        [[maybe_unused]] const int ignored = ::fchown(m_fd, status.st_uid, status.st_gid);
    }
    // Comes after fchown, which can clear the set-user-ID and set-group-ID bits. Until here the
    // temporary had owner permissions at most.
    if (::fchmod(m_fd, mode) != 0) {
        *error = SystemReason(errno);
        Abort();
        return false;
    }
    return true;
}

// On success either m_anonymous is set or m_temporary holds a name; Commit and Abort tell the two
// kinds apart by these.
bool COutputFile::OpenTemporary(mode_t mode, std::string* error) {
    // Beside the target, so that it takes the target's place within one file
    // system.
    const std::string folder = FolderOf(m_target);
    // Permission errors here concern the folder, not the file the user named, so the message says
    // which folder.
    auto failed = [&](int reason) {
        *error = reason == EACCES || reason == EPERM || reason == EROFS
                     ? "cannot write into " + ShownFolder(folder) + ": " + SystemReason(reason)
                     : SystemReason(reason);
        return false;
    };
    if (!g_namedTemporaries && CanLinkNameless()) {
        do {
            // Only the owner's bits are given while the file is incomplete: 0644 becomes 0600.
            // Open sets the full mode afterwards.
            m_fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0600);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd >= 0) {
            m_owned = true;
            m_anonymous = true;
            return true;
        }
        // File systems without nameless files say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return failed(errno);
        }
    }
    // A short name of its own, so that a name near the length limit still works.
    std::string temporary = folder + "/.varnisk-XXXXXX";
    // Replaces the X's within the string itself, so temporary holds the real name afterwards.
    m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        return failed(errno);
    }
    m_owned = true;
    m_temporary = temporary;
    // Only a file with a name needs a slot; the kernel frees a nameless one when its descriptor
    // closes, even if the process is killed.
    m_cleanupSlot = RegisterTemporary(m_temporary);
    return true;
}

// Once Commit or Abort has run, m_fd is -1 and writing fails with EBADF.
bool COutputFile::Write(const unsigned char* data, std::size_t length, std::string* error) {
    if (m_fd < 0) {
        *error = SystemReason(EBADF);
        return false;
    }
    return WriteAll(m_fd, data, length, error);
}

// linkat cannot replace an existing file, so a nameless temporary is first linked under a spare
// name, and from there on takes the same path as a named one: close, then rename. Outputs written
// in place have no m_temporary and skip the rename.
bool COutputFile::Commit(std::string* error) {
    if (m_fd < 0) {
        *error = SystemReason(EBADF);
        return false;
    }
    if (m_anonymous) {
        // The file gets a name only now, and keeps it only for as long as the
        // rename over the target takes.
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
        const std::string folder = FolderOf(m_target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName(folder);
            // AT_SYMLINK_FOLLOW goes through the /proc entry to the open file; without it the link
            // would be to the entry itself.
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_temporary = std::move(name);
                m_cleanupSlot = RegisterTemporary(m_temporary);
                break;
            }
            if (errno != EEXIST) {
                *error = SystemReason(errno);
                Abort();
                return false;
            }
        }
        m_anonymous = false;
        // Still empty only if all 100 names were taken.
        if (m_temporary.empty()) {
            *error = SystemReason(EEXIST);
            Abort();
            return false;
        }
    }
    const int fd = m_fd;
    // Cleared before the close, so that Abort does not close the same number again after a
    // failure; another thread may have been given it by then.
    m_fd = -1;
    // Some file systems report a failed write only at close, so the result is checked while the
    // old target is still in place.
    if (m_owned && ::close(fd) != 0) {
        *error = SystemReason(errno);
        Abort();
        return false;
    }
    if (!m_temporary.empty()) {
        // Within one file system the rename is atomic: anyone opening the target gets the old file
        // or the complete new one.
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            *error = SystemReason(errno);
            Abort();
            return false;
        }
        // Released only after the rename, so that a signal before it still removes the temporary.
        // Just after it the old name no longer exists, and unlinking it does nothing.
        ForgetTemporary(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
    }
    return true;
}

// May be called repeatedly, as it resets what it releases. A nameless file vanishes with the
// close, a named one needs the unlink, and bytes already written in place stay.
void COutputFile::Abort() {
    if (m_fd >= 0 && m_owned) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_anonymous = false;
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        ForgetTemporary(m_cleanupSlot);
        m_cleanupSlot = -1;
        m_temporary.clear();
    }
}

// Looks the target up at the time of the call: for a replaced file that is the old file before
// Commit and the new one, with another inode, after it.
std::optional<FileIdentity> COutputFile::TargetIdentity() const {
    struct stat status {};
    std::optional<int> descriptor =
        m_target == kStandardStream ? std::optional<int>(STDOUT_FILENO) : DescriptorNamed(m_target);
    if (descriptor ? ::fstat(*descriptor, &status) != 0
                   : ::stat(m_target.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return IdentityOf(status);
}

// Gives nothing for "-", and also nothing when the links cannot be followed; the reason is
// dropped.
std::optional<int> OwnDescriptorOf(const std::string& path) {
    std::string target;
    std::optional<int> descriptor;
    std::string ignored;
    if (path == kStandardStream || !FollowLinks(path, &target, &descriptor, &ignored)) {
        return std::nullopt;
    }
    return descriptor;
}

// Lets outputs be compared before they exist. An existing file is its identity with an empty rest;
// a future one is the identity of the nearest existing folder plus the remaining names.
std::optional<FilePlace> PlaceOfOutput(const std::string& path, COutputFile::Links links) {
    struct stat status {};
    std::string target = path;
    std::optional<int> descriptor;
    if (path == kStandardStream) {
        descriptor = STDOUT_FILENO;
    } else if (links == COutputFile::Links::kFollow) {
        std::string ignored;
        if (!FollowLinks(path, &target, &descriptor, &ignored)) {
            return std::nullopt;
        }
    }
    if (descriptor) {
        if (::fstat(*descriptor, &status) != 0) {
            return std::nullopt;
        }
        return FilePlace{IdentityOf(status), ""};
    }
    if (::lstat(target.c_str(), &status) == 0) {
        return FilePlace{IdentityOf(status), ""};
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        return std::nullopt;
    }
    // A file still to be made: the nearest folder that exists, and the names
    // below it.
    namespace fs = std::filesystem;
    // Normalising removes "." and "..", so that "a/../out.txt" and "out.txt" leave the same rest.
    fs::path folder = fs::path(target).lexically_normal();
    fs::path rest;
    for (;;) {
        // Each round moves one name from folder to the front of rest. For "/tmp/x/y/out.txt" with
        // only /tmp present, rest grows from "out.txt" to "y/out.txt" to "x/y/out.txt", and /tmp
        // is the folder returned.
        rest = rest.empty() ? folder.filename() : folder.filename() / rest;
        folder = folder.parent_path();
        const std::string shown = folder.empty() ? std::string(".") : folder.string();
        if (::stat(shown.c_str(), &status) == 0) {
            return FilePlace{IdentityOf(status), rest.string()};
        }
        // The parent of the root is the root again, so without this stop the loop would not end.
        if (folder.empty() || folder == folder.root_path()) {
            return std::nullopt;
        }
    }
}

// Here "-" means standard input, whereas in PlaceOfOutput it means standard output. Pipes,
// terminals, folders and missing files all give nothing.
std::optional<FileIdentity> RegularFileOf(const std::string& path) {
    struct stat status {};
    if (path == kStandardStream ? ::fstat(STDIN_FILENO, &status) != 0
                                : ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return IdentityOf(status);
}

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction previous {};
        // A signal the caller's parent ignores stays ignored (nohup).
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
    }
    // With this signal ignored, a write beyond the file size limit fails with EFBIG and is
    // reported through WriteAll instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Affects outputs opened afterwards; those already open keep the kind of temporary they have.
void UseNamedTemporaries(bool named) {
    g_namedTemporaries = named;
}
