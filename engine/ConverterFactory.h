// Converter types, the factory and the routing of (source, target) pairs.
#pragma once

#include "engine/Morvane.h"

#include <cstdint>

// The converter type is also the index of the converter's slot.
namespace ConverterType {
inline constexpr std::int32_t kGbkToBig5 = 0;
inline constexpr std::int32_t kGbToPinyin = 1;
inline constexpr std::int32_t kGbSplitter = 2;
inline constexpr std::int32_t kHzToGb = 3;
inline constexpr std::int32_t kUniToGbk = 4;
inline constexpr std::int32_t kGbkToUni = 5;
inline constexpr std::int32_t kUtf8ToUni = 6;
inline constexpr std::int32_t kUtf7ToUni = 7;
inline constexpr std::int32_t kGbkToUtf8 = 8;
} // namespace ConverterType

inline constexpr int kConverterSlots = 10;

// Slots 0 to 8 hold the converter of that type or are empty; slot 9 is never
// filled. Owns the converters. Written only under the engine's instance lock.
extern CConverter* converterTable[kConverterSlots];

// A new converter of the type that has loaded its tables from folder (ending
// with '/'), or null for an unknown type, a failed allocation or a failed Load.
// The caller owns the result.
CConverter* CreateConverter(const char* folder, std::int32_t type);

// Fills every slot from the engine's configuration folder, in the order
// 0, 1, 2, 3, 4, 6, 7, 8, 5; a converter that fails leaves its slot empty.
// Always returns 1.
std::int32_t CreateAllConverters();

// Destroys the converters in slot order and empties every slot; returns 1.
std::int32_t DestroyAllConverters();

// The converter type serving the pair, or -1.
std::int32_t RouteConverter(EncodingCode source, EncodingCode target);
