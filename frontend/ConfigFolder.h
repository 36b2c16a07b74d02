// Where the front ends find the engine's tables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct ConfigSearch {
    std::string explicitFolder;          // --conf DIR, or empty
    std::string environmentFolder;       // VARNISK_CONF, or empty
    std::filesystem::path currentFolder; // the start-up folder
    std::filesystem::path executableFolder;
};

// In order: an explicit folder, the environment's, "conf/Morvane/" of the
// current folder, the tables installed beside the program, the tables of the
// source tree the program was built from, and last the engine's default
// "./conf/Morvane/". A folder that was asked for but does not exist is an
// error (nothing is returned and *error says why). The result ends with '/'.
std::optional<std::string> FindConfigFolder(const ConfigSearch& search, std::string* error);

// The folder of the running program, or empty when it cannot be told.
std::filesystem::path ExecutableFolder();
