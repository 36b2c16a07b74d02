#include "converters/UniToGbk.h"

#include "converters/ByteOrderMarks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

// GB2312's white square, for a character GBK cannot hold and for input that
// is no UTF-16.
constexpr std::uint16_t kNoMapping = 0xA1F5;

// state.mode: the start of the text, where a byte-order mark may stand, is
// behind us.
constexpr std::int32_t kPastStart = 1;

inline unsigned char* PutCode(unsigned char* out, std::uint16_t code) {
    out[0] = static_cast<unsigned char>(code >> 8);
    out[1] = static_cast<unsigned char>(code & 0xFF);
    return out + 2;
}

// Narrows the units from in to end into out, as far as outEnd allows, and
// returns where it stopped in both. The byte order is a template argument so
// that the loop holds no test of it. A high surrogate waits for the unit after
// it unless the text ends.
template <bool kBigEndian>
void NarrowUnits(const std::uint16_t* table, const unsigned char*& in,
                 const unsigned char* const end, unsigned char*& out,
                 unsigned char* const outEnd, ConvertStep& step) {
    constexpr int kLowAt = kBigEndian ? 1 : 0;
    constexpr int kHighAt = 1 - kLowAt;
    while (end - in >= 2 && outEnd - out >= 2) {
        const unsigned low = in[kLowAt];
        const unsigned high = in[kHighAt];
        if (high == 0 && low < 0x80) {
#if defined(__SSE2__)
            // Eight units at a time narrow to eight bytes, of which the ASCII
            // prefix is kept.
            if (end - in >= 16 && outEnd - out >= 8) {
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
        if ((high & 0xF8) == 0xD8) {
            // A character beyond the Basic Multilingual Plane is one
            // character, which GBK lacks; a surrogate without its partner is
            // no UTF-16 at all. Either way one substitute.
            if (high <= 0xDB) {
                if (end - in < 4) {
                    if (!step.final) {
                        break;
                    }
                    step.faults.Malformed(step.OffsetOf(in));
                    in += 2;
                } else if ((in[2 + kHighAt] & 0xFC) == 0xDC) {
                    step.faults.Unmappable(step.OffsetOf(in));
                    in += 4;
                } else {
                    step.faults.Malformed(step.OffsetOf(in));
                    in += 2;
                }
            } else {
                step.faults.Malformed(step.OffsetOf(in));
                in += 2;
            }
            out = PutCode(out, kNoMapping);
            continue;
        }
        std::uint16_t code = table[(low << 8) | high];
        if (code == 0) {
            step.faults.Unmappable(step.OffsetOf(in));
            code = kNoMapping;
        }
        in += 2;
        out = PutCode(out, code);
    }
}

} // namespace

std::int32_t CUniToGbk::Load(const char* folder) {
    m_loadError.clear();
    return LoadPairList(folder, m_fileName, m_table, &m_loadError);
}

std::int32_t CUniToGbk::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CUniToGbk::Step(ConvertStep& step, ConvertState& state) const {
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    if ((state.mode & kPastStart) == 0) {
        // A mark is no character of the text: GBK gets none. One in the
        // other order than the operation's says how the text was written.
        const ByteOrderMark::Scan mark = ByteOrderMark::Utf16(
            in, static_cast<std::size_t>(end - in), step.final, state.bigEndian != 0);
        if (mark.found == ByteOrderMark::Found::kUndecided) {
            step.consumed = 0;
            step.produced = 0;
            return 0;
        }
        if (mark.found == ByteOrderMark::Found::kSwapped) {
            state.bigEndian = state.bigEndian != 0 ? 0 : 1;
            step.faults.orderFromMark = state.bigEndian != 0 ? TextFaults::MarkOrder::kBigEndian
                                                             : TextFaults::MarkOrder::kLittleEndian;
        }
        in += mark.length;
        state.mode |= kPastStart;
    }
    if (state.bigEndian != 0) {
        NarrowUnits<true>(m_table, in, end, out, outEnd, step);
    } else {
        NarrowUnits<false>(m_table, in, end, out, outEnd, step);
    }
    // An odd byte at the end waits for its partner, unless the text ends.
    if (end - in == 1 && step.final && outEnd - out >= 2) {
        step.faults.Malformed(step.OffsetOf(in));
        ++in;
        out = PutCode(out, kNoMapping);
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

} // namespace morvane
