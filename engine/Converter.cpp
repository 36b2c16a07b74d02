/*
 * Supplies the converter base class's defaults: Convert and Load do nothing and return 0, and
 * GetTypeConstant answers -1.
 */
#include "engine/Morvane.h"

CConverter::~CConverter() = default;

std::int32_t CConverter::Convert(const unsigned char*, std::int32_t, OutputCallback, void*,
                                 ConvertState*) {
    return 0;
}

std::int32_t CConverter::Load(const char*) {
    return 0;
}

std::int32_t CConverter::GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) {
    return -1;
}
