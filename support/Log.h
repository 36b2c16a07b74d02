// Diagnostic log. Whatever writes to it (a table loader, the file reader)
// calls WriteLog; where the line goes is chosen by whoever runs that code: an
// engine routes its own loads to the sink it was given, and without a route
// the line is lost. CLogFile is the sink the front ends use: time-stamped
// lines in a file such as "./log/Morvane.log".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace morvane {

inline constexpr long kLogResetSize = 10'000'000;
inline constexpr int kLogMessageLimit = 1024; // including the terminating zero

// Receives one message, zero-terminated and without a time stamp; the text is
// lent for the call. Returns 1 when the message was kept, -1 otherwise. A
// sink without a function is "none": every message is lost.
struct LogSink {
    std::int32_t (*write)(const char* message, void* context) = nullptr;
    void* context = nullptr;
};

// While it lives, WriteLog on this thread goes to sink; the route it replaced
// comes back when it ends. Routes nest.
class CLogRoute {
public:
    explicit CLogRoute(LogSink sink);
    CLogRoute(const CLogRoute&) = delete;
    CLogRoute& operator=(const CLogRoute&) = delete;
    ~CLogRoute();

private:
    const LogSink* m_previous;
    LogSink m_sink;
};

// printf-style. The message is cut to fit kLogMessageLimit and handed to this
// thread's route. Returns the sink's answer, or -1 without a route.
std::int32_t WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A log file: each message is written as ctime's text without its newline, a
// space, the message and a newline; a file that has grown past kLogResetSize
// is emptied first. Best effort: when the file cannot be opened the line is
// lost (a missing folder is not created). Only a regular file is written: a
// symbolic link is not followed, and a FIFO or device not waited on. Safe to
// write from several threads.
class CLogFile {
public:
    explicit CLogFile(std::string path) : m_path(std::move(path)) {}
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    std::int32_t Write(const char* message);

    // Files (device, inode) that a conversion reads: a log that is one of them
    // is neither emptied nor written while they are set, so that converting
    // the log converts what it held. Replaces the files set before; none by
    // default.
    void SetUntouchable(std::vector<std::pair<dev_t, ino_t>> files);

    // A sink writing to this file; it must not outlive the file.
    LogSink Sink();

private:
    bool Untouchable(dev_t device, ino_t inode);

    const std::string m_path;
    std::mutex m_lock;
    std::vector<std::pair<dev_t, ino_t>> m_untouchable; // sorted
};

} // namespace morvane
