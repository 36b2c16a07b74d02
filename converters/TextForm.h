// A text form stage: UTF-32LE text in, the same text in another form out
// (traditional characters of the Taiwan standard, or simplified ones), by the
// longest key of a text form table at each place. Characters no key begins
// with are copied. Keeps no state between steps.
#pragma once

#include "converters/TextFormTable.h"
#include "converters/Converter.h"

namespace morvane {

class CTextForm final : public CConverter {
public:
    // fileName is not copied: it must outlive the converter.
    explicit CTextForm(const char* fileName);

    // 0, or -2 when the table cannot be read or is damaged.
    std::int32_t Load(const char* folder) override;

    // The input is the whole text: a tail a longer key could match is
    // converted too. Rejects (-1) a negative length and a null input.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    // A unit that is no Unicode scalar value (above U+10FFFF, a surrogate,
    // or fewer than four bytes at the end of the text) becomes U+FFFD and
    // counts as malformed.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override;
    std::size_t MaxOutput(std::size_t inputLength) const override;

private:
    const char* m_fileName;
    CPhraseTrie m_trie; // values: UTF-32LE
    bool m_loaded = false;
};

} // namespace morvane
