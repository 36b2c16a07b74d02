// Points the engine at a table folder of the test's own, so no test depends on
// the shipped tables.
#pragma once

#include "engine/Morvane.h"

#include <filesystem>
#include <fstream>
#include <string>

// The folder holds no table, so every table-driven converter fails to load;
// the UTF-8 converter needs none and carries the conversions that succeed.
class EngineTables {
public:
    explicit EngineTables(const std::filesystem::path& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        morvane::CMorvane::DestroyInstance();
        morvane::CMorvane::SetConfigFolder((folder.string() + "/").c_str());
    }
    EngineTables(const EngineTables&) = delete;
    EngineTables& operator=(const EngineTables&) = delete;
    ~EngineTables() {
        morvane::CMorvane::DestroyInstance();
        morvane::CMorvane::SetConfigFolder(nullptr);
    }

    const std::filesystem::path& Folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};
