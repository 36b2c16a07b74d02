// The shipped text form tables and converters against the opencc command
// (Debian's opencc, the configurations s2tw.json and tw2s.json) on real
// text, and the rules the tables' data keep.
#include "engine/ConverterFactory.h"
#include "tests/textforms/TextFormHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

using namespace morvane;

namespace {

// Reads little-endian units whatever the byte order of the machine: 2D 4E 00 00 becomes 0x4E2D.
// Bytes at the end that do not fill a unit are dropped by the division.
std::vector<std::uint32_t> Units(const Bytes& utf32) {
    std::vector<std::uint32_t> units(utf32.size() / 4);
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = utf32[4 * i] | (std::uint32_t{utf32[4 * i + 1]} << 8) |
                   (std::uint32_t{utf32[4 * i + 2]} << 16) | (std::uint32_t{utf32[4 * i + 3]} << 24);
    }
    return units;
}

// The Unicode blocks of Han characters, compatibility ideographs included. Punctuation such as
// U+3002 lies outside, so the comparison with OpenCC does not count it.
bool IsHan(std::uint32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}

// The fourth byte can be 0 because code points end at 0x10FFFF, which fits in three bytes.
std::string Character(std::uint32_t c) {
    Bytes unit = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                  static_cast<unsigned char>(c >> 16), 0};
    return Utf8(unit);
}

// The character's CP950 bytes (glibc), empty when CP950 lacks it.
std::string Cp950(const std::string& character) {
    // Kept for the whole run of the program, since the tests ask for the same characters again and
    // again. A character that CP950 lacks is remembered too, as an empty string, and is not tried
    // a second time.
    static std::map<std::string, std::string> known;
    const auto found = known.find(character);
    if (found != known.end()) {
        return found->second;
    }
    Bytes out;
    std::string code;
    if (IconvConvert("UTF-8", "CP950", ToBytes(character), &out)) {
        code.assign(out.begin(), out.end());
    }
    known[character] = code;
    return code;
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines. The table test
// relies on this when it compares line counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Empty fields are kept, so a line with two tabs gives three fields, and an empty line gives one
// empty field. The data rules count fields by this.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

struct RealText {
    const char* config;
    std::int32_t type;
    const char* file;
};
const RealText kRealTexts[] = {
    {"s2tw.json", ConverterType::kToTraditional, "maint-guide.zh-cn.txt"},
    {"tw2s.json", ConverterType::kToSimplified, "maint-guide.zh-tw.txt"},
};

TEST(ShippedTextForms, GiveWhatOpenccGivesOnRealText) {
    for (const RealText& text : kRealTexts) {
        const std::string input = ReadText(std::string(kTextData) + text.file);
        const auto converter = Load(text.type);
        ASSERT_NE(converter, nullptr);
        const std::string ours = Utf8(ConvertWhole(*converter, Utf32(input)).output);
        const std::string theirs = OpenCC(text.config, input);
        // The sizes must be equal before the contents are compared: std::mismatch below walks
        // through theirs for the length of ours and would run past a shorter one.
        ASSERT_EQ(ours.size(), theirs.size()) << text.config;
        EXPECT_TRUE(ours == theirs) << text.config << ": first difference at byte "
                                    << std::mismatch(ours.begin(), ours.end(), theirs.begin())
                                               .first -
                                           ours.begin();
    }
}

TEST(ShippedTextForms, GbToBig5GivesWhatOpenccGivesWhereBig5HoldsTheCharacter) {
    // The text as GBK holds it, so that OpenCC reads what the converter reads.
    const std::string gbk = Gbk(ReadText(std::string(kTextData) + "maint-guide.zh-cn.txt"));
    Bytes decoded;
    ASSERT_TRUE(IcuConvert("GBK", "UTF-8", ToBytes(gbk), &decoded));
    // Both results become UTF-32 units, so that the same index means the same character in each.
    // That holds only while every character gives exactly one, which the size check below makes
    // sure of.
    const auto theirs = Units(Utf32(OpenCC("s2tw.json", std::string(decoded.begin(), decoded.end()))));
    const auto converter = Load(ConverterType::kGbkToBig5Phrases);
    ASSERT_NE(converter, nullptr);
    const auto ours = Units(Utf32(Big5ToUtf8(ConvertWhole(*converter, ToBytes(gbk)).output)));
    ASSERT_EQ(ours.size(), theirs.size());
    std::size_t counted = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Where CP950 lacks OpenCC's character the converter cannot give the same one, so such
        // places are left out, as is all that is not Han.
        if (!IsHan(theirs[i]) || Cp950(Character(theirs[i])).empty()) {
            continue;
        }
        ++counted;
        EXPECT_EQ(Character(ours[i]), Character(theirs[i])) << "at character " << i;
    }
    // Without a lower bound the test would pass with nothing compared, for example if the filter
    // above skipped every character.
    EXPECT_GT(counted, 25000U);
}

// Random pieces through the stream driver with small chunks: a phrase is
// never cut, whatever the boundaries.
TEST(ShippedTextForms, ChunkingChangesNothing) {
    struct Case {
        std::int32_t type;
        Bytes input;
    };
    const std::string simplified = ReadText(std::string(kTextData) + "maint-guide.zh-cn.txt");
    const std::string traditional = ReadText(std::string(kTextData) + "maint-guide.zh-tw.txt");
    const Case cases[] = {
        {ConverterType::kToTraditional, Utf32(simplified.substr(0, 60000))},
        {ConverterType::kToSimplified, Utf32(traditional.substr(0, 60000))},
        {ConverterType::kGbkToBig5Phrases, ToBytes(Gbk(simplified.substr(0, 90000)))},
    };
    // The fixed seed gives the same pieces and chunk sizes on each run, so a failure can be
    // repeated. Adding or removing a call of random() changes all the sizes drawn after it.
    std::mt19937 random(42);
    for (const Case& c : cases) {
        const auto converter = Load(c.type);
        ASSERT_NE(converter, nullptr);
        // The result of one final step is the reference for all rounds of this case.
        const Bytes whole = ConvertWhole(*converter, c.input).output;
        for (int round = 0; round < 6; ++round) {
            std::vector<std::size_t> pieces;
            for (int i = 0; i < 50; ++i) {
                // Even rounds draw sizes from 1 to 7 bytes, which often end inside a 4-byte unit
                // or a 2-byte GBK code. Odd rounds draw from 1 to 3000. After the 50 sizes the
                // last one repeats until the input ends.
                pieces.push_back(1 + random() % (round % 2 == 0 ? 7 : 3000));
            }
            // From 64 to 5063 bytes, drawn apart from the piece sizes, so that the cuts made by
            // the feeding and those made by the driver fall in different places.
            const std::size_t chunk = 64 + random() % 5000;
            const Bytes streamed = Stream({StreamStage{converter.get(), {}, nullptr}}, c.input, pieces, chunk);
            // A differing size ends the test before the bytes are compared, and the message
            // carries the type and chunk needed to find the round.
            ASSERT_EQ(streamed.size(), whole.size()) << c.type << " chunk " << chunk;
            EXPECT_TRUE(streamed == whole) << c.type << " chunk " << chunk;
        }
    }
}

struct Word {
    std::string simplified;
    std::string traditional;
};

// Reads the simplified form and the traditional form of each word from a line with one tab between
// them. Empty lines and lines that start with '#' are skipped.
std::vector<Word> WordList() {
    std::vector<Word> words;
    for (const std::string& line :
         Lines(ReadText(std::string(VARNISK_TEST_WORDS_DIR) + "ambiguous_words.txt"))) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto fields = Split(line);
        EXPECT_EQ(fields.size(), 2U) << line;
        words.push_back({fields[0], fields[1]});
    }
    return words;
}

TEST(ShippedTextForms, EveryWordOfTheListBothWaysAloneAndInASentence) {
    const auto words = WordList();
    // Guards against a list that was cut short, with which the loop below would check little or
    // nothing.
    ASSERT_GE(words.size(), 100U);
    const auto traditional = Load(ConverterType::kToTraditional);
    const auto simplified = Load(ConverterType::kToSimplified);
    const auto big5 = Load(ConverterType::kGbkToBig5Phrases);
    ASSERT_TRUE(traditional && simplified && big5);
    std::string allSimplified;
    std::string allTraditional;
    std::string allBig5;
    for (const Word& word : words) {
        EXPECT_EQ(Utf8(ConvertWhole(*traditional, Utf32(word.simplified)).output), word.traditional);
        EXPECT_EQ(Utf8(ConvertWhole(*simplified, Utf32(word.traditional)).output), word.simplified);
        std::string code;
        // The expected Big5 text is built from the traditional form one character at a time, so it
        // does not depend on the converter under test. A character that CP950 lacks would add
        // nothing to it.
        for (const auto c : Units(Utf32(word.traditional))) {
            code += Cp950(Character(c));
        }
        const Bytes out = ConvertWhole(*big5, ToBytes(Gbk(word.simplified))).output;
        EXPECT_EQ(ToHex(out), ToHex(ToBytes(code))) << word.simplified;
        // The brackets and the comma separate each word from the next, so the words keep their
        // boundaries in the long text. They are also expected to come through unchanged in both
        // directions.
        allSimplified += "「" + word.simplified + "」，";
        allTraditional += "「" + word.traditional + "」，";
        allBig5 += Cp950("「") + code + Cp950("」") + Cp950("，");
    }
    EXPECT_EQ(Utf8(ConvertWhole(*traditional, Utf32(allSimplified)).output), allTraditional);
    EXPECT_EQ(Utf8(ConvertWhole(*simplified, Utf32(allTraditional)).output), allSimplified);
    EXPECT_EQ(ToHex(ConvertWhole(*big5, ToBytes(Gbk(allSimplified))).output),
              ToHex(ToBytes(allBig5)));
}

// Each line's value is what the opencc command makes of its key alone.
TEST(ShippedTextFormTables, EveryKeyAloneGivesItsValueInOpencc) {
    for (const auto& [table, config] : {std::pair{"s2tw.txt", "s2tw.json"},
                                         std::pair{"tw2s.txt", "tw2s.json"}}) {
        std::string keys;
        std::vector<std::string> values;
        for (const std::string& line : Lines(ReadText(std::string(kSourceConf) + table))) {
            const auto fields = Split(line);
            // The whole table goes through one run of the command, with a newline after each key
            // so that it stands alone. The order of the lines then ties each result to its value.
            keys += fields[0] + "\n";
            values.push_back(fields[1]);
        }
        const auto converted = Lines(OpenCC(config, keys));
        // A line too many or too few would shift all the following comparisons, so the test stops
        // here for this table.
        ASSERT_EQ(converted.size(), values.size()) << table;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The counter goes up only for a line that differs, and the first nine are reported
            // one by one. With 12 differences there are nine messages, and the check after the
            // loop gives the total of 12.
            if (converted[i] != values[i] && ++differ < 10) {
                ADD_FAILURE() << table << " line " << i + 1 << ": " << values[i] << ", OpenCC "
                              << converted[i];
            }
        }
        EXPECT_EQ(differ, 0U) << table;
    }
}

TEST(ShippedTextFormTables, DataRules) {
    // The converter that works code by code serves as the second source for the single characters
    // of s2tw.txt.
    const auto perCode = Load(ConverterType::kGbkToBig5);
    ASSERT_NE(perCode, nullptr);
    for (const char* table : {"s2tw.txt", "tw2s.txt"}) {
        // Only s2tw.txt has a third field, with the Big5 codes of its phrases, so the checks on
        // codes are made for that table alone.
        const bool big5Field = std::string(table) == "s2tw.txt";
        for (const std::string& line : Lines(ReadText(std::string(kSourceConf) + table))) {
            const auto fields = Split(line);
            const auto key = Units(Utf32(fields[0]));
            const auto value = Units(Utf32(fields[1]));
            // OpenCC's dictionaries give a character for a character.
            EXPECT_EQ(key.size(), value.size()) << line;
            if (key.size() == 1) {
                EXPECT_NE(key, value) << table << ": a character that gives itself needs no line";
                EXPECT_EQ(fields.size(), 2U) << line;
                // A character alone: the per-code table of GB-->BIG5 agrees.
                const std::string gbk = Gbk(fields[0]);
                const std::string code = Cp950(fields[1]);
                // A size of 2 means that GBK holds the character, as one it lacks comes back as
                // the single byte '?'. Without a CP950 code for the value there is nothing to
                // compare.
                if (big5Field && gbk.size() == 2 && gbk != "\x1A" && !code.empty()) {
                    EXPECT_EQ(ToHex(ConvertWhole(*perCode, ToBytes(gbk)).output),
                              ToHex(ToBytes(code)))
                        << line;
                }
                continue;
            }
            ASSERT_EQ(fields.size(), big5Field ? 3U : 2U) << line;
            if (!big5Field) {
                continue;
            }
            // Where CP950 holds the value's character, the field gives its code.
            ASSERT_EQ(fields[2].size(), 4 * value.size()) << line;
            // The third field has four hex digits per character, so character i starts at 4 * i.
            // Digits that stand for a character CP950 lacks are not checked here.
            for (std::size_t i = 0; i < value.size(); ++i) {
                const std::string code = Cp950(Character(value[i]));
                if (!code.empty()) {
                    // ToHex puts one separator between the two bytes, and erase takes it out to
                    // match the table's form: for "中" the text "A4 A4" becomes "A4A4".
                    EXPECT_EQ(fields[2].substr(4 * i, 4), ToHex(ToBytes(code)).erase(2, 1))
                        << line;
                }
            }
        }
    }
}

} // namespace
