// UTF-8 to UNICODE (two-byte units, little-endian). Characters beyond the
// Basic Multilingual Plane become surrogate pairs. Malformed input becomes
// U+FFFD as the Unicode Standard recommends: one per maximal subpart of a
// well-formed sequence, never consuming a byte that could begin a character;
// overlong forms and encoded surrogates are malformed. Keeps no state between
// calls.
#pragma once

#include "converters/Converter.h"

namespace morvane {

class CUtf8ToUni final : public CConverter {
public:
    // Rejects a null input and a length of 0 or less. An incomplete sequence at
    // the end is left in state->pending. An output that would not fit the
    // 32-bit length is refused with -1 rather than cut.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    // A sequence cut off by the end of the text becomes U+FFFD; malformed
    // sequences count as such.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override { return 4; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength; }

    enum class Outcome { Unit, Invalid, Incomplete };
    struct Decoded {
        Outcome outcome;
        char32_t character;    // valid for Unit
        std::int32_t consumed; // bytes used (Unit) or the maximal subpart (Invalid)
    };
    // Decodes the character at p, reading none of the bytes past available
    // (which is at least 1). Incomplete: the bytes available are a proper
    // beginning of a well-formed sequence.
    static Decoded DecodeUtf8Char(const unsigned char* p, std::int64_t available);
};

} // namespace morvane
