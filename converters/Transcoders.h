// The encodings' converters: each encoding's reader (to UTF-32LE, the pivot)
// and writer (from it), and the single-stage converters between the common
// encodings.
#pragma once

#include "converters/Converter.h"

#include <cstdint>

namespace morvane {

enum class Codec : std::int32_t {
    kGbk,
    kGb18030,
    kBig5,
    kHz,
    kUtf8,
    kUtf16, // byte order by its mark
    kUtf16Le,
    kUtf16Be,
    kUtf7,
    kUtf32, // byte order by its mark
    kUtf32Le,
    kUtf32Be,
};

inline constexpr std::int32_t kCodecCount = 12;

// GBK, GB18030, BIG5, UTF-8, UTF-16 (by its mark), UTF-16LE and UTF-16BE: any
// two of them convert in one stage (UTF-16 to itself through the pivot).
bool HasDirectPath(Codec codec);

// A new, not yet loaded converter from one encoding to another: the reader
// when target is UTF-32LE, the writer when source is; a direct converter when
// both have direct paths; null for any other pair (those go through the
// pivot), and for UTF-16 to UTF-16, whose reader and writer both keep state.
CConverter* NewTranscoder(Codec source, Codec target);

} // namespace morvane
