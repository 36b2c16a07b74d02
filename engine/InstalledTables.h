// Where the tables are installed, found from where the engine's own code is:
// beside the library it was built into (<prefix>/lib.../libmorvane.so.1 ->
// <prefix>/share/varnisk/conf/Morvane/), or beside the program it was linked
// into (<prefix>/bin/varnisk -> the same).
#pragma once

#include <string>

namespace morvane {

// The folder, ending with '/', whether or not it exists; empty when the
// engine's file cannot be told.
std::string InstalledTableFolder();

// The installed tables relative to the folder of an installed program:
// "../share/varnisk/conf/Morvane".
const char* TablesBesideProgram();

// The tables of the source tree the engine was built from, ending with '/',
// or empty in a build for packages.
std::string SourceTableFolder();

} // namespace morvane
