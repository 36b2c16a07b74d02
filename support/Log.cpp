#include "support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// The route of this thread's code: set only while an engine (or a test) runs
// code that may log, so it holds nothing between calls.
thread_local const LogSink* t_route = nullptr;

} // namespace

CLogRoute::CLogRoute(LogSink sink) : m_previous(t_route), m_sink(sink) {
    t_route = &m_sink;
}

CLogRoute::~CLogRoute() {
    t_route = m_previous;
}

std::int32_t WriteLog(const char* format, ...) {
    const LogSink* sink = t_route;
    if (sink == nullptr || sink->write == nullptr) {
        return -1;
    }
    char message[kLogMessageLimit];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (formatted < 0) {
        return -1;
    }
    return sink->write(message, sink->context);
}

void CLogFile::SetUntouchable(std::vector<std::pair<dev_t, ino_t>> files) {
    std::sort(files.begin(), files.end());
    const std::lock_guard<std::mutex> hold(m_lock);
    m_untouchable = std::move(files);
}

bool CLogFile::Untouchable(dev_t device, ino_t inode) {
    const std::lock_guard<std::mutex> hold(m_lock);
    return std::binary_search(m_untouchable.begin(), m_untouchable.end(), std::pair{device, inode});
}

LogSink CLogFile::Sink() {
    return {[](const char* message, void* context) {
                return static_cast<CLogFile*>(context)->Write(message);
            },
            this};
}

std::int32_t CLogFile::Write(const char* message) {
    // The size is taken from the file that is written, and nothing but a
    // regular file of that name is: not a link's target, not a FIFO that
    // would wait for a reader.
    int fd;
    do {
        fd = ::open(m_path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        Untouchable(status.st_dev, status.st_ino)) {
        ::close(fd);
        return -1;
    }
    if (status.st_size > kLogResetSize && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    const std::time_t now = std::time(nullptr);
    // ctime_r: files of several engines may be written at once.
    char stamp[128] = "";
    if (::ctime_r(&now, stamp) != nullptr) {
        const std::size_t stampLength = std::strlen(stamp);
        if (stampLength > 0) {
            stamp[stampLength - 1] = '\0';
        }
    }
    std::string line = stamp;
    line += ' ';
    line.append(message, strnlen(message, kLogMessageLimit - 1));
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
