// UTF-8 to UNICODE (two-byte units, little-endian). Sequences of one to three
// bytes decode; four-byte sequences and malformed bytes become one U+FFFD
// each. Lenient by design: overlong forms and encoded surrogates decode as
// they come. Keeps no state between calls.
#pragma once

#include "engine/Morvane.h"

class CUtf8ToUni final : public CConverter {
public:
    // Rejects a null input and a length of 0 or less. An incomplete sequence at
    // the end is left in state->pending. An output that would not fit the
    // 32-bit length is refused with -1 rather than cut.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    enum class Outcome { Unit, Invalid, Incomplete };
    struct Decoded {
        Outcome outcome;
        std::uint16_t unit;    // valid for Unit
        std::int32_t consumed; // bytes used (Unit) or to skip (Invalid)
    };
    // Decodes the character at p, reading none of the bytes past available
    // (which is at least 1).
    static Decoded DecodeUtf8Char(const unsigned char* p, std::int64_t available);
};
