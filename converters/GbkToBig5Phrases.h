// GBK (GB2312 included) to BIG5 by phrase: at each place the longest phrase
// of the text form table "s2tw.txt" written as its BIG5 field gives it, else
// the character as the per-code table "GBK2BIG5.txt" gives it. The keys'
// characters are matched by their GBK codes, found through "GBK2UNI.txt".
// ASCII is copied. Reads GBK as CGbkToBig5 does and keeps no state between
// steps.
#pragma once

#include "converters/TableFiles.h"
#include "converters/TextFormTable.h"
#include "engine/Converter.h"

class CGbkToBig5Phrases final : public CConverter {
public:
    CGbkToBig5Phrases();

    // 0, or -2 when a table cannot be read or is damaged.
    std::int32_t Load(const char* folder) override;

    // The input is the whole text, but for a lead byte at the very end, which
    // is left in state->pending. Rejects (-1) a null input and a length
    // below 1.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 1; }

    // An invalid pair (lead 0x80 or 0xFF, trail below 0x40 or 0xFF) takes both
    // bytes and becomes the per-code table's last entry, low byte first, as
    // does a lead byte that ends the text; each counts as malformed and ends
    // any phrase.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override;
    std::size_t MaxOutput(std::size_t inputLength) const override;

    static constexpr const char* kPhraseFile = "s2tw.txt";
    static constexpr const char* kCodeFile = "GBK2BIG5.txt";
    static constexpr const char* kDecodeFile = "GBK2UNI.txt";

private:
    CountPrefixedTable m_table; // entry: BIG5 lead byte in the high 8 bits
    CPhraseTrie m_phrases;      // keys: GBK codes; values: BIG5 bytes
    bool m_loaded = false;
};
