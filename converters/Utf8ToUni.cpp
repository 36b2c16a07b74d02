/*
 * Turns UTF-8 bytes into little-endian UTF-16 units. Convert hands its whole input to
 * ConvertWhole, while Step works through one buffer until the input or the output room runs out
 * and reports how far it got. Step tries cheap paths first, ASCII runs and then a three-byte test
 * on one loaded word, and leaves the rest to DecodeUtf8Char. A sequence cut short before the final
 * step stays unconsumed, so its bytes must be presented again with those that follow.
 */
#include "converters/Utf8ToUni.h"

#include "converters/AsciiRuns.h"

#include <cstring>

namespace morvane {

namespace {

constexpr std::uint16_t kReplacement = 0xFFFD;

// The masks in Step expect the first input byte in the low eight bits, so a big-endian load is
// swapped.
std::uint32_t LittleEndian(std::uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(word);
#else
    return word;
#endif
}

// Does not check for room: the caller must have two bytes free.
inline unsigned char* PutUnit(unsigned char* out, std::uint16_t unit) {
    out[0] = static_cast<unsigned char>(unit & 0xFF);
    out[1] = static_cast<unsigned char>(unit >> 8);
    return out + 2;
}

} // namespace

CUtf8ToUni::Decoded CUtf8ToUni::DecodeUtf8Char(const unsigned char* p, std::int64_t available) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
        return {Outcome::Unit, b0, 1};
    }
    // The well-formed sequences: the second byte's range depends on the lead,
    // which rules out overlong forms, surrogates and values beyond U+10FFFF.
    int length;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        secondLow = b0 == 0xE0 ? 0xA0 : 0x80;
        secondHigh = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        secondLow = b0 == 0xF0 ? 0x90 : 0x80;
        secondHigh = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Outcome::Invalid, 0, 1};
    }
    // The shift leaves the lead's payload bits: for E4 B8 AD, 0x7F >> 3 keeps 4, and the loop then
    // makes 0x138 and 0x4E2D.
    char32_t character = b0 & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        if (i >= available) {
            return {Outcome::Incomplete, 0, 0};
        }
        const unsigned b = p[i];
        const unsigned low = i == 1 ? secondLow : 0x80;
        const unsigned high = i == 1 ? secondHigh : 0xBF;
        if (b < low || b > high) {
            // The offending byte is not counted, so it is decoded afresh: E4 B8 41 gives one
            // U+FFFD, then "A".
            return {Outcome::Invalid, 0, i};
        }
        character = (character << 6) | (b & 0x3F);
    }
    return {Outcome::Unit, character, length};
}

std::int32_t CUtf8ToUni::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CUtf8ToUni::Step(ConvertStep& step, ConvertState&) const {
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        // ASCII widens sixteen bytes at a time.
        if (*in < 0x80 && end - in >= ascii::kRun && outEnd - out >= 32) {
            const int run = ascii::WidenRun(in, out);
            // A run of zero falls through to the single-character paths, which still advance.
            if (run > 0) {
                in += run;
                out += 2 * run;
                continue;
            }
        }
        if (outEnd - out < 2) {
            break;
        }
        // Three-byte sequences from U+0800 up, outside the surrogates: the
        // bulk of Chinese text, checked with a few comparisons.
        if (end - in >= 4) {
            std::uint32_t word;
            std::memcpy(&word, in, sizeof word);
            word = LittleEndian(word);
            // The first mask checks the lead and two continuation bytes and ignores the fourth.
            // Under 0x200F, zero means an overlong E0 form and 0x200D an ED surrogate; both go to
            // the decoder to be counted as malformed.
            if ((word & 0xC0C0F0u) == 0x8080E0u && (word & 0x200Fu) != 0 &&
                (word & 0x200Fu) != 0x200Du) {
                const auto unit = static_cast<std::uint16_t>(
                    ((word & 0x0Fu) << 12) | ((word & 0x3F00u) >> 2) | ((word & 0x3F0000u) >> 16));
                out = PutUnit(out, unit);
                in += 3;
                continue;
            }
        }
        const Decoded decoded = DecodeUtf8Char(in, end - in);
        if (decoded.outcome == Outcome::Incomplete) {
            if (!step.final) {
                break;
            }
            // The text ends inside a sequence: what there is of it is one
            // maximal subpart.
            step.faults.Malformed(step.OffsetOf(in));
            out = PutUnit(out, kReplacement);
            in = end;
            break;
        }
        if (decoded.outcome == Outcome::Invalid) {
            step.faults.Malformed(step.OffsetOf(in));
            out = PutUnit(out, kReplacement);
            in += decoded.consumed;
            continue;
        }
        if (decoded.character >= 0x10000) {
            // Stopping before either half is written keeps the pair whole for the next step.
            if (outEnd - out < 4) {
                break;
            }
            const char32_t offset = decoded.character - 0x10000;
            // U+1F600 has offset 0xF600, giving D83D and DE00.
            out = PutUnit(out, static_cast<std::uint16_t>(0xD800 + (offset >> 10)));
            out = PutUnit(out, static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            out = PutUnit(out, static_cast<std::uint16_t>(decoded.character));
        }
        in += decoded.consumed;
    }
    // A count short of the input is no error, and 0 is returned all the same.
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

} // namespace morvane
