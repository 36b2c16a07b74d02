// The command line: a thin front end over the conversion library. It parses,
// converts through RunConversion and reports; nothing of the window is here.
#pragma once

#include "cli/Diagnostics.h"

#include <ostream>
#include <string>
#include <vector>

struct CliEnvironment {
    std::string conf;              // VARNISK_CONF's value
    bool stderrIsTerminal = false; // progress lines only go to a terminal
    // Standard streams the caller closed (main puts /dev/null in their place,
    // so that no file we open takes their number): reading or writing them
    // is an error that says so.
    bool stdinClosed = false;
    bool stdoutClosed = false;
};

// args excludes the program name. out takes what the command prints (the
// list, help, a hex dump); converted data written to standard output goes
// straight to the process's standard output. err takes every diagnostic.
int RunVarnisk(const std::vector<std::string>& args, const CliEnvironment& environment,
               std::ostream& out, std::ostream& err);
