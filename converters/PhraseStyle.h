// How a request wants the text forms written: pinyin with tone numbers, tone
// marks or no tones, a separator between readings, each character annotated
// with its reading. The loaded tables are shared between streams and never
// change, so a request's style lives in a small converter of its own that
// reads the shared table.
#pragma once

#include "converters/PhraseTable.h"
#include "engine/Converter.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class ToneStyle {
    kNumbers, // zhong1guo2, as the table holds it
    kMarks,   // zhōngguó: the tone marked on its vowel, ü written as such
    kPlain,   // zhongguo: no tones (ü kept)
};

struct PhraseStyle {
    ToneStyle tones = ToneStyle::kNumbers;
    // Written between two readings that follow each other, never between a
    // reading and text without one.
    std::string separator;
    // Each character with a reading is written followed by the reading in
    // brackets: 银(yin2).
    bool annotate = false;

    // The table's own output: the shared converter serves it as it is.
    bool IsTableOutput() const {
        return tones == ToneStyle::kNumbers && separator.empty() && !annotate;
    }
};

// Writes the reading in the tone style into out, which has room for
// 2 * length bytes, and returns the bytes written. Syllables are letters
// followed by a tone digit 1-5, v standing for u-umlaut; a marked vowel and
// ü are written with their GBK codes (row 8 of GB 2312). Anything else is
// copied: a value that holds no syllable comes out as it stands.
std::size_t StyleReading(const unsigned char* reading, std::size_t length, ToneStyle tones,
                         unsigned char* out);

// A phrase table written in a style. Borrows the table of a loaded phrase
// converter (which must outlive it) and, like it, is read-only: Step keeps
// everything that belongs to the text in the ConvertState.
class CStyledPhrases final : public CConverter {
public:
    CStyledPhrases(const CPhraseTable& table, PhraseStyle style);

    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override;

private:
    // Writes one segment's units into out when the whole fits room; returns
    // the bytes it needs either way. *afterReading says whether the text's
    // last output was a reading, before and after.
    std::size_t WriteSegment(const PhraseUnit* units, std::size_t count, bool* afterReading,
                             unsigned char* out, std::size_t room) const;

    const CPhraseTable& m_table;
    PhraseStyle m_style;
    std::size_t m_maxUnitOutput;
};
