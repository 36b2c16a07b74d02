#include "converters/PhraseStyle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

namespace morvane {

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

// Zhuyin: the GBK codes of bopomofo run from 0xA8C5 in Unicode's order.
constexpr unsigned char kZhuyinFirst = 0xC5;
// clang-format off
enum Bopomofo : unsigned char {
    kB, kP, kM, kF, kD, kT, kN, kL, kG, kK, kH, kJ, kQ, kX, kZh, kCh, kSh, kR, kZ, kC, kS,
    kA, kO, kE, kEh, kAi, kEi, kAo, kOu, kAn, kEn, kAng, kEng, kEr, kI, kU, kYu,
    kNone = 0xFF
};

struct Spelling {
    const char* letters;
    Bopomofo symbols[3];
};

constexpr Spelling kInitials[] = {
    {"zh", {kZh}}, {"ch", {kCh}}, {"sh", {kSh}}, {"b", {kB}}, {"p", {kP}}, {"m", {kM}},
    {"f", {kF}},   {"d", {kD}},   {"t", {kT}},   {"n", {kN}}, {"l", {kL}}, {"g", {kG}},
    {"k", {kK}},   {"h", {kH}},   {"j", {kJ}},   {"q", {kQ}}, {"x", {kX}}, {"r", {kR}},
    {"z", {kZ}},   {"c", {kC}},   {"s", {kS}},
};

// Finals in their full spelling (iou, uei, uen; v for u-umlaut).
constexpr Spelling kFinals[] = {
    {"a", {kA, kNone}},        {"o", {kO, kNone}},         {"e", {kE, kNone}},
    {"ai", {kAi, kNone}},      {"ei", {kEi, kNone}},       {"ao", {kAo, kNone}},
    {"ou", {kOu, kNone}},      {"an", {kAn, kNone}},       {"en", {kEn, kNone}},
    {"ang", {kAng, kNone}},    {"eng", {kEng, kNone}},     {"er", {kEr, kNone}},
    {"ong", {kU, kEng, kNone}}, {"i", {kI, kNone}},        {"ia", {kI, kA, kNone}},
    {"io", {kI, kO, kNone}},   {"ie", {kI, kEh, kNone}},   {"iao", {kI, kAo, kNone}},
    {"iou", {kI, kOu, kNone}}, {"ian", {kI, kAn, kNone}},  {"in", {kI, kEn, kNone}},
    {"iang", {kI, kAng, kNone}}, {"ing", {kI, kEng, kNone}}, {"iong", {kYu, kEng, kNone}},
    {"u", {kU, kNone}},        {"ua", {kU, kA, kNone}},    {"uo", {kU, kO, kNone}},
    {"uai", {kU, kAi, kNone}}, {"uei", {kU, kEi, kNone}},  {"uan", {kU, kAn, kNone}},
    {"uen", {kU, kEn, kNone}}, {"uang", {kU, kAng, kNone}}, {"ueng", {kU, kEng, kNone}},
    {"v", {kYu, kNone}},       {"ve", {kYu, kEh, kNone}},  {"van", {kYu, kAn, kNone}},
    {"vn", {kYu, kEn, kNone}}, {"", {kNone}},
};
// clang-format on

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The syllable in zhuyin; false when zhuyin cannot spell it (hm, ng).
bool PutZhuyin(const unsigned char* letters, std::size_t length, int tone, unsigned char* out,
               std::size_t* written) {
    std::string syllable(reinterpret_cast<const char*>(letters), length);
    const Spelling* initial = nullptr;
    for (const Spelling& candidate : kInitials) {
        if (StartsWith(syllable, candidate.letters)) {
            initial = &candidate;
            break;
        }
    }
    std::string final = syllable.substr(initial != nullptr ? std::strlen(initial->letters) : 0);
    if (initial == nullptr) {
        // y and w spell the medials of a syllable without an initial.
        if (StartsWith(final, "yu")) {
            final = "v" + final.substr(2);
        } else if (StartsWith(final, "yi") || StartsWith(final, "wu")) {
            final = final.substr(1);
        } else if (StartsWith(final, "y")) {
            final = "i" + final.substr(1);
        } else if (StartsWith(final, "w")) {
            final = "u" + final.substr(1);
        }
    } else {
        const Bopomofo first = initial->symbols[0];
        if ((first == kJ || first == kQ || first == kX) && StartsWith(final, "u")) {
            final = "v" + final.substr(1);
        }
        if (first >= kZh && first <= kS && final == "i") {
            final.clear(); // zhi, ci: the initial alone
        } else if (final == "iu" || final == "ui" || final == "un") {
            final.insert(1, final == "iu" ? "o" : "e");
        }
    }
    const Spelling* spelled = nullptr;
    for (const Spelling& candidate : kFinals) {
        if (final == candidate.letters) {
            spelled = &candidate;
            break;
        }
    }
    if (spelled == nullptr || (final.empty() && initial == nullptr) ||
        (final.empty() && initial->symbols[0] < kZh)) {
        return false;
    }
    std::size_t at = 0;
    auto put = [&](unsigned char lead, unsigned char trail) {
        out[at++] = lead;
        out[at++] = trail;
    };
    static constexpr unsigned char kToneMarks[][2] = {
        {0xA8, 0x40}, {0xA1, 0xA6}, {0xA8, 0x41}, {0xA8, 0x42}}; // tones 2, 3, 4 and 5
    if (tone == 5) {
        put(kToneMarks[3][0], kToneMarks[3][1]);
    }
    if (initial != nullptr) {
        put(kRow, static_cast<unsigned char>(kZhuyinFirst + initial->symbols[0]));
    }
    for (const Bopomofo symbol : spelled->symbols) {
        if (symbol == kNone) {
            break;
        }
        put(kRow, static_cast<unsigned char>(kZhuyinFirst + symbol));
    }
    if (tone >= 2 && tone <= 4) {
        put(kToneMarks[tone - 2][0], kToneMarks[tone - 2][1]);
    }
    *written = at;
    return true;
}

// Writes the syllable letters[0, length) with tone (1-5) in the style;
// returns the bytes written, at most 2 * length + 2.
std::size_t PutSyllable(const unsigned char* letters, std::size_t length, int tone, ToneStyle tones,
                        unsigned char* out) {
    if (tones == ToneStyle::kFirstLetters) {
        out[0] = letters[0];
        return 1;
    }
    if (tones == ToneStyle::kZhuyin) {
        std::size_t written = 0;
        if (PutZhuyin(letters, length, tone, out, &written)) {
            return written;
        }
        tones = ToneStyle::kNumbers;
    }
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
            written +=
                PutSyllable(reading + i, stop - i, reading[stop] - '0', tones, out + written);
            i = stop + 1;
        } else {
            std::memcpy(out + written, reading + i, stop - i);
            written += stop - i;
            i = stop;
        }
    }
    return written;
}

namespace {

// The GBK codes of the characters the tone changes look at.
constexpr unsigned char kYi[2] = {0xD2, 0xBB}; // 一
constexpr unsigned char kBu[2] = {0xB2, 0xBB}; // 不
constexpr unsigned char kDi[2] = {0xB5, 0xDA}; // 第, of ordinals
// Digits read one by one (yi1 jiu3 jiu3 ba1): 〇 一 二 三 四 五 六 七 八 九 十 零 两.
// 百 千 万 亿 are not among them: yi4 bai3, yi2 wan4.
// clang-format off
constexpr unsigned char kDigits[][2] = {
    {0xA9, 0x96}, {0xD2, 0xBB}, {0xB6, 0xFE}, {0xC8, 0xFD}, {0xCB, 0xC4}, {0xCE, 0xE5}, {0xC1, 0xF9},
    {0xC6, 0xDF}, {0xB0, 0xCB}, {0xBE, 0xC5}, {0xCA, 0xAE}, {0xC1, 0xE3}, {0xC1, 0xBD}};
// clang-format on

bool IsCharacter(const PhraseUnit& unit, const unsigned char* character) {
    return unit.textLength == 2 && unit.text[0] == character[0] && unit.text[1] == character[1];
}

bool IsDigit(const PhraseUnit& unit) {
    return std::any_of(std::begin(kDigits), std::end(kDigits),
                       [&](const unsigned char* digit) { return IsCharacter(unit, digit); });
}

bool ReadsAs(const PhraseUnit& unit, const char* reading) {
    const std::size_t length = std::strlen(reading);
    return unit.reading != nullptr && unit.readingLength == length &&
           std::memcmp(unit.reading, reading, length) == 0;
}

// The tone of a reading's first syllable, 0 when it has none.
int ToneOf(const PhraseUnit& unit) {
    if (unit.reading == nullptr) {
        return 0;
    }
    for (std::uint32_t i = 0; i < unit.readingLength; ++i) {
        const unsigned char c = unit.reading[i];
        if (c >= '1' && c <= '5') {
            return i > 0 && IsLetter(unit.reading[i - 1]) ? c - '0' : 0;
        }
        if (!IsLetter(c)) {
            return 0;
        }
    }
    return 0;
}

const unsigned char* Bytes(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// ConvertState.mode of a styled text.
// The last thing written was a reading: a reading that follows gets the
// separator first, even across steps.
constexpr std::int32_t kAfterReading = 4;
// The last unit was a digit or 第: a yi1 after it keeps its tone.
constexpr std::int32_t kAfterDigit = 8;
// Names: the name of this line (or field) is read; the line's fields are
// separated by TAB or by comma, once the text has shown which; within quotes.
constexpr std::int32_t kNameRead = 16;
constexpr std::int32_t kTabFields = 32;
constexpr std::int32_t kCommaFields = 64;
constexpr std::int32_t kQuoted = 128;
// The field has had a byte other than a space: a quote no longer opens it.
constexpr std::int32_t kFieldStarted = 256;

} // namespace

CStyledPhrases::CStyledPhrases(const CPhraseTable& table, PhraseStyle style)
    : m_table(table), m_style(std::move(style)) {
    // A segment's units each write at most their text, two brackets, a
    // separator and a styled reading of at most twice the reading's bytes;
    // the readings of a segment add up to at most LongestSegmentOutput, or
    // with every reading of a character, to the readings of its lines.
    std::size_t readings = m_table.LongestSegmentOutput();
    if (m_style.heteronyms) {
        for (std::int32_t i = 0; i < m_table.Count();) {
            std::int32_t first = 0;
            std::int32_t last = 0;
            const CPhraseEntry& entry = m_table.Entry(i);
            std::size_t all = 0;
            if (entry.keyLength == 2 && Bytes(entry.key)[0] >= 0x80) {
                m_table.CharacterLines(Bytes(entry.key), &first, &last);
            }
            if (first == i && last > i) {
                for (std::int32_t line = first; line < last; ++line) {
                    all += m_table.Entry(line).valueLength + 1;
                }
                readings = std::max(readings, all);
                i = last;
            } else {
                ++i;
            }
        }
    }
    const std::size_t perUnit = 2 + 2 + m_style.separator.size();
    m_maxUnitOutput = 2 * readings + CPhraseTable::kMaxUnits * perUnit;
}

std::size_t CStyledPhrases::MaxUnitOutput() const {
    return m_maxUnitOutput;
}

std::size_t CStyledPhrases::PutReadings(std::int32_t first, std::int32_t last,
                                        unsigned char* out) const {
    std::size_t written = 0;
    std::size_t starts[CPhraseTable::kLineLimit];
    std::size_t pieces = 0;
    for (std::int32_t line = first; line < last; ++line) {
        const CPhraseEntry& entry = m_table.Entry(line);
        const std::size_t start = written + (pieces > 0 ? 1 : 0);
        const std::size_t length =
            StyleReading(Bytes(entry.value), entry.valueLength, m_style.tones, out + start);
        // Readings that the style makes alike (xing2 and xing4 without tones)
        // are written once.
        bool repeated = length == 0;
        for (std::size_t piece = 0; piece < pieces && !repeated; ++piece) {
            const std::size_t end = piece + 1 < pieces ? starts[piece + 1] - 1 : written;
            repeated = end - starts[piece] == length &&
                       std::memcmp(out + starts[piece], out + start, length) == 0;
        }
        if (repeated || pieces == CPhraseTable::kLineLimit) {
            continue;
        }
        if (pieces > 0) {
            out[written] = '|';
        }
        starts[pieces++] = start;
        written = start + length;
    }
    return written;
}

std::size_t CStyledPhrases::WriteSegment(const PhraseUnit* units, std::size_t count, bool word,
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
    const auto* separator = Bytes(m_style.separator.data());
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
            put(Bytes("("), 1);
        }
        std::int32_t first = 0;
        std::int32_t last = 0;
        if (m_style.heteronyms && !word && unit.textLength == 2) {
            m_table.CharacterLines(unit.text, &first, &last);
            // Only the table's own reading stands for all of them: a
            // changed tone (yi2) is one reading.
            if (last - first < 2 || unit.reading != Bytes(m_table.Entry(first).value)) {
                last = first;
            }
        }
        if (last > first) {
            unsigned char styled[2 * CPhraseTable::kLineLimit];
            std::size_t need = 0;
            for (std::int32_t line = first; line < last; ++line) {
                need += m_table.Entry(line).valueLength + 1;
            }
            if (total <= room && room - total >= 2 * need) {
                total += PutReadings(first, last, out + total);
            } else if (2 * need <= sizeof styled) {
                put(styled, PutReadings(first, last, styled));
            } else {
                total += 2 * need; // does not fit: the caller waits for room
            }
        } else {
            const std::size_t readingLength =
                std::min<std::size_t>(unit.readingLength, CPhraseTable::kLineLimit);
            if (total <= room && room - total >= 2 * readingLength) {
                // Room for the most the style can make of it: written in place.
                total += StyleReading(unit.reading, readingLength, m_style.tones, out + total);
            } else {
                unsigned char styled[2 * CPhraseTable::kLineLimit];
                put(styled, StyleReading(unit.reading, readingLength, m_style.tones, styled));
            }
        }
        if (m_style.annotate) {
            put(Bytes(")"), 1);
        }
        after = true;
    }
    if (total <= room) {
        *afterReading = after;
    }
    return total;
}

std::size_t CStyledPhrases::Surname(const unsigned char* at, const unsigned char* end, bool final,
                                    PhraseUnit* units, std::size_t* count) const {
    // How many characters the name has, up to three: a double surname
    // needs a given name after it (欧阳 alone is one of each).
    std::size_t characters = 0;
    const unsigned char* p = at;
    while (characters < 3 && end - p >= 2 && p[0] >= 0x81 && !IsInvalidGbkPair(p[0], p[1])) {
        p += 2;
        ++characters;
    }
    if (characters < 3 && !final && end - p < 2) {
        return 0; // more input decides
    }
    if (characters == 0) {
        return 1; // no name: the caller reads it as text
    }
    unsigned char key[1 + 4] = {'#'};
    for (std::size_t length = characters >= 3 ? 2 : 1; length > 0; --length) {
        std::memcpy(key + 1, at, 2 * length);
        const std::int32_t found = m_table.FindKey(key, 1 + 2 * length);
        if (found < 0) {
            continue;
        }
        const CPhraseEntry& entry = m_table.Entry(found);
        const unsigned char* field = Bytes(entry.value);
        const unsigned char* const valueEnd = field + entry.valueLength;
        for (std::size_t v = 0; v < length; ++v) {
            const auto* space = static_cast<const unsigned char*>(
                std::memchr(field, ' ', static_cast<std::size_t>(valueEnd - field)));
            const unsigned char* fieldEnd = space != nullptr ? space : valueEnd;
            units[v] = {at + 2 * v, 2, field, static_cast<std::uint32_t>(fieldEnd - field)};
            field = space != nullptr ? space + 1 : valueEnd;
        }
        *count = length;
        return 2 * length;
    }
    // Not a surname of the list: the character as it reads alone, never the
    // start of a word across into the given name.
    bool malformed = false;
    return m_table.Segment(at, at + 2, units, count, &malformed);
}

bool CStyledPhrases::ChangeTones(PhraseUnit* units, std::size_t count, bool word,
                                 const unsigned char* next, const unsigned char* end, bool final,
                                 const ConvertState& state) const {
    for (std::size_t i = 0; i < count; ++i) {
        PhraseUnit& unit = units[i];
        const bool yi = IsCharacter(unit, kYi) && ReadsAs(unit, "yi1");
        const bool bu = IsCharacter(unit, kBu) && ReadsAs(unit, "bu4");
        // The last syllable of a word keeps its tone (tong3 yi1, yao4 bu4).
        if ((!yi && !bu) || (word && i + 1 == count)) {
            continue;
        }
        PhraseUnit following{};
        if (i + 1 < count) {
            following = units[i + 1];
        } else {
            if (next == end || (!final && next[0] >= 0x80 &&
                                static_cast<std::size_t>(end - next) < m_table.LongestKey())) {
                if (!final) {
                    return false; // the next syllable is not in hand yet
                }
                continue;
            }
            PhraseUnit nextUnits[CPhraseTable::kMaxUnits];
            std::size_t nextCount = 0;
            bool malformed = false;
            m_table.Segment(next, end, nextUnits, &nextCount, &malformed);
            following = nextUnits[0];
        }
        const int tone = ToneOf(following);
        const bool afterDigit = i > 0 ? IsDigit(units[i - 1]) || IsCharacter(units[i - 1], kDi)
                                      : (state.mode & kAfterDigit) != 0;
        // Between a verb and its repetition (kan4 yi1 kan4) the tone stays.
        const std::uint32_t before =
            i > 0 ? (units[i - 1].textLength == 2
                         ? (static_cast<std::uint32_t>(units[i - 1].text[0]) << 8) |
                               units[i - 1].text[1]
                         : 0)
                  : state.bitBuffer;
        const std::uint32_t after =
            following.textLength == 2
                ? (static_cast<std::uint32_t>(following.text[0]) << 8) | following.text[1]
                : 0;
        if (tone == 0 || (before != 0 && before == after)) {
            continue;
        }
        if (yi && !afterDigit && !IsDigit(following)) {
            unit.reading = Bytes(tone >= 4 ? "yi2" : "yi4");
        } else if (bu && tone == 4) {
            unit.reading = Bytes("bu2");
        }
    }
    return true;
}

void CStyledPhrases::FullTones(PhraseUnit* units, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        PhraseUnit& unit = units[i];
        if (unit.reading == nullptr || unit.readingLength < 2 || unit.textLength != 2 ||
            unit.reading[unit.readingLength - 1] != '5') {
            continue;
        }
        std::int32_t first = 0;
        std::int32_t last = 0;
        m_table.CharacterLines(unit.text, &first, &last);
        // The full tone of the same letters, else the first full reading (le5
        // of a particle, liao3 in a name).
        const CPhraseEntry* full = nullptr;
        for (std::int32_t line = first; line < last; ++line) {
            const CPhraseEntry& entry = m_table.Entry(line);
            if (entry.valueLength < 2 || entry.value[entry.valueLength - 1] == '5') {
                continue;
            }
            if (entry.valueLength == unit.readingLength &&
                std::memcmp(entry.value, unit.reading, unit.readingLength - 1) == 0) {
                full = &entry;
                break;
            }
            if (full == nullptr) {
                full = &entry;
            }
        }
        if (full != nullptr) {
            unit.reading = Bytes(full->value);
            unit.readingLength = full->valueLength;
        }
    }
}

void CStyledPhrases::FollowName(unsigned char c, ConvertState& state) const {
    std::int32_t& mode = state.mode;
    if (c == '\n') {
        mode &= ~(kNameRead | kQuoted | kFieldStarted);
        state.bitCount = 0;
        return;
    }
    if (m_style.nameField == 0) {
        if (c != ' ' && c != '\t' && c != '\r') {
            mode |= kNameRead; // a line that does not begin with a name
        }
        return;
    }
    const bool undecided = (mode & (kTabFields | kCommaFields)) == 0;
    // CSV quotes a field whole: a quote opens it at its start and closes it;
    // one within the field is text.
    if (c == '"' && (mode & kTabFields) == 0 &&
        ((mode & kQuoted) != 0 || (mode & kFieldStarted) == 0)) {
        mode ^= kQuoted;
        mode |= kFieldStarted;
        return;
    }
    const bool tab = c == '\t' && (undecided || (mode & kTabFields) != 0);
    const bool comma = c == ',' && (undecided || (mode & kCommaFields) != 0);
    if ((tab || comma) && (mode & kQuoted) == 0) {
        mode |= tab ? kTabFields : kCommaFields;
        mode &= ~(kNameRead | kFieldStarted);
        if (state.bitCount < INT16_MAX) {
            ++state.bitCount;
        }
        return;
    }
    if (c != ' ' && c != '\r') {
        mode |= kFieldStarted | (c != '"' ? kNameRead : 0);
    }
}

std::int32_t CStyledPhrases::Step(ConvertStep& step, ConvertState& state) const {
    const unsigned char* at = step.input;
    const unsigned char* const end = at + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    const std::size_t longestKey = m_table.LongestKey();
    bool afterReading = (state.mode & kAfterReading) != 0;
    const std::int16_t nameField =
        static_cast<std::int16_t>(m_style.nameField > 0 ? m_style.nameField - 1 : 0);
    PhraseUnit units[CPhraseTable::kMaxUnits];
    while (at < end) {
        // As the table's own Step: with fewer bytes in hand than the longest
        // key, more input could still make a longer word.
        if (!step.final && at[0] >= 0x80 && static_cast<std::size_t>(end - at) < longestKey) {
            break;
        }
        std::size_t count = 0;
        bool malformed = false;
        bool word = false;
        std::size_t consumed = 0;
        const bool nameDue = m_style.names && (state.mode & kNameRead) == 0 &&
                             state.bitCount == nameField && at[0] >= 0x80;
        if (nameDue) {
            consumed = Surname(at, end, step.final, units, &count);
            if (consumed == 0) {
                break;
            }
            word = true; // the surname's reading, not every reading
            if (consumed == 1) {
                consumed = 0; // not a character: read as text
            }
        }
        if (consumed == 0) {
            consumed = m_table.Segment(at, end, units, &count, &malformed);
            word = count > 1;
            if (m_style.names && (state.mode & kNameRead) != 0 && state.bitCount == nameField) {
                FullTones(units, count);
            }
        }
        if (m_style.sandhi &&
            !ChangeTones(units, count, word && !nameDue, at + consumed, end, step.final, state)) {
            break;
        }
        const std::size_t room = static_cast<std::size_t>(outEnd - out);
        const std::size_t length = WriteSegment(units, count, word, &afterReading, out, room);
        if (length > room) {
            break;
        }
        if (malformed) {
            step.faults.Malformed(step.OffsetOf(at));
        }
        if (m_style.names) {
            if (nameDue) {
                state.mode |= kNameRead | kFieldStarted;
            } else if (consumed == 1) {
                FollowName(at[0], state);
            } else {
                state.mode |= kFieldStarted | (state.bitCount == nameField ? kNameRead : 0);
            }
        }
        if (m_style.sandhi) {
            const PhraseUnit& last = units[count - 1];
            const bool digit = IsDigit(last) || IsCharacter(last, kDi);
            state.mode = digit ? (state.mode | kAfterDigit) : (state.mode & ~kAfterDigit);
            state.bitBuffer = last.textLength == 2
                                  ? (static_cast<std::uint32_t>(last.text[0]) << 8) | last.text[1]
                                  : 0;
        }
        out += length;
        at += consumed;
    }
    state.mode = afterReading ? (state.mode | kAfterReading) : (state.mode & ~kAfterReading);
    step.consumed = static_cast<std::size_t>(at - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

} // namespace morvane
