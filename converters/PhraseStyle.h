// How a request wants the text forms written: pinyin with tone numbers, tone
// marks, no tones, first letters or zhuyin, a separator between readings,
// each character annotated with its reading, every reading of a character
// that stands alone, the tone changes of yi and bu, names. The loaded tables
// are shared between streams and never change, so a request's style lives in
// a small converter of its own that reads the shared table.
#pragma once

#include "converters/PhraseTable.h"
#include "converters/Converter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

enum class ToneStyle {
    kNumbers,      // zhong1guo2, as the table holds it; the neutral tone is 5
    kMarks,        // zhōngguó: the tone marked on its vowel, ü written as such
    kPlain,        // zhongguo: no tones (ü kept)
    kFirstLetters, // zg: the first letter of each syllable (zh, ch, sh give z, c, s)
    kZhuyin,       // ㄓㄨㄥㄍㄨㄛˊ: bopomofo, tones 2-4 marked after the syllable,
                   // the neutral tone's dot before it, tone 1 bare
};

struct PhraseStyle {
    ToneStyle tones = ToneStyle::kNumbers;
    // Written between two readings that follow each other, never between a
    // reading and text without one.
    std::string separator;
    // Each character with a reading is written followed by the reading in
    // brackets: 银(yin2).
    bool annotate = false;
    // A character that no word covers gets every reading its lines give,
    // the first one first, joined by '|': xing2|hang2|heng2.
    bool heteronyms = false;
    // yi1 and bu4 change their tone before the syllable that follows them
    // (yi2 ge4, yi4 tian1, bu2 shi4), as spoken; see CStyledPhrases.
    bool sandhi = false;
    // The text is personal names: a name's first one or two characters read
    // as its surname (the table's "#" lines), the rest as usual. A name
    // begins each line, or with nameField N > 0 the Nth field of each line,
    // fields being separated by the first TAB or comma the text holds (a
    // comma inside double quotes separates nothing).
    bool names = false;
    unsigned nameField = 0;

    // The table's own output: the shared converter serves it as it is.
    bool IsTableOutput() const {
        return tones == ToneStyle::kNumbers && separator.empty() && !annotate && !heteronyms &&
               !sandhi && !names;
    }
};

// Writes the reading in the tone style into out, which has room for
// 2 * length bytes, and returns the bytes written. Syllables are letters
// followed by a tone digit 1-5, v standing for u-umlaut; a marked vowel, ü,
// the zhuyin letters and tone marks are written with their GBK codes (rows 1
// and 8 of GB 2312). Anything else is copied: a value that holds no syllable
// comes out as it stands, and so does a syllable zhuyin cannot spell (hm).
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
    // last output was a reading, before and after. A word's units (word set)
    // never take every reading.
    std::size_t WriteSegment(const PhraseUnit* units, std::size_t count, bool word,
                             bool* afterReading, unsigned char* out, std::size_t room) const;
    // Writes the readings of entries [first, last) joined by '|' into out
    // (room for 2 * the bytes of the readings and their bars).
    std::size_t PutReadings(std::int32_t first, std::int32_t last, unsigned char* out) const;
    // The surname at the start of a name in [at, end): its units and the
    // bytes it takes; 0 when more input must decide, 1 when no character
    // begins the name.
    std::size_t Surname(const unsigned char* at, const unsigned char* end, bool final,
                        PhraseUnit* units, std::size_t* count) const;
    // Gives yi1 and bu4 among the units the tone the syllable after them
    // asks for; the one after the last unit begins at next. False when that
    // syllable is not in hand yet and the step must wait.
    bool ChangeTones(PhraseUnit* units, std::size_t count, bool word, const unsigned char* next,
                     const unsigned char* end, bool final, const ConvertState& state) const;
    // A name has no neutral tone: those of a word a given name happens to
    // spell (ming2 bai5) take the full tone of their letters (ming2 bai2), a
    // neutral character its first full reading (le5: liao3).
    void FullTones(PhraseUnit* units, std::size_t count) const;
    // Follows the lines and fields of a names text through one byte.
    void FollowName(unsigned char c, ConvertState& state) const;

    const CPhraseTable& m_table;
    PhraseStyle m_style;
    std::size_t m_maxUnitOutput;
};

} // namespace morvane
