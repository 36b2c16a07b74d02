/*
 * Chooses the tables folder by trying places in order of precedence. The first non-empty folder
 * asked for settles the search, found or not; only without one are the fallback places probed.
 */
#include "frontend/ConfigFolder.h"

#include "engine/InstalledTables.h"

#include <system_error>

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// With the error_code overload a failed check counts as "no folder" instead of throwing.
bool IsFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

std::optional<std::string> FindConfigFolder(const ConfigSearch& search, std::string* error) {
    for (const auto& [asked, origin] : {std::pair{&search.explicitFolder, "--conf"},
                                        std::pair{&search.environmentFolder, "VARNISK_CONF"}}) {
        if (asked->empty()) {
            continue;
        }
        if (!IsFolder(*asked)) {
            if (error != nullptr) {
                *error = std::string("configuration folder not found (") + origin + "): " + *asked;
            }
            return std::nullopt;
        }
        return WithSlash(*asked);
    }
    // An empty path marks an unknown place, which the loop below skips.
    const std::filesystem::path candidates[] = {
        search.currentFolder / "conf" / "Morvane",
        search.executableFolder.empty() ? std::filesystem::path()
                                        : search.executableFolder / morvane::TablesBesideProgram(),
        std::filesystem::path(morvane::SourceTableFolder()),
    };
    for (const std::filesystem::path& candidate : candidates) {
        if (!candidate.empty() && IsFolder(candidate)) {
            // Normalising works on the text alone: "/a/bin/../conf" becomes "/a/conf", then gains
            // its slash.
            return WithSlash(candidate.lexically_normal().string());
        }
    }
    // This path is returned unchecked, so a result does not prove that the folder exists.
    return std::string("./conf/Morvane/");
}

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}
