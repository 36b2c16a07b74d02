// GBK (GB2312 included) to BIG5 by phrase: at each place the longest phrase
// of the text form table "s2tw.txt" written as its BIG5 field gives it, else
// the character as the per-code table "GBK2BIG5.txt" gives it. The keys'
// characters are matched by their GBK codes, found through "GBK2UNI.txt".
// ASCII is copied. Reads GBK as CGbkToBig5 does and keeps no state between
// steps.
#pragma once

#include "converters/GbkToBig5.h"
#include "converters/TableFiles.h"
#include "converters/TextFormTable.h"
#include "converters/Converter.h"

namespace morvane {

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

    // Reads GBK as CGbkToBig5 does, which converts every character no phrase
    // covers; a phrase starts and goes on only at characters GBK holds.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override;
    std::size_t MaxOutput(std::size_t inputLength) const override;

    static constexpr const char* kPhraseFile = "s2tw.txt";
    static constexpr const char* kCodeFile = "GBK2BIG5.txt";
    static constexpr const char* kDecodeFile = "GBK2UNI.txt";

private:
    CGbkToBig5 m_perCode{kCodeFile};
    CPhraseTrie m_phrases; // keys: GBK codes; values: BIG5 bytes
    bool m_loaded = false;
};

} // namespace morvane
