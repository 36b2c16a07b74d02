#include "support/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kLogPath = "./log/Morvane.log";

long CurrentLogSize() {
    std::FILE* file = std::fopen(kLogPath, "rb");
    if (file == nullptr) {
        return -1;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    std::fclose(file);
    return size;
}

} // namespace

std::int32_t WriteLog(const char* format, ...) {
    const char* mode = CurrentLogSize() > kLogResetSize ? "w+" : "a";
    std::FILE* file = std::fopen(kLogPath, mode);
    if (file == nullptr) {
        return -1;
    }
    char message[kLogMessageLimit];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (formatted < 0) {
        std::fclose(file);
        return -1;
    }
    const std::time_t now = std::time(nullptr);
    char stamp[128] = "";
    if (const char* text = std::ctime(&now); text != nullptr) {
        std::strncpy(stamp, text, sizeof stamp - 1);
        const std::size_t stampLength = std::strlen(stamp);
        if (stampLength > 0) {
            stamp[stampLength - 1] = '\0';
        }
    }
    std::fprintf(file, "%s %s\n", stamp, message);
    std::fclose(file);
    return 1;
}
