#include "converters/PhraseStyle.h"

#include <algorithm>
#include <cstring>

namespace {

// GBK's pinyin letters sit in row 8 from 0xA8A1 on: a e i o u u-umlaut with
// tones 1-4, four codes each, then ü alone.
constexpr unsigned char kRow = 0xA8;
constexpr unsigned char kUmlautAlone = 0xB9;
// n with tones 2 and 3; GBK has no other marked consonant that iconv and ICU
// agree on.
constexpr unsigned char kNAcute = 0xBD;
constexpr unsigned char kNCaron = 0xBE;

bool IsLetter(unsigned char c) {
    return c >= 'a' && c <= 'z';
}

bool IsVowel(unsigned char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'v';
}

// The position of the letter that carries the tone: a or e when there is
// one, else the o of ou, else the last vowel; -1 when there is no vowel.
std::ptrdiff_t MarkedVowel(const unsigned char* letters, std::size_t length) {
    for (const int first : {'a', 'e'}) {
        const void* found = std::memchr(letters, first, length);
        if (found != nullptr) {
            return static_cast<const unsigned char*>(found) - letters;
        }
    }
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (letters[i] == 'o' && letters[i + 1] == 'u') {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    for (std::size_t i = length; i > 0; --i) {
        if (IsVowel(letters[i - 1])) {
            return static_cast<std::ptrdiff_t>(i - 1);
        }
    }
    return -1;
}

// The GBK code of a vowel with a tone (1-4), or of ü without one (tone 0).
void PutVowel(unsigned char vowel, int tone, unsigned char* out) {
    static constexpr char kVowels[] = "aeiouv";
    const auto index = static_cast<int>(std::strchr(kVowels, vowel) - kVowels);
    out[0] = kRow;
    out[1] = tone == 0 ? kUmlautAlone : static_cast<unsigned char>(0xA1 + index * 4 + tone - 1);
}

// Writes the syllable letters[0, length) with tone (1-5) in the style;
// returns the bytes written, at most 2 * length + 1.
std::size_t PutSyllable(const unsigned char* letters, std::size_t length, int tone,
                        ToneStyle tones, unsigned char* out) {
    if (tones == ToneStyle::kNumbers) {
        std::memcpy(out, letters, length);
        out[length] = static_cast<unsigned char>('0' + tone);
        return length + 1;
    }
    const bool marked = tones == ToneStyle::kMarks && tone != 5;
    const std::ptrdiff_t vowel = marked ? MarkedVowel(letters, length) : -1;
    std::ptrdiff_t nasal = -1;
    if (marked && vowel < 0 && (tone == 2 || tone == 3)) {
        const void* n = std::memchr(letters, 'n', length);
        nasal = n != nullptr ? static_cast<const unsigned char*>(n) - letters : -1;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (at == vowel) {
            PutVowel(letters[i], tone, out + written);
            written += 2;
        } else if (at == nasal) {
            out[written++] = kRow;
            out[written++] = tone == 2 ? kNAcute : kNCaron;
        } else if (letters[i] == 'v') {
            PutVowel('v', 0, out + written);
            written += 2;
        } else {
            out[written++] = letters[i];
        }
    }
    return written;
}

} // namespace

std::size_t StyleReading(const unsigned char* reading, std::size_t length, ToneStyle tones,
                         unsigned char* out) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = reading[i];
        if (c >= 0x80) {
            // A GBK character: its trail byte may look like a letter.
            const std::size_t take = i + 1 < length ? 2 : 1;
            std::memcpy(out + written, reading + i, take);
            written += take;
            i += take;
            continue;
        }
        if (!IsLetter(c)) {
            out[written++] = c;
            ++i;
            continue;
        }
        std::size_t stop = i;
        while (stop < length && IsLetter(reading[stop])) {
            ++stop;
        }
        const bool syllable = stop < length && reading[stop] >= '1' && reading[stop] <= '5';
        if (syllable) {
            written += PutSyllable(reading + i, stop - i, reading[stop] - '0', tones, out + written);
            i = stop + 1;
        } else {
            std::memcpy(out + written, reading + i, stop - i);
            written += stop - i;
            i = stop;
        }
    }
    return written;
}

CStyledPhrases::CStyledPhrases(const CPhraseTable& table, PhraseStyle style)
    : m_table(table), m_style(std::move(style)) {
    // A segment's units each write at most their text, two brackets, a
    // separator and a styled reading of at most twice the reading's bytes;
    // the readings of a segment add up to at most LongestSegmentOutput.
    const std::size_t perUnit = 2 + 2 + m_style.separator.size();
    m_maxUnitOutput = 2 * m_table.LongestSegmentOutput() +
                      CPhraseTable::kMaxUnits * perUnit;
}

std::size_t CStyledPhrases::MaxUnitOutput() const {
    return m_maxUnitOutput;
}

std::size_t CStyledPhrases::WriteSegment(const PhraseUnit* units, std::size_t count,
                                         bool* afterReading, unsigned char* out,
                                         std::size_t room) const {
    // Bytes that would not fit are not written; the caller keeps nothing of
    // a segment that does not fit whole.
    std::size_t total = 0;
    bool after = *afterReading;
    auto put = [&](const unsigned char* bytes, std::size_t length) {
        if (total + length <= room) {
            std::memcpy(out + total, bytes, length);
        }
        total += length;
    };
    const auto* separator = reinterpret_cast<const unsigned char*>(m_style.separator.data());
    for (std::size_t i = 0; i < count; ++i) {
        const PhraseUnit& unit = units[i];
        if (unit.reading == nullptr) {
            put(unit.text, unit.textLength);
            after = false;
            continue;
        }
        if (unit.readingLength == 0) {
            // The table makes the character vanish; with annotations it
            // stands alone.
            if (m_style.annotate) {
                put(unit.text, unit.textLength);
                after = false;
            }
            continue;
        }
        if (after) {
            put(separator, m_style.separator.size());
        }
        if (m_style.annotate) {
            put(unit.text, unit.textLength);
            put(reinterpret_cast<const unsigned char*>("("), 1);
        }
        const std::size_t readingLength =
            std::min<std::size_t>(unit.readingLength, CPhraseTable::kLineLimit);
        if (total <= room && room - total >= 2 * readingLength) {
            // Room for the most the style can make of it: written in place.
            total += StyleReading(unit.reading, readingLength, m_style.tones, out + total);
        } else {
            unsigned char styled[2 * CPhraseTable::kLineLimit];
            put(styled, StyleReading(unit.reading, readingLength, m_style.tones, styled));
        }
        if (m_style.annotate) {
            put(reinterpret_cast<const unsigned char*>(")"), 1);
        }
        after = true;
    }
    if (total <= room) {
        *afterReading = after;
    }
    return total;
}

std::int32_t CStyledPhrases::Step(ConvertStep& step, ConvertState& state) const {
    // The last thing written was a reading: a reading that follows gets the
    // separator first, even across steps.
    constexpr std::int32_t kAfterReading = 4;
    const unsigned char* at = step.input;
    const unsigned char* const end = at + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    const std::size_t longestKey = m_table.LongestKey();
    bool afterReading = (state.mode & kAfterReading) != 0;
    PhraseUnit units[CPhraseTable::kMaxUnits];
    while (at < end) {
        // As the table's own Step: with fewer bytes in hand than the longest
        // key, more input could still make a longer word.
        if (!step.final && at[0] >= 0x80 && static_cast<std::size_t>(end - at) < longestKey) {
            break;
        }
        std::size_t count = 0;
        bool malformed = false;
        const std::size_t consumed = m_table.Segment(at, end, units, &count, &malformed);
        const std::size_t room = static_cast<std::size_t>(outEnd - out);
        const std::size_t length = WriteSegment(units, count, &afterReading, out, room);
        if (length > room) {
            break;
        }
        if (malformed) {
            step.faults.Malformed(step.OffsetOf(at));
        }
        out += length;
        at += consumed;
    }
    state.mode = afterReading ? (state.mode | kAfterReading) : (state.mode & ~kAfterReading);
    step.consumed = static_cast<std::size_t>(at - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}
