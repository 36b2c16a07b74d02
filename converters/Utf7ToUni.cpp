/*
 * Turns UTF-7 into little-endian two-byte units with a state machine that can stop after each
 * byte. Step unpacks the ConvertState into a Decoder, runs it over the input and packs it back, so
 * a run, a unit or a surrogate pair may be split between steps. Two fast paths take the plain
 * stretches, blocks of direct characters under SSE2 and blocks of eight base64 digits. DecodeByte
 * handles the rest one byte at a time, passing finished units through Unit and the end of a run
 * through EndRun. Finish judges what is still open once the final step has consumed its input.
 */
#include "converters/Utf7ToUni.h"

#include "converters/Base64.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

constexpr std::uint16_t kReplacement = 0xFFFD;

// Writes the low byte first whatever the host's byte order; the caller must have made sure of two
// bytes of room.
inline unsigned char* PutUnit(unsigned char* out, std::uint16_t unit) {
    out[0] = static_cast<unsigned char>(unit & 0xFF);
    out[1] = static_cast<unsigned char>(unit >> 8);
    return out + 2;
}

inline bool IsHighSurrogate(unsigned unit) {
    // The top six bits tell the halves apart: D83D masks to D800 (high), DE00 to DC00 (low).
    return (unit & 0xFC00) == 0xD800;
}

inline bool IsLowSurrogate(unsigned unit) {
    return (unit & 0xFC00) == 0xDC00;
}

} // namespace

// A unit a run decoded: surrogates go out only in pairs.
unsigned char* CUtf7ToUni::Decoder::Unit(std::uint16_t unit, std::uint64_t offset,
                                         unsigned char* out, ConvertStep& step) {
    if (highSurrogate != 0) {
        if (IsLowSurrogate(unit)) {
            out = PutUnit(out, highSurrogate);
            highSurrogate = 0;
            return PutUnit(out, unit);
        }
        // The waiting half is given up, but the new unit is still judged below: D83D then 0041
        // gives FFFD 0041, and D83D then D83D gives one FFFD with the second left waiting.
        step.faults.Malformed(offset);
        out = PutUnit(out, kReplacement);
        highSurrogate = 0;
    }
    if (IsHighSurrogate(unit)) {
        highSurrogate = unit;
        return out;
    }
    if (IsLowSurrogate(unit)) {
        step.faults.Malformed(offset);
        return PutUnit(out, kReplacement);
    }
    return PutUnit(out, unit);
}

// The run ends: a high surrogate still waiting has lost its partner, and the
// bits left over must be padding, fewer than six and all zero.
unsigned char* CUtf7ToUni::Decoder::EndRun(std::uint64_t offset, unsigned char* out,
                                           ConvertStep& step) {
    if (highSurrogate != 0) {
        step.faults.Malformed(offset);
        out = PutUnit(out, kReplacement);
        highSurrogate = 0;
    }
    // Bits already emitted stay in the buffer above bitCount, so they are masked off before the
    // test for zero.
    const std::uint32_t leftOver = bitBuffer & ((std::uint32_t{1} << bitCount) - 1);
    // Six spare bits are a whole digit that was not needed, so they are refused even when all are
    // zero.
    if (bitCount >= 6 || leftOver != 0) {
        step.faults.Malformed(offset);
        out = PutUnit(out, kReplacement);
    }
    mode = kDirect;
    bitCount = 0;
    bitBuffer = 0;
    return out;
}

unsigned char* CUtf7ToUni::Decoder::DecodeByte(const unsigned char* at, unsigned char* out,
                                               ConvertStep& step) {
    const unsigned char c = *at;
    if (mode == kDirect) {
        if (c == '+') {
            mode = kAfterPlus;
            return out;
        }
        return PutUnit(out, c);
    }
    if (mode == kAfterPlus) {
        if (c == '-') {
            mode = kDirect;
            return PutUnit(out, '+');
        }
        if (base64::kDigits.isDigit[c] == 0) {
            // A "+" that starts nothing: it alone is malformed, and the byte
            // after it stays what it is.
            step.faults.Malformed(step.OffsetOf(at) - 1);
            mode = kDirect;
            out = PutUnit(out, kReplacement);
            return PutUnit(out, c);
        }
        // No return here: the byte after the "+" is itself the first digit of the run and is
        // decoded below with a cleared buffer.
        mode = kBase64;
        bitCount = 0;
        bitBuffer = 0;
        highSurrogate = 0;
    }
    if (base64::kDigits.isDigit[c] != 0) {
        bitBuffer = (bitBuffer << 6) | static_cast<std::uint32_t>(base64::kDigits.value[c]);
        bitCount = static_cast<std::int16_t>(bitCount + 6);
        if (bitCount < 16) {
            return out;
        }
        // For "+AGE-" the third digit brings the count to 18: 2 bits stay behind, and the buffer
        // shifted right by 2 gives 0061, "a". The cast drops older bits above the unit.
        bitCount = static_cast<std::int16_t>(bitCount - 16);
        const auto unit = static_cast<std::uint16_t>(bitBuffer >> bitCount);
        return Unit(unit, step.OffsetOf(at), out, step);
    }
    // EndRun may write two U+FFFD and the byte itself follows, which makes the six bytes callers
    // must leave free. A "-" only closes the run and is swallowed.
    out = EndRun(step.OffsetOf(at), out, step);
    if (c == '-') {
        return out;
    }
    return PutUnit(out, c);
}

unsigned char* CUtf7ToUni::Decoder::Finish(unsigned char* out, ConvertStep& step) {
    // Nothing follows the text to blame, so the fault is placed on its last byte.
    const std::uint64_t last = step.OffsetOf(step.input + step.inputLength) - 1;
    if (mode == kAfterPlus) {
        step.faults.Malformed(last);
        mode = kDirect;
        return PutUnit(out, kReplacement);
    }
    if (mode == kBase64) {
        return EndRun(last, out, step);
    }
    return out;
}

// Eight base64 characters carry 48 bits, three whole units, and leave the bit
// count as it was; the first unit takes the bits left over in the buffer.
void CUtf7ToUni::Decoder::DecodeBase64Run(const unsigned char*& in, const unsigned char* end,
                                          unsigned char*& out, const unsigned char* outEnd,
                                          ConvertStep& step) {
    const int count = bitCount;
    std::uint32_t buffer = bitBuffer;
    // A waiting high surrogate must meet the very next unit, which only Unit checks, so blocks are
    // not tried while one waits. Six bytes are the three units of a block.
    while (highSurrogate == 0 && end - in >= 8 && outEnd - out >= 6) {
        unsigned all = 1;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            // Non-digits are gathered too, without a branch; the test after the loop then drops
            // the whole block before anything is written or consumed.
            all &= base64::kDigits.isDigit[in[i]];
            bits = (bits << 6) | static_cast<std::uint64_t>(base64::kDigits.value[in[i]]);
        }
        if (all == 0) {
            break;
        }
        const std::uint64_t joined = (static_cast<std::uint64_t>(buffer) << 48) | bits;
        std::uint16_t units[3];
        unsigned surrogates = 0;
        // With count old bits above the 48 new ones, the first unit starts at bit count + 32: for
        // a count of 2 the shifts are 34, 18 and 2, and the lowest 2 bits stay for the next block.
        for (int shift = count + 32, i = 0; i < 3; shift -= 16, ++i) {
            units[i] = static_cast<std::uint16_t>(joined >> shift);
            surrogates |= (units[i] & 0xF800) == 0xD800 ? 1u : 0u;
        }
        if (surrogates != 0) {
            break; // the pairs are checked a character at a time
        }
        for (int i = 0; i < 3; ++i) {
            out = PutUnit(out, units[i]);
        }
        buffer = static_cast<std::uint32_t>(joined);
        in += 8;
    }
    // DecodeByte works on the member, so the local copy must be stored before the loop below.
    bitBuffer = buffer;
    // The rest of the run, a character at a time.
    while (in < end && base64::kDigits.isDigit[*in] != 0 && outEnd - out >= 6) {
        out = DecodeByte(in, out, step);
        ++in;
    }
}

std::int32_t CUtf7ToUni::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CUtf7ToUni::Step(ConvertStep& step, ConvertState& state) const {
    Decoder decoder;
    decoder.bitBuffer = state.bitBuffer;
    decoder.bitCount = state.bitCount;
    decoder.mode = static_cast<std::int16_t>(static_cast<std::uint16_t>(state.mode & 0xFFFF));
    // Outside a run the count and buffer are not checked, because the start of a run clears them
    // before use.
    if (decoder.mode != kDirect && decoder.mode != kAfterPlus) {
        decoder.mode = kBase64;
        // No run of ours leaves such a count, and shifting the buffer by it
        // would be undefined: the run starts afresh.
        if (decoder.bitCount < 0 || decoder.bitCount > 15) {
            decoder.bitCount = 0;
        }
        const auto waiting =
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(state.mode) >> 16);
        decoder.highSurrogate = IsHighSurrogate(waiting) ? waiting : 0;
    }

    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
#if defined(__SSE2__)
        // Direct characters widen sixteen at a time up to the next "+".
        if (decoder.mode == kDirect && end - in >= 16 && outEnd - out >= 32) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i zero = _mm_setzero_si128();
            // All 32 bytes are written even when a "+" is among the sixteen; out then moves only
            // past the direct characters, and what lies beyond is overwritten or not counted as
            // produced.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(chunk, zero));
            const unsigned plus =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('+'))));
            // The lowest set bit is the first "+": at index 5, five bytes are consumed and ten
            // produced, and DecodeByte takes the "+" itself. Zero is tested first because
            // __builtin_ctz(0) is undefined.
            const int direct = plus == 0 ? 16 : __builtin_ctz(plus);
            in += direct;
            out += 2 * direct;
            if (direct == 16) {
                continue;
            }
        }
#endif
        if (decoder.mode == kBase64) {
            decoder.DecodeBase64Run(in, end, out, outEnd, step);
            if (in == end) {
                break;
            }
        }
        // Room for the worst case is required before a byte is read, so a byte is either converted
        // whole or left unconsumed for the next step.
        if (outEnd - out < 6) {
            break;
        }
        out = decoder.DecodeByte(in, out, step);
        ++in;
    }
    // Before the final step an open run is no fault, since its rest may still come. Without room
    // the state is kept unjudged.
    if (step.final && in == end && outEnd - out >= 6) {
        out = decoder.Finish(out, step);
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    state.bitBuffer = decoder.bitBuffer;
    state.bitCount = decoder.bitCount;
    // A run with D83D waiting is stored as D83D0001; the shift is done unsigned because the
    // surrogate reaches the sign bit.
    state.mode =
        decoder.mode == kBase64
            ? static_cast<std::int32_t>(static_cast<std::uint32_t>(decoder.highSurrogate) << 16 |
                                        static_cast<std::uint32_t>(kBase64))
            : decoder.mode;
    return 0;
}

} // namespace morvane
