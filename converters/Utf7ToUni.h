// UTF-7 (the mail-safe form of UNICODE, RFC 2152) to UNICODE in two-byte
// units, little-endian. Every byte outside a base64 run becomes one unit;
// bytes 80 to FF become U+0080 to U+00FF, where Python's utf-7 codec writes
// U+FFFD: reading them as Latin-1 loses nothing. What is not UTF-7 becomes
// U+FFFD and counts as malformed, and the byte that showed it is kept: a "+"
// before a byte that can neither start a run nor be "-" (U+FFFD, then that
// byte), a run that ends with bits left over that are not zero padding (six
// bits or more, or bits set), and a surrogate without its partner, so the
// output never holds a lone surrogate. A run, or a "+", that the end of the
// text cuts off is judged the same way.
#pragma once

#include "converters/Converter.h"

namespace morvane {

class CUtf7ToUni final : public CConverter {
public:
    // The modes kept in the low 16 bits of ConvertState::mode; any other value
    // reads as kBase64. In a run, the high 16 bits hold a high surrogate
    // waiting for its low partner (any value outside D800 to DBFF reads as
    // none).
    enum Mode : std::int16_t { kDirect = 0, kBase64 = 1, kAfterPlus = 2 };

    // Rejects a null input and a length below 1 (-1, pending = length, no
    // callback). Otherwise delivers the output once, leaves pending 0 and
    // stores mode, bitCount and bitBuffer, from which the next call for the
    // same text goes on (a unit may be split between two calls). A bit count
    // outside 0 to 15 inside a run reads as 0.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    // A byte that ends a run: U+FFFD for a waiting high surrogate, U+FFFD for
    // the bits left over, and the byte itself.
    std::size_t MaxUnitOutput() const override { return 6; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength; }

    // The decoding of one text from a given state.
    struct Decoder {
        std::int16_t mode = kDirect;
        std::int16_t bitCount = 0;       // decoded bits not yet emitted, 0 to 15
        std::uint32_t bitBuffer = 0;     // newest bits lowest
        std::uint16_t highSurrogate = 0; // waiting for its low partner, or 0

        // Decodes the byte at `at` of the step, writing at most MaxUnitOutput()
        // bytes at out; returns where the output ends.
        unsigned char* DecodeByte(const unsigned char* at, unsigned char* out, ConvertStep& step);
        // Decodes base64 characters from in while the run lasts (mode kBase64),
        // its units hold no surrogate and the output has room.
        void DecodeBase64Run(const unsigned char*& in, const unsigned char* end,
                             unsigned char*& out, const unsigned char* outEnd, ConvertStep& step);
        // The text has ended: a run or a "+" it cut off is judged.
        unsigned char* Finish(unsigned char* out, ConvertStep& step);

    private:
        unsigned char* Unit(std::uint16_t unit, std::uint64_t offset, unsigned char* out,
                            ConvertStep& step);
        unsigned char* EndRun(std::uint64_t offset, unsigned char* out, ConvertStep& step);
    };
};

} // namespace morvane
