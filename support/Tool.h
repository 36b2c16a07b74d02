// Whole-file reading into one zero-terminated buffer.
#pragma once

#include <cstdint>

namespace morvane {

// The largest file BuffReadAllFile takes: its size and the extra zero byte
// must both fit the 32-bit count.
inline constexpr std::int64_t kLargestReadableFile = 0x7FFFFFFE;

class CTool {
public:
    // Reads the whole file at path in binary mode into a new buffer of its size
    // plus one zero byte, stores the buffer in *buffer (the caller releases it
    // with BuffFree) and the size in *size. Returns the size, or -1: on a file
    // that cannot be opened or is larger than kLargestReadableFile (one log
    // line each; *buffer untouched) or on a failed allocation (*buffer null).
    // *size is 0 after every failure.
    static std::int32_t BuffReadAllFile(const char* path, std::int32_t* size,
                                        unsigned char** buffer);
    // Returns -1 for null, 1 otherwise.
    static std::int32_t BuffFree(unsigned char* buffer);
};

} // namespace morvane
