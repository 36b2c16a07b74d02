#include "converters/GbkToUni.h"

#include "converters/TableFiles.h"

#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// With no last entry to stand in for an invalid pair, it becomes U+FFFD.
constexpr std::uint16_t kEmptyTableSubstitute = 0xFFFD;

} // namespace

std::int32_t CGbkToUni::Load(const char* folder) {
    return m_table.Load(folder, m_fileName);
}

std::int32_t CGbkToUni::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    if (input == nullptr || length < 1) {
        state->pending = length;
        return -1;
    }
    // Two output bytes per input byte at the most, sized in 64 bits.
    auto* output =
        static_cast<unsigned char*>(std::malloc(2 * static_cast<std::size_t>(length) + 1));
    if (output == nullptr) {
        state->pending = length;
        return -1;
    }
    // The substitute is emitted low byte first, the reverse of a mapped entry.
    // Locals, because the byte stores below could alias the members.
    const std::uint16_t* const table = m_table.entries;
    const std::int32_t count = m_table.count;
    const std::uint16_t substitute = count > 0 ? table[count - 1] : kEmptyTableSubstitute;
    const auto substituteFirst = static_cast<unsigned char>(substitute & 0xFF);
    const auto substituteSecond = static_cast<unsigned char>(substitute >> 8);

    const unsigned char* in = input;
    const unsigned char* const end = input + length;
    unsigned char* out = output;
    std::int32_t pending = 0;
    std::int32_t result = 0;
    while (in < end) {
        const unsigned lead = *in;
#if defined(__SSE2__)
        // ASCII widens 16 bytes at a time; a chunk with other bytes is widened
        // whole and only its ASCII prefix kept. Each input byte so far has
        // taken at most two output bytes, so the 32 stored bytes fit.
        if (lead < 0x80 && end - in >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(chunk, zero));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
            const int ascii = mask == 0 ? 16 : __builtin_ctz(mask);
            in += ascii;
            out += 2 * ascii;
            continue;
        }
#endif
        if (lead < 0x80) {
            out[0] = static_cast<unsigned char>(lead);
            out[1] = 0;
            out += 2;
            ++in;
            continue;
        }
        if (end - in == 1) {
            pending = 1;
            break;
        }
        const unsigned trail = in[1];
        if (IsInvalidGbkPair(lead, trail)) {
            out[0] = substituteFirst;
            out[1] = substituteSecond;
        } else {
            const std::int32_t position = GbkPosition(lead, trail);
            if (position >= count) {
                result = -4;
                break;
            }
            const std::uint16_t entry = table[position];
            out[0] = static_cast<unsigned char>(entry >> 8);
            out[1] = static_cast<unsigned char>(entry & 0xFF);
        }
        out += 2;
        in += 2;
    }

    const std::size_t produced = static_cast<std::size_t>(out - output);
    if (produced > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::free(output);
        state->pending = length;
        return -1;
    }
    state->pending = pending;
    state->bigEndian = 0;
    callback(output, static_cast<std::int32_t>(produced), pending, userData);
    std::free(output);
    return result;
}
