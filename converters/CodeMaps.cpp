/*
 * Loads one multi-byte conversion table from a text file and answers the lookups that its flat
 * arrays cannot. Load splits the text into lines, turns each into a Line, checks it against the
 * encoding's CodeSpace, then writes it into the decoding tables, the encoding tables or both.
 * Characters and four-byte codes beyond the flat arrays go into two lists of runs, which are
 * sorted and checked for overlap last, because FindRun searches them by halving. Any fault in the
 * content empties the vectors and gives -2, so the lookups are meaningful only after Load has
 * returned 0.
 */
#include "converters/CodeMaps.h"

#include "support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace morvane {

namespace {

// Also the dividing line in the decoding tables: a slot up to this value holds a character, a slot
// above it holds a CodeMark.
constexpr std::uint32_t kLastScalar = 0x10FFFF;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Needs a character IsHexDigit accepts. Setting bit 0x20 folds capitals to small letters, so 'B'
// becomes 'b' and gives 11.
std::uint32_t HexValue(char c) {
    return c <= '9' ? static_cast<std::uint32_t>(c - '0')
                    : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// The defaults are what a plain "CODE UNICODE" line means: a mapping in both directions, for one
// character. ParseLine overwrites them only when a flag follows.
struct Line {
    std::uint32_t code = 0;
    std::uint8_t length = 0;
    std::uint32_t unicode = 0;
    char direction = '=';
    std::uint32_t run = 1;
};

class Parser {
public:
    // Keeps pointers into text without copying it, so the string must outlive the parser and stay
    // unchanged.
    explicit Parser(const std::string& text)
        : m_at(text.data()), m_end(text.data() + text.size()) {}

    std::size_t LineNumber() const { return m_line; }

    // The next line's text, without its line end; false at the end.
    bool NextLine(std::string* line) {
        if (m_at == m_end) {
            return false;
        }
        const char* start = m_at;
        while (m_at < m_end && *m_at != '\n') {
            ++m_at;
        }
        line->assign(start, m_at);
        if (!line->empty() && line->back() == '\r') {
            line->pop_back();
        }
        // Stepping over the line end here means a final newline yields no extra empty line, while
        // a last line without one is still returned.
        if (m_at < m_end) {
            ++m_at;
        }
        ++m_line;
        return true;
    }

private:
    const char* m_at;
    const char* m_end;
    std::size_t m_line = 0;
};

bool ParseHex(const std::string& text, std::size_t* at, std::uint32_t* value, std::size_t* digits) {
    std::size_t start = *at;
    std::uint32_t number = 0;
    // Stopping at eight digits keeps the value within 32 bits; a ninth hex digit then makes the
    // return below false instead of being dropped silently.
    while (*at < text.size() && IsHexDigit(text[*at]) && *at - start < 8) {
        number = (number << 4) | HexValue(text[*at]);
        ++*at;
    }
    *digits = *at - start;
    *value = number;
    return *digits > 0 && (*at == text.size() || !IsHexDigit(text[*at]));
}

// "CODE UNICODE", then optionally " >", " <" or " *N".
bool ParseLine(const std::string& text, Line* line) {
    std::size_t at = 0;
    std::size_t digits = 0;
    if (!ParseHex(text, &at, &line->code, &digits) || (digits != 2 && digits != 4 && digits != 8)) {
        return false;
    }
    line->length = static_cast<std::uint8_t>(digits / 2);
    if (at >= text.size() || text[at++] != ' ') {
        return false;
    }
    if (!ParseHex(text, &at, &line->unicode, &digits) || digits < 4 || digits > 6) {
        return false;
    }
    if (at == text.size()) {
        return true;
    }
    if (text[at++] != ' ' || at == text.size()) {
        return false;
    }
    const char flag = text[at++];
    if (flag == '<' || flag == '>') {
        line->direction = flag;
        return at == text.size();
    }
    if (flag != '*' || at == text.size()) {
        return false;
    }
    std::uint64_t run = 0;
    for (; at < text.size(); ++at) {
        // The limit is tested before multiplying, so run never exceeds 0x10FFFF * 10 + 9 and the
        // cast to 32 bits below loses nothing.
        if (text[at] < '0' || text[at] > '9' || run > kLastScalar) {
            return false;
        }
        run = run * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    line->run = static_cast<std::uint32_t>(run);
    // "*0" and "*1" are refused; a single character is written without a count.
    return run >= 2;
}

bool InRange(unsigned byte, unsigned first, unsigned last) {
    return byte >= first && byte <= last;
}

// Whether the code is one the encoding's shape allows; for a four-byte code
// also its index.
bool ValidCode(const Line& line, const CodeSpace& space, std::uint32_t* index) {
    const std::uint32_t c = line.code;
    switch (line.length) {
    case 1:
        return c >= 0x80;
    case 2:
        return InRange(c >> 8, 0x81, 0xFE) && space.isTrail(c & 0xFF);
    default:
        if (!space.fourByte || !InRange(c >> 24, 0x81, 0xFE) ||
            !InRange((c >> 16) & 0xFF, 0x30, 0x39) || !InRange((c >> 8) & 0xFF, 0x81, 0xFE) ||
            !InRange(c & 0xFF, 0x30, 0x39)) {
            return false;
        }
        *index = Gb18030FourByteIndex(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        return true;
    }
}

// Turns a linear index back into its four bytes, whose ranges hold 126, 10, 126 and 10 values from
// first to last. Index 10 gives 0x81308230, and index 12600 (10 * 126 * 10) carries into the first
// byte and gives 0x82308130. It has to undo Gb18030FourByteIndex exactly, since Load stores codes
// as indexes and rebuilds them here.
std::uint32_t FourByteCode(std::uint32_t index) {
    const std::uint32_t b4 = 0x30 + index % 10;
    index /= 10;
    const std::uint32_t b3 = 0x81 + index % 126;
    index /= 126;
    const std::uint32_t b2 = 0x30 + index % 10;
    const std::uint32_t b1 = 0x81 + index / 10;
    return (b1 << 24) | (b2 << 16) | (b3 << 8) | b4;
}

const CMultiByteTables::Run* FindRun(const std::vector<CMultiByteTables::Run>& runs,
                                     std::uint32_t value) {
    // Finds the first run that starts after value, so only the run before it can hold value. This
    // needs runs sorted by first and free of overlaps. With a run of first 100 and count 10, 109
    // is found and 110 is not.
    auto after = std::upper_bound(
        runs.begin(), runs.end(), value,
        [](std::uint32_t v, const CMultiByteTables::Run& run) { return v < run.first; });
    if (after == runs.begin()) {
        return nullptr;
    }
    const CMultiByteTables::Run& run = *(after - 1);
    return value - run.first < run.count ? &run : nullptr;
}

// Two runs sorted by first that share a value.
bool Overlapping(const std::vector<CMultiByteTables::Run>& runs) {
    for (std::size_t k = 1; k < runs.size(); ++k) {
        // Sorting makes the difference non-negative, and comparing neighbours is enough: if each
        // run starts at or after the end of the one before, no two can meet. After first 10, count
        // 5, a run at 14 overlaps (4 < 5) and one at 15 does not.
        if (runs[k].first - runs[k - 1].first < runs[k - 1].count) {
            return true;
        }
    }
    return false;
}

} // namespace

// The digits 0x30 to 0x39 are outside both ranges, which lets the second byte of a four-byte
// GB18030 code be told from the trail of a pair.
bool IsGbkTrail(unsigned byte) {
    return InRange(byte, 0x40, 0x7E) || InRange(byte, 0x80, 0xFE);
}

bool IsBig5Trail(unsigned byte) {
    return InRange(byte, 0x40, 0x7E) || InRange(byte, 0xA1, 0xFE);
}

// Gives 0 when no code exists, and also for characters below 0x10000, which Load keeps in bmp
// instead.
std::uint32_t CMultiByteTables::SupplementaryCode(char32_t c) const {
    const Run* run = FindRun(toCode, c);
    if (run == nullptr) {
        return 0;
    }
    const std::uint32_t offset = c - run->first;
    // Successive four-byte codes are not successive numbers, so the offset is added to the index
    // before the bytes are built. Other lengths always have a run of one, hence offset 0.
    return run->length == 4 ? FourByteCode(run->target + offset) : run->target + offset;
}

// Covers indexes from kGb18030BmpFourByteCodes up; lower ones live in fourByte and come back as
// malformed here.
std::uint32_t CMultiByteTables::FourByteCharacter(std::uint32_t index) const {
    const Run* run = FindRun(toUnicode, index);
    return run == nullptr ? CodeMark::kMalformed : run->target + (index - run->first);
}

std::int32_t CMultiByteTables::Load(const char* folder, const char* fileName,
                                    const CodeSpace& space, std::string* error) {
    // No separator is added, so folder must end with its own.
    const std::string path = std::string(folder) + fileName;
    auto refuse = [&](const std::string& fault) {
        WriteLog("Damaged conversion table %s: %s\n", path.c_str(), fault.c_str());
        if (error != nullptr) {
            *error = path + ": " + fault;
        }
        pairs.clear();
        fourByte.clear();
        bmp.clear();
        toCode.clear();
        toUnicode.clear();
        return -2;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Saved before WriteLog runs, since a library call in between may change errno.
        const int openError = errno;
        WriteLog("Can't open the configure file: %s \n", path.c_str());
        if (error != nullptr) {
            *error = path + ": cannot open the table (" + std::strerror(openError) + ")";
        }
        return -2;
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (file.bad()) {
        return refuse("cannot read the table");
    }
    Parser parser(text);
    std::string lineText;
    if (!parser.NextLine(&lineText) || lineText.empty()) {
        return refuse("the table is empty");
    }
    std::uint64_t declared = 0;
    for (char c : lineText) {
        if (c < '0' || c > '9' || declared > 1000000) {
            return refuse("no entry count on line 1");
        }
        declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
    }

    for (std::uint32_t b = 0x80; b <= 0xFF; ++b) {
        single[b - 0x80] = InRange(b, 0x81, 0xFE) ? CodeMark::kLead : CodeMark::kMalformed;
    }
    // One row of 256 slots for each lead byte 0x81 to 0xFE, so the pair 0xB0A1 sits at (0x2F << 8)
    // | 0xA1.
    pairs.assign(126 * 256, CodeMark::kMalformed);
    if (space.fourByte) {
        for (std::uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
            for (std::uint32_t trail = 0x30; trail <= 0x39; ++trail) {
                pairs[((lead - 0x81) << 8) | trail] = CodeMark::kFourByte;
            }
        }
    }
    fourByte.assign(space.fourByte ? kGb18030BmpFourByteCodes : 0, CodeMark::kMalformed);
    // Zero can stand for "no code" because ValidCode accepts no code below 0x80.
    bmp.assign(0x10000, 0);
    toCode.clear();
    toUnicode.clear();

    std::uint64_t entries = 0;
    std::vector<bool> decoded(space.fourByte ? kGb18030BmpFourByteCodes : 0, false);
    while (parser.NextLine(&lineText)) {
        if (lineText.empty() && parser.LineNumber() > declared + 1) {
            continue; // blank lines after the last entry
        }
        Line line;
        std::uint32_t index = 0;
        const std::string where = " on line " + std::to_string(parser.LineNumber());
        if (!ParseLine(lineText, &line)) {
            return refuse("text that is not an entry" + where);
        }
        if (!ValidCode(line, space, &index)) {
            return refuse("a code this encoding does not have" + where);
        }
        // The whole run must stay in range, not just its start: D7FF with a run of 2 would reach
        // the surrogates and is refused.
        if (line.unicode < 0x80 || line.unicode > kLastScalar ||
            (line.unicode >= 0xD800 && line.unicode <= 0xDFFF) ||
            line.unicode + line.run - 1 > kLastScalar ||
            (line.unicode < 0xD800 && line.unicode + line.run - 1 >= 0xD800)) {
            return refuse("a character that is not a Unicode scalar value above ASCII" + where);
        }
        // 126 * 12600 is the number of four-byte indexes, so a run cannot go past the last code.
        if (line.run > 1 && (line.length != 4 || index + line.run > 126 * 12600)) {
            return refuse("a run that is not of four-byte codes" + where);
        }
        ++entries;
        if (line.direction != '<') {
            for (std::uint32_t k = 0; k < line.run; ++k) {
                std::uint32_t* slot = nullptr;
                if (line.length == 1) {
                    slot = &single[line.code - 0x80];
                    if (*slot == CodeMark::kLead) {
                        *slot = CodeMark::kMalformed; // now taken by this line
                    }
                } else if (line.length == 2) {
                    slot = &pairs[(((line.code >> 8) - 0x81) << 8) | (line.code & 0xFF)];
                    // A mark gives way to this entry, while a character already there stays and
                    // trips the duplicate check below.
                    if (*slot > kLastScalar) {
                        *slot = CodeMark::kMalformed;
                    }
                } else if (index + k < kGb18030BmpFourByteCodes) {
                    if (decoded[index + k]) {
                        return refuse("a code given twice" + where);
                    }
                    decoded[index + k] = true;
                    slot = &fourByte[index + k];
                    *slot = CodeMark::kMalformed;
                } else {
                    // From here on the rest of the run is one record. If the first 2 codes of a
                    // run of 5 fit in fourByte, this stores the other 3, starting at index + 2.
                    toUnicode.push_back({index + k, line.run - k, line.unicode + k, 4});
                    break;
                }
                if (*slot != CodeMark::kMalformed) {
                    return refuse("a code given twice" + where);
                }
                *slot = line.unicode + k;
            }
        }
        if (line.direction != '>') {
            for (std::uint32_t k = 0; k < line.run; ++k) {
                const std::uint32_t c = line.unicode + k;
                if (c >= 0x10000) {
                    toCode.push_back(
                        {c, line.run - k, line.length == 4 ? index + k : line.code, line.length});
                    break;
                }
                // A character may have several codes only if all but one of their lines are marked
                // '>', which skips this block.
                if (bmp[c] != 0) {
                    return refuse("a character given twice" + where);
                }
                bmp[c] = line.length == 4 ? FourByteCode(index + k) : line.code;
            }
        }
    }
    if (entries != declared) {
        return refuse("declares " + std::to_string(declared) + " entries but holds " +
                      std::to_string(entries));
    }
    // A lead byte that a single-byte line took cannot start a pair too.
    for (std::uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
        // Checked after the whole table is read, because the single-byte line and the pair may
        // come in either order. Four-byte marks in the row are above kLastScalar and do not count.
        if (single[lead - 0x80] != CodeMark::kLead) {
            for (std::uint32_t trail = 0; trail <= 0xFF; ++trail) {
                if (pairs[((lead - 0x81) << 8) | trail] <= kLastScalar) {
                    return refuse("a byte that is both a character and a lead byte");
                }
            }
        }
    }
    auto byFirst = [](const Run& a, const Run& b) { return a.first < b.first; };
    std::sort(toCode.begin(), toCode.end(), byFirst);
    std::sort(toUnicode.begin(), toUnicode.end(), byFirst);
    // Run records were appended without the slot checks above, so their duplicates show up only
    // here, once sorted.
    if (Overlapping(toCode)) {
        return refuse("a character given twice");
    }
    if (Overlapping(toUnicode)) {
        return refuse("a code given twice");
    }
    WriteLog("  ** %d conversion table items loaded from file : %s.\n", static_cast<int>(entries),
             path.c_str());
    return 0;
}

} // namespace morvane
