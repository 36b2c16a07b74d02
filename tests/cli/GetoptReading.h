// A plain word-by-word reading of a command line over the option table, as
// getopt_long reads one, with the messages the program gives: the oracle the
// command line's parser is compared with on generated lines.
#pragma once

#include "cli/Options.h"

#include <string>
#include <vector>

bool ReadAsGetopt(const std::vector<std::string>& args, CommandLine* parsed, std::string* error);
