#include "cli/VarniskCli.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* conf = std::getenv("VARNISK_CONF");
    return RunVarnisk(args, conf != nullptr ? conf : "", std::cout, std::cerr);
}
