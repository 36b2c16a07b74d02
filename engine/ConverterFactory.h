// Converter types, the factory, the lazily filled converter table and the
// routing of (source, target) pairs.
#pragma once

#include "converters/Converter.h"

#include <cstdint>
#include <string>

namespace morvane {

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
// Type 9 names no converter. The encodings' readers and writers take types
// from 10 on, the text forms (traditional, simplified) from 40 on.
//
// The reader of an encoding (to UTF-32LE, the pivot) is kFirstReader plus its
// Codec number (converters/Transcoders.h), its writer (from UTF-32LE)
// kFirstWriter plus that number.
inline constexpr std::int32_t kFirstReader = 10; // to 21
inline constexpr std::int32_t kFirstWriter = 22; // to 33
// UTF-32LE to UTF-32LE: the Taiwan-standard traditional form (s2tw.txt).
inline constexpr std::int32_t kToTraditional = 40;
// UTF-32LE to UTF-32LE: the simplified form (tw2s.txt).
inline constexpr std::int32_t kToSimplified = 41;
// GBK to BIG5 by phrase, falling back on kGbkToBig5's per-code table.
inline constexpr std::int32_t kGbkToBig5Phrases = 42;
} // namespace ConverterType

inline constexpr int kConverterSlots = 64;

// A slot holds the converter of its type once something needed it, or is
// empty; slot 9 is never filled. Owns the converters. A filled slot does
// not change until DestroyAllConverters; filling takes the factory's lock.
extern CConverter* converterTable[kConverterSlots];

// A new converter of the type that has loaded its tables from folder (ending
// with '/'), or null for an unknown type, a failed allocation or a failed Load
// (*error, when given, then says why). The caller owns the result.
CConverter* CreateConverter(const char* folder, std::int32_t type, std::string* error = nullptr);

// The converter of the type from the table, created and loaded from the
// engine's configuration folder the first time it is asked for. Null when it
// cannot be; *error (when given) then names the table file and the fault. A
// failure is remembered until DestroyAllConverters, so a damaged table is
// read once. Safe to call from several threads.
const CConverter* AcquireConverter(std::int32_t type, std::string* error = nullptr);

// Fills every slot that is still empty, in the order 0, 1, 2, 3, 4, 6, 7, 8,
// 5; a converter that fails leaves its slot empty. Always returns 1.
std::int32_t CreateAllConverters();

// Destroys the converters in slot order, empties every slot and forgets the
// failures; returns 1.
std::int32_t DestroyAllConverters();

// The single-stage converter between two encodings with direct paths
// (HasDirectPath in converters/Transcoders.h), created and loaded on first use
// like AcquireConverter's and destroyed with them. These are kept beside the
// typed converters because there are more of them than type numbers: one per
// ordered pair. Null for any other pair, or when the tables cannot be loaded
// (*error then says why).
const CConverter* AcquireDirectConverter(std::int32_t sourceCodec, std::int32_t targetCodec,
                                         std::string* error = nullptr);

// The converter type serving the pair, or -1.
std::int32_t RouteConverter(EncodingCode source, EncodingCode target);

} // namespace morvane
