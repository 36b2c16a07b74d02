// How the command line reports: its exit status, and a diagnostic in one
// line of standard error, "varnisk: " and the text, whatever characters the
// file names in it hold.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace ExitStatus {
inline constexpr int kSuccess = 0;
inline constexpr int kFailed = 1;   // a conversion or one of its writes failed
inline constexpr int kBadUsage = 2; // bad arguments, or an input that cannot be read
} // namespace ExitStatus

// The text with its control characters written as escapes (a line feed in a
// file name as \n), so that one diagnostic stays one line.
inline std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            line += escape;
        } else {
            line += c;
        }
    }
    return line;
}

inline void Say(std::ostream& err, std::string_view text) {
    err << "varnisk: " << OneLine(text) << '\n';
}
