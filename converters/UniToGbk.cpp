#include "converters/UniToGbk.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// GB2312's white square, for a code unit without a mapping.
constexpr std::uint16_t kNoMapping = 0xA1F5;

// Narrows the units from in to end into out and returns the new output end.
// The byte order is a template argument so that the loop holds no test of it.
template <bool kBigEndian>
unsigned char* NarrowUnits(const std::uint16_t* table, const unsigned char* in,
                           const unsigned char* const end, unsigned char* out) {
    constexpr int kLowAt = kBigEndian ? 1 : 0;
    constexpr int kHighAt = 1 - kLowAt;
    while (in < end) {
        const unsigned low = in[kLowAt];
        const unsigned high = in[kHighAt];
        if (high == 0 && low < 0x80) {
#if defined(__SSE2__)
            // Eight units at a time narrow to eight bytes, of which the ASCII
            // prefix is kept. The output lags the input by at least half, so
            // the eight-byte store fits.
            if (end - in >= 16) {
                __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                if constexpr (kBigEndian) {
                    units = _mm_or_si128(_mm_srli_epi16(units, 8), _mm_slli_epi16(units, 8));
                }
                const __m128i nonAscii =
                    _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
                const auto asciiLanes = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
                const int ascii = asciiLanes == 0xFFFF ? 8 : __builtin_ctz(~asciiLanes) / 2;
                in += 2 * ascii;
                out += ascii;
                continue;
            }
#endif
            *out++ = static_cast<unsigned char>(low);
            in += 2;
            continue;
        }
        in += 2;
        std::uint16_t code = table[(low << 8) | high];
        code = code != 0 ? code : kNoMapping;
        out[0] = static_cast<unsigned char>(code >> 8);
        out[1] = static_cast<unsigned char>(code & 0xFF);
        out += 2;
    }
    return out;
}

} // namespace

std::int32_t CUniToGbk::Load(const char* folder) {
    return LoadPairList(folder, m_fileName, m_table);
}

std::int32_t CUniToGbk::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    if (input == nullptr || length < 1) {
        state->pending = length;
        return -1;
    }
    // A two-byte unit gives one or two bytes: the output never outgrows the input.
    auto* output = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (output == nullptr) {
        state->pending = length;
        return -1;
    }
    m_bigEndian = state->bigEndian != 0 ? 1 : 0;

    // An odd byte at the end waits in pending.
    const std::int32_t pending = length % 2;
    const unsigned char* const end = input + (length - pending);
    const unsigned char* const out = m_bigEndian != 0
                                         ? NarrowUnits<true>(m_table, input, end, output)
                                         : NarrowUnits<false>(m_table, input, end, output);

    state->pending = pending;
    callback(output, static_cast<std::int32_t>(out - output), pending, userData);
    std::free(output);
    return 0;
}
