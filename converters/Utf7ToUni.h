// UTF-7 (the mail-safe form of UNICODE, RFC 2152) to UNICODE in two-byte
// units, little-endian. Lenient by design: every byte outside a base64 run
// becomes one unit (bytes 80 to FF become U+0080 to U+00FF), a "+" before a
// byte that can neither start a run nor be "-" disappears, the bits a run
// leaves over are dropped and surrogates pass unpaired. Nothing is an error.
#pragma once

#include "engine/Converter.h"

class CUtf7ToUni final : public CConverter {
public:
    // The modes kept in the low 16 bits of ConvertState::mode; any other value
    // reads as kBase64.
    enum Mode : std::int16_t { kDirect = 0, kBase64 = 1, kAfterPlus = 2 };

    CUtf7ToUni();

    // Rejects a null input and a length below 1 (-1, pending = length, no
    // callback). Otherwise delivers the output once, leaves pending 0 and
    // stores mode, bitCount and bitBuffer, from which the next call for the
    // same text goes on (a unit may be split between two calls). A bit count
    // outside 0 to 15 inside a run reads as 0.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override { return 2; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength; }

    // One step of a decoder in the given state: returns 1 when it wrote a
    // code unit to *low and *high, else 0.
    struct Decoder {
        const CUtf7ToUni& tables;
        std::int16_t mode = kDirect;
        std::int16_t bitCount = 0;   // decoded bits not yet emitted, 0 to 15
        std::uint32_t bitBuffer = 0; // newest bits lowest

        std::int32_t DecodeUtf7Byte(unsigned char c, unsigned char* low, unsigned char* high);
        // Decodes base64 characters from in while the run lasts (mode kBase64)
        // and the output has room.
        void DecodeBase64Run(const unsigned char*& in, const unsigned char* end,
                             unsigned char*& out, const unsigned char* outEnd);
    };

private:
    char m_alphabet[65];
    signed char m_value[128];
    unsigned char m_class[256]; // 1 for the 64 base64 characters
};
