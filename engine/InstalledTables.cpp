#include "engine/InstalledTables.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>
#include <unistd.h>

namespace morvane {

namespace {

std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    return path != nullptr && *path != '\0' && ::realpath(path, resolved) != nullptr
               ? std::string(resolved)
               : std::string();
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string InstalledTableFolder() {
    // The file that holds this very function: the shared library, or the
    // program when the engine is linked in statically (dladdr then names the
    // program as it was started, so /proc gives its path).
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&InstalledTableFolder), &info) == 0) {
        return {};
    }
    const std::string program = RealPath("/proc/self/exe");
    std::string file = RealPath(info.dli_fname);
    const bool inProgram = file.empty() || file == program;
    if (inProgram) {
        file = program;
    }
    if (file.empty()) {
        return {};
    }
    // Without the "lib/.." that messages would show.
    const std::filesystem::path folder =
        std::filesystem::path(FolderOf(file) +
                              (inProgram ? VARNISK_BIN_CONF_RELATIVE : VARNISK_LIB_CONF_RELATIVE))
            .lexically_normal();
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

const char* TablesBesideProgram() {
    return VARNISK_BIN_CONF_RELATIVE;
}

std::string SourceTableFolder() {
    const std::string folder = VARNISK_SOURCE_CONF_DIR;
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + '/';
}

} // namespace morvane
