// Diagnostic log: one time-stamped line per call in "./log/Morvane.log",
// relative to the current folder. Best effort: when the file cannot be opened
// the line is lost (a missing "./log" folder is not created).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace morvane {

inline constexpr long kLogResetSize = 10'000'000;
inline constexpr int kLogMessageLimit = 1024; // including the terminating zero

// printf-style. Writes ctime's text without its newline, a space, the message
// (cut to fit kLogMessageLimit) and a newline; a file that has grown past
// kLogResetSize is emptied first. Returns 1 when written, -1 otherwise. Only
// a regular file is written: a symbolic link is not followed, and a FIFO or
// device not waited on.
std::int32_t WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Files (device, inode) that a conversion reads: a log that is one of them
// is neither emptied nor written while they are set, so that converting the
// log converts what it held. Replaces the files set before; none by default.
void SetLogUntouchable(std::vector<std::pair<dev_t, ino_t>> files);

} // namespace morvane
