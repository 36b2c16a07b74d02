#include "converters/GbkToBig5.h"

#include "converters/TableFiles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::int32_t CGbkToBig5::Load(const char* folder) {
    m_loadError.clear();
    return m_table.Load(folder, m_fileName, &m_loadError);
}

std::int32_t CGbkToBig5::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CGbkToBig5::Step(ConvertStep& step, ConvertState&) const {
    if (m_table.entries == nullptr) {
        return -1;
    }
    // The substitute is emitted low byte first, the reverse of a mapped entry.
    // Locals, because the byte stores below could alias the members.
    const std::uint16_t* const table = m_table.entries;
    const std::uint16_t substitute = table[m_table.count - 1];
    const auto substituteFirst = static_cast<unsigned char>(substitute & 0xFF);
    const auto substituteSecond = static_cast<unsigned char>(substitute >> 8);

    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        const unsigned lead = *in;
#if defined(__SSE2__)
        // ASCII is copied 16 bytes at a time, keeping the chunk's ASCII prefix.
        if (lead < 0x80 && end - in >= 16 && outEnd - out >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
            const int ascii = mask == 0 ? 16 : __builtin_ctz(mask);
            in += ascii;
            out += ascii;
            continue;
        }
#endif
        if (lead < 0x80) {
            if (out == outEnd) {
                break;
            }
            *out++ = static_cast<unsigned char>(lead);
            ++in;
            continue;
        }
        if (outEnd - out < 2) {
            break;
        }
        if (end - in == 1) {
            if (!step.final) {
                break;
            }
            step.faults.Malformed(step.OffsetOf(in));
            out[0] = substituteFirst;
            out[1] = substituteSecond;
            out += 2;
            ++in;
            break;
        }
        const unsigned trail = in[1];
        if (IsInvalidGbkPair(lead, trail)) {
            step.faults.Malformed(step.OffsetOf(in));
            out[0] = substituteFirst;
            out[1] = substituteSecond;
        } else {
            const std::uint16_t entry = table[GbkPosition(lead, trail)];
            out[0] = static_cast<unsigned char>(entry >> 8);
            out[1] = static_cast<unsigned char>(entry & 0xFF);
        }
        out += 2;
        in += 2;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}
