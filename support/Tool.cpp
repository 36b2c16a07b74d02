/*
 * Loads a whole file into a heap buffer: it opens the file, rejects folders, measures the length
 * by seeking to the end, rewinds, then allocates and reads. Failures to open or measure are
 * reported through WriteLog, and a file that was opened is closed on every failure path.
 */
#include "support/Tool.h"

#include "support/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace morvane {

std::int32_t CTool::BuffReadAllFile(const char* path, std::int32_t* size, unsigned char** buffer) {
    *size = 0;
    std::FILE* file = std::fopen(path, "rb");
    struct stat info {};
    if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        // A folder opens for reading here, but it is not a file to read.
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) {
        WriteLog("\n Error:Can not open %s file CTool::BuffReadAllFile", path);
        return -1;
    }
    // Stays -1 when the seek fails, so a failed seek and a failed ftello take the same error
    // branch below.
    off_t end = -1;
    if (fseeko(file, 0, SEEK_END) == 0) {
        end = ftello(file);
    }
    if (end < 0 || end > kLargestReadableFile || fseeko(file, 0, SEEK_SET) != 0) {
        if (end > kLargestReadableFile) {
            WriteLog("\n Error:File %s is too large (%lld bytes) CTool::BuffReadAllFile", path,
                     static_cast<long long>(end));
        } else {
            WriteLog("\n Error:Can not read %s file CTool::BuffReadAllFile", path);
        }
        std::fclose(file);
        return -1;
    }
    // An empty file gives n = 0 and a one-byte buffer holding zero, which the caller still has to
    // release; the result 0 differs from the -1 of a failure.
    const std::size_t n = static_cast<std::size_t>(end);
    *buffer = static_cast<unsigned char*>(std::calloc(n + 1, 1));
    if (*buffer == nullptr) {
        std::fclose(file);
        return -1;
    }
    // A short read leaves the rest zero; the size reported stays the one found.
    [[maybe_unused]] const std::size_t read = std::fread(*buffer, 1, n, file);
    *size = static_cast<std::int32_t>(n);
    std::fclose(file);
    return *size;
}

std::int32_t CTool::BuffFree(unsigned char* buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    std::free(buffer);
    return 1;
}

} // namespace morvane
