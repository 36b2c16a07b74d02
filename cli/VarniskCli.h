// The command line: a thin adapter of the dialog's logic.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ExitStatus {
inline constexpr int kSuccess = 0;
inline constexpr int kFailed = 1;   // the conversion or one of its writes failed
inline constexpr int kBadUsage = 2; // bad arguments or a bad input path
} // namespace ExitStatus

// args excludes the program name. environmentConf is VARNISK_CONF's value.
int RunVarnisk(const std::vector<std::string>& args, const std::string& environmentConf,
               std::ostream& out, std::ostream& err);
