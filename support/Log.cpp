/*
 * Appends one time-stamped line per call to a fixed log file, opening and closing it each time.
 * The opened descriptor is checked first, then the message is formatted, and only then may an
 * oversized file be emptied, so a refused file or a formatting error leaves the old content
 * intact. The list of barred files is shared between calls and guarded by a mutex.
 */
#include "support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr const char* kLogPath = "./log/Morvane.log";

std::mutex g_untouchableLock;
std::vector<std::pair<dev_t, ino_t>> g_untouchable; // sorted

// The binary search relies on the order SetLogUntouchable gives the list. Device and inode
// together identify a file whatever path led to it.
bool Untouchable(const struct stat& status) {
    const std::lock_guard<std::mutex> hold(g_untouchableLock);
    return std::binary_search(g_untouchable.begin(), g_untouchable.end(),
                              std::pair{status.st_dev, status.st_ino});
}

} // namespace

void SetLogUntouchable(std::vector<std::pair<dev_t, ino_t>> files) {
    std::sort(files.begin(), files.end());
    const std::lock_guard<std::mutex> hold(g_untouchableLock);
    g_untouchable = std::move(files);
}

std::int32_t WriteLog(const char* format, ...) {
    // The size is taken from the file that is written, and nothing but a
    // regular file of that name is: not a link's target, not a FIFO that
    // would wait for a reader.
    int fd;
    do {
        fd = ::open(kLogPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || Untouchable(status)) {
        ::close(fd);
        return -1;
    }
    char message[kLogMessageLimit];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // An overlong message is not an error: vsnprintf returns the full length it wanted, and
    // message holds the first 1023 characters.
    if (formatted < 0) {
        ::close(fd);
        return -1;
    }
    // A file of exactly 10,000,000 bytes is kept, one of 10,000,001 is emptied. O_APPEND then puts
    // the line at the new end, offset 0.
    if (status.st_size > kLogResetSize && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    const std::time_t now = std::time(nullptr);
    char stamp[128] = "";
    if (const char* text = std::ctime(&now); text != nullptr) {
        std::strncpy(stamp, text, sizeof stamp - 1);
        const std::size_t stampLength = std::strlen(stamp);
        if (stampLength > 0) {
            // ctime's usual 25 characters end in a newline, so index 24 becomes the terminator.
            stamp[stampLength - 1] = '\0';
        }
    }
    std::string line = stamp;
    line += ' ';
    line += message;
    line += '\n';
    // One write, so that lines of several writers never interleave.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return -1;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    return 1;
}

} // namespace morvane
