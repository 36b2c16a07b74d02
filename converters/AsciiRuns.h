// Runs of ASCII, the bulk of most Chinese files' bytes, sixteen at a time.
// Each function looks at 16 input bytes, writes a whole block of output
// whatever they hold, and returns how many of them, from the first, are
// ASCII: the caller keeps that many and goes on from there. Without SSE2 they
// return 0 and the caller's byte loop does the work.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace ascii {

inline constexpr int kRun = 16;

// Copies 16 bytes from in to out.
inline int CopyRun(const unsigned char* in, unsigned char* out) {
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    return mask == 0 ? kRun : __builtin_ctz(mask);
#else
    (void)in;
    (void)out;
    return 0;
#endif
}

// Widens 16 bytes from in to 16 little-endian 16-bit units (32 bytes) at out.
inline int WidenRun(const unsigned char* in, unsigned char* out) {
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(chunk, zero));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    return mask == 0 ? kRun : __builtin_ctz(mask);
#else
    (void)in;
    (void)out;
    return 0;
#endif
}

} // namespace ascii

} // namespace morvane
