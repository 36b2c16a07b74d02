#include "converters/GbkToBig5.h"

#include "converters/TableFiles.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// With no last entry to stand in for an invalid pair, it becomes BIG5's white
// square, written here low byte first like any substitute.
constexpr std::uint16_t kEmptyTableSubstitute = 0xBCA1;

} // namespace

std::int32_t CGbkToBig5::Load(const char* folder) {
    return m_table.Load(folder, m_fileName);
}

std::int32_t CGbkToBig5::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    if (input == nullptr || length < 1) {
        state->pending = length;
        return -1;
    }
    auto* output = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length) + 1));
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

    std::int32_t j = 0;
    std::int32_t pending = 0;
    std::int32_t result = 0;
    while (j < length) {
        const unsigned lead = input[j];
#if defined(__SSE2__)
        // ASCII is copied 16 bytes at a time, keeping the chunk's ASCII prefix;
        // output positions equal input positions, so the store fits.
        if (lead < 0x80 && length - j >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(output + j), chunk);
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
            j += mask == 0 ? 16 : __builtin_ctz(mask);
            continue;
        }
#endif
        if (lead < 0x80) {
            output[j] = static_cast<unsigned char>(lead);
            ++j;
            continue;
        }
        if (j == length - 1) {
            pending = 1;
            break;
        }
        const unsigned trail = input[j + 1];
        if (IsInvalidGbkPair(lead, trail)) {
            output[j] = substituteFirst;
            output[j + 1] = substituteSecond;
        } else {
            const std::int32_t position = GbkPosition(lead, trail);
            if (position >= count) {
                result = -4;
                break;
            }
            const std::uint16_t entry = table[position];
            output[j] = static_cast<unsigned char>(entry >> 8);
            output[j + 1] = static_cast<unsigned char>(entry & 0xFF);
        }
        j += 2;
    }

    state->pending = pending;
    callback(output, j, pending, userData);
    std::free(output);
    return result;
}
