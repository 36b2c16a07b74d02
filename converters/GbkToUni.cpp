#include "converters/GbkToUni.h"

#include "converters/GbkCodeSpace.h"
#include "converters/TableFiles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// U+FFFD as the table writes it (bytes FD FF): the entry of a position that
// holds no character.
constexpr std::uint16_t kNoCharacter = 0xFDFF;

} // namespace

std::int32_t CGbkToUni::Load(const char* folder) {
    m_loadError.clear();
    const std::int32_t status = m_table.Load(folder, m_fileName, &m_loadError);
    if (status < 0) {
        return status;
    }
    // The substitute moves out of the last position, and every code GBK
    // leaves empty reads as empty whatever its entry, so that converting
    // tells a character from none by its entry alone.
    m_substitute = m_table.entries[m_table.count - 1];
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!GbkCodeSpace::HoldsCharacter(lead, trail)) {
                m_table.entries[GbkPosition(lead, trail)] = kNoCharacter;
            }
        }
    }
    return 0;
}

std::int32_t CGbkToUni::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CGbkToUni::Step(ConvertStep& step, ConvertState& state) const {
    if (m_table.entries == nullptr) {
        return -1;
    }
    // The substitute is emitted low byte first, the reverse of a mapped entry.
    // Locals, because the byte stores below could alias the members.
    const std::uint16_t* const table = m_table.entries;
    const auto substituteFirst = static_cast<unsigned char>(m_substitute & 0xFF);
    const auto substituteSecond = static_cast<unsigned char>(m_substitute >> 8);

    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        const unsigned lead = *in;
#if defined(__SSE2__)
        // ASCII widens 16 bytes at a time; a chunk with other bytes is widened
        // whole and only its ASCII prefix kept.
        if (lead < 0x80 && end - in >= 16 && outEnd - out >= 32) {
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
        if (outEnd - out < 2) {
            break;
        }
        if (lead < 0x80) {
            out[0] = static_cast<unsigned char>(lead);
            out[1] = 0;
            out += 2;
            ++in;
            continue;
        }
        std::uint16_t entry = kNoCharacter;
        if (end - in >= 2) {
            if (!IsInvalidGbkPair(lead, in[1])) {
                entry = table[GbkPosition(lead, in[1])];
            }
        } else if (!step.final && lead != 0x80 && lead != 0xFF) {
            break; // the trail may come with the next input
        }
        if (entry == kNoCharacter) {
            // The lead alone becomes the substitute; what follows it is read
            // afresh.
            step.faults.Malformed(step.OffsetOf(in));
            out[0] = substituteFirst;
            out[1] = substituteSecond;
            ++in;
        } else {
            out[0] = static_cast<unsigned char>(entry >> 8);
            out[1] = static_cast<unsigned char>(entry & 0xFF);
            in += 2;
        }
        out += 2;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    state.bigEndian = 0;
    return 0;
}
