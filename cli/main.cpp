#include "cli/VarniskCli.h"
#include "frontend/Files.h"

#include <cstdlib>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv) {
    InstallInterruptCleanup();
    std::vector<std::string> args(argv + 1, argv + argc);
    CliEnvironment environment;
    const char* conf = std::getenv("VARNISK_CONF");
    environment.conf = conf != nullptr ? conf : "";
    environment.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    const int status = RunVarnisk(args, environment, std::cout, std::cerr);
    // What we printed is part of the result: a full disk or a closed pipe
    // must not pass for success.
    if (!std::cout.flush()) {
        std::cerr << "varnisk: standard output: cannot write\n";
        return status == ExitStatus::kSuccess ? ExitStatus::kFailed : status;
    }
    return status;
}
