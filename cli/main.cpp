#include "cli/VarniskCli.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* conf = std::getenv("VARNISK_CONF");
    const int status = RunVarnisk(args, conf != nullptr ? conf : "", std::cout, std::cerr);
    // What we printed is part of the result: a full disk or a closed pipe
    // must not pass for success.
    if (!std::cout.flush()) {
        std::cerr << "varnisk: cannot write to standard output\n";
        return status == ExitStatus::kSuccess ? ExitStatus::kFailed : status;
    }
    return status;
}
