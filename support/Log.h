// Diagnostic log: one time-stamped line per call in "./log/Morvane.log",
// relative to the current folder. Best effort: when the file cannot be opened
// the line is lost (a missing "./log" folder is not created).
#pragma once

#include <cstdint>

inline constexpr long kLogResetSize = 10'000'000;
inline constexpr int kLogMessageLimit = 1024; // including the terminating zero

// printf-style. Writes ctime's text without its newline, a space, the message
// (cut to fit kLogMessageLimit) and a newline; a file that has grown past
// kLogResetSize is emptied first. Returns 1 when written, -1 otherwise.
std::int32_t WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
