// UTF-8 to UNICODE (two-byte units, little-endian): the UTF-8 reader joined
// to the UTF-16LE writer. Characters beyond the Basic Multilingual Plane
// become surrogate pairs. Malformed input becomes U+FFFD as the Unicode
// Standard recommends: one per maximal subpart of a well-formed sequence,
// never consuming a byte that could begin a character; overlong forms and
// encoded surrogates are malformed. Keeps no state between calls.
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
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength + 4; }
};

} // namespace morvane
