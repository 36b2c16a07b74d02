// The well-formed UTF-8 sequences (the Unicode Standard's table 3-7), for
// every reader of UTF-8 bytes: the codec, the detector. The second byte's
// range depends on the lead, which rules out overlong forms, surrogates and
// values beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvane {

namespace utf8 {

enum class Kind {
    kCharacter, // length bytes make the scalar value c
    kMalformed, // length bytes (at least 1) are one maximal subpart
    kCut,       // all available bytes begin a well-formed sequence
};

struct Sequence {
    Kind kind;
    std::ptrdiff_t length;
    char32_t c;
};

// The sequence at p, reading none of the bytes from available on (available
// is at least 1).
inline Sequence Classify(const unsigned char* p, std::ptrdiff_t available) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
        return {Kind::kCharacter, 1, b0};
    }
    std::ptrdiff_t length;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Kind::kMalformed, 1, 0};
    }
    char32_t c = b0 & (0x7Fu >> length);
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        if (i >= available) {
            return {Kind::kCut, i, 0};
        }
        const unsigned b = p[i];
        if (b < (i == 1 ? low : 0x80u) || b > (i == 1 ? high : 0xBFu)) {
            return {Kind::kMalformed, i, 0};
        }
        c = (c << 6) | (b & 0x3F);
    }
    return {Kind::kCharacter, length, c};
}

// A well-formed three-byte sequence (U+0800 up, no surrogate), the bulk of
// Chinese text, told with a few comparisons on one word; anything else, and a
// text with fewer than four bytes left, is left to Classify.
inline bool IsPlainThreeByte(const unsigned char* p, std::ptrdiff_t available) {
    if (available < 4) {
        return false;
    }
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    // Lead E0-EF, two continuation bytes; the lead's four bits with the
    // second byte's bit 5 are neither 0 (E0 80-9F, overlong) nor 0x200D
    // (ED A0-BF, a surrogate).
    return (word & 0xC0C0F0u) == 0x8080E0u && (word & 0x200Fu) != 0 && (word & 0x200Fu) != 0x200Du;
}

inline char32_t ThreeByteValue(const unsigned char* p) {
    return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

} // namespace utf8

} // namespace morvane
