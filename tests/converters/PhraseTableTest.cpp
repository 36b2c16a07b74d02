/*
 * Exercises a phrase table that is loaded from a GBK text file and replaces Chinese characters in
 * a byte string with their readings. The tests write table text into a scratch folder, load it
 * through the fixture and compare the resulting bytes, the entry index or the load error. Fixed
 * cases pin down single rules: which line wins, how words split into fields, where output stops.
 * The last test sends random tables and texts through both the real table and ReferenceTranslate,
 * a plain second implementation, so a change to the translation rules has to be made in both.
 */
#include "converters/PhraseTable.h"
#include "support/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

using namespace morvane;

namespace {

// The test sources are UTF-8; tables and inputs are GBK.
std::string Gbk(const std::string& utf8) {
    // An empty text needs no conversion and comes back unchanged, so cases with an empty table or
    // input never reach the converter.
    if (utf8.empty()) {
        return utf8;
    }
    Bytes gbk;
    EXPECT_TRUE(IcuConvert("UTF-8", "GBK", ToBytes(utf8), &gbk)) << utf8;
    return std::string(gbk.begin(), gbk.end());
}

class PhraseTableTest : public ::testing::Test {
protected:
    // A table file of the given GBK text, loaded.
    std::unique_ptr<CPhraseTable> Table(const std::string& text) {
        // The counter gives every table of a test its own file, so loading a second table does not
        // overwrite the first one's text.
        const auto path = m_scratch.Write("table" + std::to_string(m_files++) + ".txt", text);
        return std::make_unique<CPhraseTable>(path.c_str());
    }

    // Runs one translation and returns exactly the bytes reported as written. The size passed on
    // includes room for the NUL, as the size cases below show.
    static std::string Translate(CPhraseTable& table, const std::string& input,
                                 std::int32_t size = 4096) {
        // The 0xEE fill makes the check below meaningful: a zero at the end of the text can only
        // be there because the call wrote it. The one extra byte keeps that check within the
        // buffer even if the returned length equals size.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(size) + 1, 0xEE);
        const std::int32_t written =
            table.Translate(reinterpret_cast<const unsigned char*>(input.data()),
                            static_cast<std::int32_t>(input.size()), buffer.data(), size);
        EXPECT_EQ(buffer[static_cast<std::size_t>(written)], 0) << "NUL after the text";
        return std::string(buffer.begin(), buffer.begin() + written);
    }

    ScratchFolder m_scratch;
    CLogFile m_log{"./log/Morvane.log"};
    // Built from m_log's sink, so it has to stay declared after m_log; members are constructed in
    // this order and destroyed in reverse.
    CLogRoute m_route{m_log.Sink()};
    int m_files = 0;
};

struct TranslateCase {
    // Becomes part of the test name, so it must be unique in the list and made of letters, digits
    // or underscores only.
    const char* name;
    std::string table; // UTF-8, converted to GBK
    std::string input; // UTF-8, converted to GBK
    // Also UTF-8 and converted to GBK, so the comparison is byte for byte in GBK.
    std::string expected;
};

class TranslateRules : public PhraseTableTest,
                       public ::testing::WithParamInterface<TranslateCase> {};

TEST_P(TranslateRules, Translates) {
    const TranslateCase& c = GetParam();
    const auto table = Table(Gbk(c.table));
    EXPECT_EQ(Translate(*table, Gbk(c.input)), Gbk(c.expected));
}

// The first character has two lines on purpose: zhong1 must be chosen and zhong4 ignored. The text
// ends in a line feed so that cases can append further lines to it.
const std::string kChars = "中\tzhong1\n中\tzhong4\n国\tguo2\n人\tren2\n民\tmin2\n";

// For a word, the value is split at single spaces and the n-th field belongs to the n-th
// character. With the value "Z" for three characters, the second and third have no field and give
// nothing. With "Z  R" the second field exists but is empty, so the result is "ZR". A field equal
// to its own character passes the choice on to the next line of the same word, for that character
// only: the first character takes zhong4 from the second line while the second keeps guo2 from the
// first.
INSTANTIATE_TEST_SUITE_P(
    Segments, TranslateRules,
    ::testing::Values(
        TranslateCase{"FirstLineWinsAndUnitsJoinWithoutSeparator", kChars, "中国", "zhong1guo2"},
        // A text without any reading is kept as it stands, like every unit
        // without one: giving nothing would lose the whole text.
        TranslateCase{"AsciiOnlyIsCopied", kChars, "abc\r\n", "abc\r\n"},
        TranslateCase{"CharactersWithoutEntryAreCopied", kChars, "好，", "好，"},
        TranslateCase{"NothingGivesNothing", kChars, "", ""},
        TranslateCase{"AsciiAndLineEndsAreCopied", kChars, "a中\r\n", "azhong1\r\n"},
        TranslateCase{"UnknownCharacterIsCopied", kChars, "中，", "zhong1，"},
        TranslateCase{"WordBeatsItsCharacters", "银行\tyin2 hang2\n行\txing2\n", "银行行",
                      "yin2hang2xing2"},
        TranslateCase{"LongestWordWins", kChars + "中国\tzhong1 guo2\n中国人\tZ G R\n", "中国人民",
                      "ZGRmin2"},
        TranslateCase{"WordWithoutItsTwoCharacterBeginningIsFound", "中国人\tZ G R\n", "中国人",
                      "ZGR"},
        TranslateCase{"WordMustLieInsideTheInput", kChars + "中国人\tZ G R\n", "中国",
                      "zhong1guo2"},
        TranslateCase{"WordFollowedByAscii", "中国\tZ G\n", "中国a", "ZGa"},
        TranslateCase{"MissingFieldsMakeCharactersVanish", "中国人\tZ\n", "中国人", "Z"},
        TranslateCase{"DoubleSpaceIsAnEmptyField", "中国人\tZ  R\n", "中国人", "ZR"},
        TranslateCase{"FieldEqualToTheCharacterGivesNoReading",
                      "中国\t中 guo2\n中国\tzhong4 guo2\n", "中国", "zhong4guo2"},
        TranslateCase{"CharacterValueKeepsItsSpaces", "好\t女 子\n", "好", "女 子"},
        TranslateCase{"LinesOfAWordKeepFileOrderAfterSorting",
                      "国\tguo2\n中国\tA B\n一\tyi1\n中国\tC D\n", "中国一", "AByi1"},
        TranslateCase{"CrBeforeLfIsNotPartOfTheValue", "中\tzhong1\r\n国\tguo2\r\n", "中国",
                      "zhong1guo2"},
        TranslateCase{"EmptyKeyNeverMatches", "\tx\n中\tzhong1\n", "a中", "azhong1"},
        TranslateCase{"EmptyLinesAreSkipped", "中\tzhong1\n\n\n国\tguo2\n", "中国", "zhong1guo2"}),
    [](const ::testing::TestParamInfo<TranslateCase>& caseInfo) { return caseInfo.param.name; });

// A lead byte without a trail becomes the GB white square A1 F5 on its own;
// the byte after it is read afresh.
TEST_F(PhraseTableTest, ZeroBytesAreCopiedAndLoneLeadBytesSubstituted) {
    const auto table = Table(Gbk(kChars));
    const std::string zhong = Gbk("中");
    // Inputs with a zero byte are built with an explicit length, because a plain literal would end
    // at the zero; 8 is the six letters of zhong1, the zero and the a. The bytes 0x80 and 0xFF are
    // substituted too, and 0x80 does not swallow the first byte of the character after it.
    struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {zhong + std::string("\0a", 2), std::string("zhong1\0a", 8)},
        {zhong + "\xB0", "zhong1\xA1\xF5"},     // lead byte cut by the end
        {zhong + "\xB0\n", "zhong1\xA1\xF5\n"}, // the LF is no trail
        {"\xB0\n" + zhong, "\xA1\xF5\nzhong1"},
        {"\x81\x7F" + zhong, "\xA1\xF5\x7Fzhong1"}, // 0x7F is no trail
        {"\x80" + zhong + "\xFF", "\xA1\xF5zhong1\xA1\xF5"},
        {"\xAA\xA1" + zhong, "\xAA\xA1zhong1"}, // a user-defined code is copied
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Translate(*table, c.input), c.expected) << ToHex(ToBytes(c.input));
    }
}

TEST_F(PhraseTableTest, OutputEndsBeforeTheFirstUnitThatDoesNotFit) {
    const auto table = Table(Gbk(kChars));
    const std::string input = Gbk("中国");
    // The readings take 6 and 4 bytes, so both need 11 with the NUL. At size 10 the second no
    // longer fits and is left out whole, not cut. At size 6 even the first fails, since it needs
    // 7.
    EXPECT_EQ(Translate(*table, input, 12), "zhong1guo2");
    EXPECT_EQ(Translate(*table, input, 11), "zhong1guo2"); // just room for the NUL
    EXPECT_EQ(Translate(*table, input, 10), "zhong1");
    EXPECT_EQ(Translate(*table, input, 6), "");
    // A single ASCII byte needs two bytes with the NUL, so size 1 holds only the terminator.
    EXPECT_EQ(Translate(*table, Gbk("a") + input, 1), "");
}

TEST_F(PhraseTableTest, LongestLineAndFullCapacityLoad) {
    // The log is read back from this folder at the end of the test, so it is made before the first
    // table is loaded.
    std::filesystem::create_directory(m_scratch.Path() / "log");
    const std::string zhong = Gbk("中");
    const std::string guo = Gbk("国");
    // The key takes 2 bytes and the tab 1, which leaves 252 for the value in a line of exactly
    // 255.
    const std::string fits = zhong + "\t" + std::string(255 - 3, 'a');
    {
        // CR LF does not count towards the 255 bytes.
        const auto table = Table(fits + "\r\n" + guo + "\tguo2\n");
        ASSERT_TRUE(table->Loaded()) << table->LoadError();
        EXPECT_EQ(table->Count(), 2);
        EXPECT_EQ(Translate(*table, zhong + guo), std::string(252, 'a') + "guo2");
    }
    std::string many;
    // The same key on every line shows that duplicates count as separate entries and are not
    // merged.
    for (int i = 0; i < CPhraseTable::kCapacity; ++i) {
        many += zhong + "\tx\n";
    }
    const auto full = Table(many);
    EXPECT_EQ(full->Count(), CPhraseTable::kCapacity);
    // The log file is still open in the fixture here, so the message has to be on disk already.
    const Bytes log = ReadFileBytes(m_scratch.Path() / "log" / "Morvane.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("65536 conversion table items loaded"),
              std::string::npos);
}

// A damaged table would translate with readings missing or wrong and report
// success: it is refused, with the file and the fault, and translates nothing.
TEST_F(PhraseTableTest, DamagedTablesAreRefusedWithTheFileAndTheFault) {
    const std::string zhong = Gbk("中");
    std::string tooMany;
    // Runs one step past the capacity, giving 65537 entries.
    for (int i = 0; i <= CPhraseTable::kCapacity; ++i) {
        tooMany += zhong + "\tx\n";
    }
    // The cut case is recognised by its last line lacking a line feed. The line that is too long
    // has 2 + 1 + 253 = 256 bytes, one more than allowed.
    const struct {
        const char* name;
        std::string text;
        std::string fault;
    } cases[] = {
        {"empty", "", "the table is empty"},
        {"only empty lines", "\n\r\n\n", "the table is empty"},
        {"cut short", zhong + "\tzhong1\n" + Gbk("国") + "\tgu", "cut short in line 2"},
        {"line without a tab", zhong + "\tzhong1\nno tab here\n",
         "text that is not an entry on line 2"},
        {"line too long", zhong + "\t" + std::string(253, 'b') + "\n",
         "text that is not an entry on line 1"},
        {"more entries than the table holds", tooMany, "more than 65536 entries"},
    };
    for (const auto& c : cases) {
        const auto path = m_scratch.Write("damaged.txt", c.text);
        const CPhraseTable table(path.c_str());
        EXPECT_FALSE(table.Loaded()) << c.name;
        EXPECT_EQ(table.LoadError(), path.string() + ": " + c.fault) << c.name;
        // The cut table has a good first line and the oversized one has 65536 good entries, yet
        // none of them may remain after a refusal.
        EXPECT_EQ(table.Count(), 0) << c.name;
    }
    const CPhraseTable missing("missing/pinyintable.txt");
    EXPECT_EQ(missing.LoadError(),
              "missing/pinyintable.txt: cannot open the table (No such file or directory)");
}

TEST_F(PhraseTableTest, FindPrefixGivesTheFirstMatchingEntry) {
    const auto table = Table(Gbk("中国人\tc\n中\ta\n国\tg\n中\tb\n中国\td\n"));
    // Sorted by GBK bytes: 国 g, 中 a, 中 b, 中国 d, 中国人 c.
    struct {
        std::string prefix;
        std::int32_t index;
    } cases[] = {{Gbk("中"), 1},        {Gbk("中国"), 3}, {Gbk("中国人"), 4}, {Gbk("国"), 0},
                 {Gbk("中国人民"), -1}, {Gbk("民"), -1},  {"\xD6", 1},        {"a", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(table->FindPrefix(c.prefix.c_str()), c.index) << ToHex(ToBytes(c.prefix));
    }
    // Entries 1 and 2 share a key and keep their file order, so b comes after a.
    EXPECT_STREQ(table->Entry(2).value, "b");
    EXPECT_STREQ(table->Entry(4).value, "c");
}

// The translation rules the slow and obvious way, for differential testing:
// lines in file order, no sorting, no index, no batches.
std::string ReferenceTranslate(const std::vector<std::pair<std::string, std::string>>& lines,
                               const std::string& input) {
    std::string out;

    std::size_t at = 0;
    while (at < input.size()) {
        const auto b = static_cast<unsigned char>(input[at]);
        if (b < 0x80) {
            out += input[at];
            ++at;
            continue;
        }
        if (at + 1 == input.size()) {
            out += input[at++];
            continue;
        }
        std::string word;
        // A word needs at least two characters, so the search is skipped when the next byte is
        // ASCII or the input ends.
        if (at + 2 < input.size() && static_cast<unsigned char>(input[at + 2]) >= 0x80) {
            for (const auto& line : lines) {
                // Keeps the longest matching key. A key reaching past the end of the input cannot
                // match, because compare then sees a shorter piece.
                if (line.first.size() >= 4 && line.first.size() > word.size() &&
                    input.compare(at, line.first.size(), line.first) == 0) {
                    word = line.first;
                }
            }
        }
        if (!word.empty()) {
            for (std::size_t v = 0; v < word.size() / 2; ++v) {
                const std::string self = word.substr(2 * v, 2);
                // Stays the character itself if every line of the word has that character in this
                // field.
                std::string chosen = self;
                for (const auto& line : lines) {
                    if (line.first != word) {
                        continue;
                    }
                    std::string field;
                    std::size_t index = 0;
                    bool found = false;
                    std::size_t start = 0;
                    // Walks to field v by stepping over one space at a time. For "Z  R" and v = 1,
                    // start becomes 2, the next space is also at 2, and the field is found but
                    // empty.
                    for (; index <= v; ++index) {
                        const std::size_t space = line.second.find(' ', start);
                        if (index == v) {
                            field = line.second.substr(start, space == std::string::npos
                                                                  ? std::string::npos
                                                                  : space - start);
                            found = true;
                        } else if (space == std::string::npos) {
                            break;
                        } else {
                            start = space + 1;
                        }
                    }
                    if (found && field != self) {
                        chosen = field;

                        break;
                    }
                    // A line with too few fields ends the search: the character vanishes, even if
                    // a later line of the same word has a reading for it.
                    if (!found) {
                        chosen.clear();

                        break;
                    }
                }
                out += chosen;
            }
            at += word.size();
            continue;
        }
        const std::string self = input.substr(at, 2);
        std::string chosen = self;
        for (const auto& line : lines) {
            // A single character takes the whole value of its first line, spaces included, without
            // splitting it into fields.
            if (line.first == self) {
                chosen = line.second;

                break;
            }
        }
        out += chosen;
        at += 2;
    }
    return out;
}

// Random tables over a few characters, with words that share beginnings and
// keys on several lines, against texts long enough to span many batches.
TEST_F(PhraseTableTest, AgreesWithTheObviousTranslationOnRandomTexts) {
    // The first five pieces are whole characters and are the only ones used in keys. Texts draw on
    // all eight, so they contain no lone lead byte; those have their own test above.
    const std::vector<std::string> alphabet = {Gbk("中"), Gbk("国"), Gbk("人"), Gbk("民"),
                                               Gbk("好"), "a",       "\n",      "\r"};
    // The fixed seed repeats the same rounds on every run, so a reported round number can be
    // reproduced.
    std::mt19937 random(5);
    auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    for (int round = 0; round < 30; ++round) {
        std::vector<std::pair<std::string, std::string>> lines;
        std::string file;
        const int lineCount = pick(0, 25);
        for (int i = 0; i < lineCount; ++i) {
            std::string key;
            const int chars = pick(1, 4);
            for (int c = 0; c < chars; ++c) {
                key += alphabet[static_cast<std::size_t>(pick(0, 4))];
            }
            std::string value;
            // A word may get no fields at all or one more than it has characters, which covers
            // vanishing characters and surplus fields.
            const int fields = pick(chars == 1 ? 1 : 0, chars + 1);
            for (int f = 0; f < fields; ++f) {
                if (f > 0) {
                    value += ' ';
                }
                // About one field in six is the key's first character. As the first field it
                // triggers the rule that passes on to the next line.
                if (pick(0, 5) == 0) {
                    value.append(key, 0, 2);
                } else {
                    value += 'r';
                    value += std::to_string(pick(0, 99));
                }
            }
            // The reference gets the lines in the order they have in the file, since the first
            // line of a key takes precedence.
            lines.emplace_back(key, value);
            file += key + "\t" + value + "\n";
        }
        std::string input;
        const int length = pick(0, 20000);
        for (int i = 0; i < length; ++i) {
            input += alphabet[static_cast<std::size_t>(pick(0, 7))];
        }
        const auto table = Table(file);
        // The buffer is never the limit here: 20000 units of at most 7 bytes each, as in "r99
        // r99", make 140000 bytes, well below 1 << 20.
        ASSERT_EQ(Translate(*table, input, 1 << 20), ReferenceTranslate(lines, input))
            << "round " << round;
    }
}

} // namespace
