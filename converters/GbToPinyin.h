// GB text to pinyin with the phrase table "pinyintable.txt": every character
// or word of the table becomes its first reading, every other byte is copied.
#pragma once

#include "converters/Converter.h"
#include "converters/PhraseTable.h"

namespace morvane {

class CGbToPinyin : public CConverter {
public:
    CGbToPinyin() = default;
    ~CGbToPinyin() override;

    // Delivers the whole translation, line ends as the text has them and
    // nothing added, with pending 0.
    // Rejects (-1, pending = length, no callback) a negative length, a null
    // input of positive length, a converter without a table, and a
    // translation that runs out of memory or would not fit a 32-bit length.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    // Replaces the table with the one in folder; -2 when that file cannot be
    // opened or is damaged (LoadError() says why), -1 when memory runs out.
    std::int32_t Load(const char* folder) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override;

    // The loaded table, null before a successful Load. Read-only, like the
    // converter: the styles of a request read it through a converter of
    // their own (CStyledPhrases).
    const CPhraseTable* Table() const { return m_table; }
    const CPhraseTable* Phrases() const override { return m_table; }

protected:
    std::int32_t LoadTable(const char* folder, const char* fileName);

    CPhraseTable* m_table = nullptr;
};

} // namespace morvane
