// Runs of ASCII, the bulk of most Chinese files' bytes, sixteen input bytes at
// a time, between the forms ASCII takes: bytes (width 1), 16-bit and 32-bit
// units in either byte order. Run looks at 16 input bytes, writes a whole
// block of output whatever they hold, and returns how many characters from
// the first are ASCII: the caller keeps that many and goes on from there.
// Without SSE2, and for pairs of forms it has no run for, it returns 0 and
// the caller's character loop does the work.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace ascii {

inline constexpr int kRun = 16;

// Whether Run has a run for the pair of forms.
template <int kInWidth, bool kInBig, int kOutWidth, bool kOutBig> constexpr bool HasRun() {
#if defined(__SSE2__)
    if constexpr (kInWidth == 1) {
        return kOutWidth == 1 || kOutWidth == 2 || (kOutWidth == 4 && !kOutBig);
    } else {
        return kOutWidth == 1 && (kInWidth == 2 || (kInWidth == 4 && !kInBig));
    }
#else
    return false;
#endif
}

// in has 16 readable bytes, out room for the characters of 16 bytes of input
// in the output form.
template <int kInWidth, bool kInBig, int kOutWidth, bool kOutBig>
inline int Run(const unsigned char* in, unsigned char* out) {
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i zero = _mm_setzero_si128();
    if constexpr (kInWidth == 1) {
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        const int ascii = mask == 0 ? kRun : __builtin_ctz(mask);
        if constexpr (kOutWidth == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        } else if constexpr (kOutWidth == 2) {
            const __m128i lo =
                kOutBig ? _mm_unpacklo_epi8(zero, chunk) : _mm_unpacklo_epi8(chunk, zero);
            const __m128i hi =
                kOutBig ? _mm_unpackhi_epi8(zero, chunk) : _mm_unpackhi_epi8(chunk, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
        } else if constexpr (!kOutBig) {
            const __m128i lo = _mm_unpacklo_epi8(chunk, zero);
            const __m128i hi = _mm_unpackhi_epi8(chunk, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(hi, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(hi, zero));
        } else {
            return 0;
        }
        return ascii;
    } else if constexpr (kInWidth == 2 && kOutWidth == 1) {
        __m128i units = chunk;
        if constexpr (kInBig) {
            units = _mm_or_si128(_mm_srli_epi16(units, 8), _mm_slli_epi16(units, 8));
        }
        const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
        const auto asciiLanes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        return asciiLanes == 0xFFFF ? 8 : __builtin_ctz(~asciiLanes) / 2;
    } else if constexpr (kInWidth == 4 && !kInBig && kOutWidth == 1) {
        const __m128i high = _mm_and_si128(chunk, _mm_set1_epi32(static_cast<int>(0xFFFFFF80)));
        const auto asciiLanes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(high, zero)));
        const __m128i words = _mm_packs_epi32(chunk, chunk);
        const __m128i bytes = _mm_packus_epi16(words, words);
        const int value = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &value, 4);
        return asciiLanes == 0xFFFF ? 4 : __builtin_ctz(~asciiLanes) / 4;
    } else {
        (void)chunk;
        (void)zero;
        (void)out;
        return 0;
    }
#else
    (void)in;
    (void)out;
    return 0;
#endif
}

// Whether the character at in is ASCII, in a form of the given width.
template <int kWidth, bool kBig> inline bool StartsWithAscii(const unsigned char* in) {
    if constexpr (kWidth == 1) {
        return in[0] < 0x80;
    } else if constexpr (kWidth == 2) {
        return kBig ? in[0] == 0 && in[1] < 0x80 : in[1] == 0 && in[0] < 0x80;
    } else {
        return kBig ? (in[0] | in[1] | in[2]) == 0 && in[3] < 0x80
                    : (in[1] | in[2] | in[3]) == 0 && in[0] < 0x80;
    }
}

} // namespace ascii

} // namespace morvane
