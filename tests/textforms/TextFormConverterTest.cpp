// The text form converters on small tables of our own: the table file's
// rules, the longest match, malformed input, and the streaming contract.
#include "converters/GbkToBig5.h"
#include "converters/GbkToBig5Phrases.h"
#include "converters/TextForm.h"
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "engine/TextForms.h"
#include "tests/textforms/TextFormHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace morvane;

namespace {

// Each test gets its own scratch folder, in which the table text under test is written as
// s2tw.txt. The class is also the base of the conversion tests, so what LoadError writes there is
// the table their converter reads.
class TextFormTableFile : public ::testing::Test {
protected:
    // Ends in a slash, because file names are appended to the folder without a separator, as with
    // kSourceConf.
    std::string Folder() const { return m_scratch.Path().string() + "/"; }
    // The error of loading a table with this text, empty when it loads.
    std::string LoadError(const std::string& text) {
        // The file stays behind after the call and replaces the text of an earlier one.
        // TextFormRules::SetUp depends on this: it loads its converter from the table checked
        // here.
        m_scratch.Write("s2tw.txt", text);
        CTextForm form("s2tw.txt");
        const std::int32_t status = form.Load(Folder().c_str());
        // Ties the two ways of reporting together for each table tried: status 0 must come with an
        // empty text, and a failure must come with some text.
        EXPECT_EQ(status == 0, std::string(form.LoadError()).empty());
        return form.LoadError();
    }

    ScratchFolder m_scratch;
};

TEST_F(TextFormTableFile, DamagedTablesAreRefusedWhole) {
    const std::string longKey(65 * 3, '\0');
    // One character more than a key may have. 头 takes three bytes in UTF-8, so the key is 195
    // bytes long; the limit named in the message counts characters, not bytes.
    std::string sixtyFive;
    for (int i = 0; i < 65; ++i) {
        sixtyFive += "头";
    }
    struct {
        const char* name;
        std::string text;
        // Matched as a part of the message, so a case may leave out the line number, as the BIG5
        // field cases do. The byte cases differ: E7 99 is a three-byte sequence cut after two, C0
        // AF is a two-byte form of "/", and ED A0 80 encodes U+D800. In "unsorted", 头 (U+5934)
        // stands before 发 (U+53D1).
        const char* fault; // empty: loads
    } cases[] = {
        {"good", "发\t發\n头发\t頭髮\tC059BE76\n", ""},
        {"CR LF line ends", "发\t發\r\n头发\t頭髮\r\n", ""},
        {"empty", "", "the table is empty"},
        {"last line without LF", "发\t發\n头\t頭", "cut short on line 2"},
        {"no TAB", "发\t發\n头发 頭髮\n", "not an entry on line 2"},
        {"four fields", "头发\t頭髮\tC059BE76\tx\n", "not an entry on line 1"},
        {"empty key", "\t發\n", "not text on line 1"},
        {"empty value", "发\t\n", "not text on line 1"},
        {"invalid UTF-8", "发\t\xE7\x99\n", "not text on line 1"},
        {"overlong UTF-8", "\xC0\xAF\t/\n", "not text on line 1"},
        {"encoded surrogate", "\xED\xA0\x80\tx\n", "not text on line 1"},
        {"control character", "a\x01\tb\n", "not text on line 1"},
        {"unsorted", "头\t頭\n发\t發\n", "out of order or given twice on line 2"},
        {"key given twice", "发\t發\n发\t髮\n", "out of order or given twice on line 2"},
        {"key too long", sixtyFive + "\tx\n", "longer than 64 characters on line 1"},
        {"odd BIG5 field", "头发\t頭髮\tC059BE7\n", "BIG5 field"},
        {"BIG5 field not hex", "头发\t頭髮\tC059BEXY\n", "BIG5 field"},
        {"empty BIG5 field", "头发\t頭髮\t\n", "BIG5 field"},
    };
    for (const auto& c : cases) {
        const std::string error = LoadError(c.text);
        // A good table must leave no text at all. Searching for the empty string would succeed in
        // any message and prove nothing.
        if (*c.fault == '\0') {
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find("s2tw.txt"), std::string::npos) << c.name;
        }
    }
}

TEST_F(TextFormTableFile, MissingTableNamesTheFile) {
    CTextForm form("s2tw.txt");
    // A file that cannot be opened gives -2 from Load. Step on the same object, which now has no
    // table, gives -1 and must not try to convert.
    EXPECT_EQ(form.Load(Folder().c_str()), -2);
    EXPECT_NE(std::string(form.LoadError()).find("s2tw.txt: cannot open"), std::string::npos);
    ConvertStep step;
    ConvertState state;
    EXPECT_EQ(form.Step(step, state), -1);
}

// The stage on a table of our own: keys of one to three characters, one of
// them beyond the BMP, values longer and shorter than their keys.
class TextFormRules : public TextFormTableFile {
protected:
    // Keys have to stay in ascending order, here 乾, 发, 头, 干, 面, 𠀀 by code point, with a shorter
    // key before the longer ones it begins; a new entry in the wrong place makes the load fail.
    // The ASSERT then ends SetUp, and gtest does not run the test body with a null m_form.
    void SetUp() override {
        ASSERT_EQ(LoadError("乾坤\t乾\n发\t發\n发现\t發現\n头\t頭\n头发\t頭髮\n头发上\t頭髮上\n"
                            "干\t幹\n干净\t乾淨\n面\t麵\n𠀀\tX\n𠀀一\tXYZ\n"),
                  "");
        m_form = Load(ConverterType::kToTraditional, Folder());
    }
    // Takes and gives UTF-8 for readable cases, while the converter itself works on four-byte
    // little-endian units. Tests that need malformed units bypass this and call ConvertWhole with
    // raw bytes.
    std::string Convert(const std::string& text, TextFaults* faults = nullptr) {
        const WholeResult result = ConvertWhole(*m_form, Utf32(text));
        if (faults != nullptr) {
            *faults = result.faults;
        }
        return Utf8(result.output);
    }

    std::unique_ptr<CConverter> m_form;
};

// Matching goes left to right and falls back to a shorter key when a longer one fails. In 头头发发 the
// first 头 has no 发 after it and becomes 頭, the next two characters match 头发 and become 頭髮, and the
// last 发 becomes 發. In 头上 the key 头发上 fails at its second character, so 头 is used and 上, which has
// no entry, is copied.
TEST_F(TextFormRules, LongestKeyAtEachPlace) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"头发", "頭髮"},
        {"头发上", "頭髮上"},
        {"头发上下", "頭髮上下"},
        {"头发现", "頭髮现"}, // 头发 is the longer key: 发现 is not read
        {"头头发发", "頭頭髮發"},
        {"干净的面", "乾淨的麵"},
        {"头上", "頭上"},
        {"abc 头 xyz", "abc 頭 xyz"},
        {"𠀀一二", "XYZ二"},
        {"𠀀二", "X二"},
        {"乾坤大", "乾大"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(c.input), c.expected) << c.input;
    }
}

// A bad unit gives one U+FFFD (FD FF 00 00), and so does an incomplete unit at the end of the
// text. Positions of faults are counted in input bytes, not units: a bad second unit is reported
// at 4.
TEST_F(TextFormRules, UnitsThatAreNoCharacterBecomeReplacementCharacters) {
    const struct {
        const char* name;
        Bytes input;
        Bytes expected;
        std::uint64_t malformed;
        std::uint64_t firstAt;
    } cases[] = {
        {"above U+10FFFF", {0x00, 0x00, 0x11, 0x00, 'a', 0, 0, 0}, {0xFD, 0xFF, 0, 0, 'a', 0, 0, 0},
         1, 0},
        {"surrogate", {'a', 0, 0, 0, 0x00, 0xD8, 0, 0}, {'a', 0, 0, 0, 0xFD, 0xFF, 0, 0}, 1, 4},
        {"cut-off unit", {'a', 0, 0, 0, 'b', 0}, {'a', 0, 0, 0, 0xFD, 0xFF, 0, 0}, 1, 4},
        {"high byte set", {0x34, 0x12, 0, 0x80}, {0xFD, 0xFF, 0, 0}, 1, 0},
        // 头 (U+5934) then a unit that is none: the key ends before it.
        {"inside a key", {0x34, 0x59, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x2D, 0x98, 0, 0, 0xFD, 0xFF, 0, 0}, 1, 4},
    };
    for (const auto& c : cases) {
        const WholeResult result = ConvertWhole(*m_form, c.input);
        EXPECT_EQ(ToHex(result.output), ToHex(c.expected)) << c.name;
        EXPECT_EQ(result.faults.malformed, c.malformed) << c.name;
        EXPECT_EQ(result.faults.firstMalformedAt, c.firstAt) << c.name;
    }
}

// A key that already matches is still held back while a longer one begins with it. For 面头 the step
// takes 面, which begins no longer key, and leaves 头 for the next call: one unit, so consumed is 4.
TEST_F(TextFormRules, ATailThatALongerKeyCouldMatchWaitsForMoreInput) {
    const struct {
        const char* input;
        std::size_t consumedUnits;
    } cases[] = {
        {"头", 0},     // 头发 could follow
        {"头发", 0},   // 头发上 could follow
        {"头发上", 3}, // no longer key
        {"面头", 1},   // only 面 is decided
        {"abc", 3},
        {"干净", 2},
    };
    for (const auto& c : cases) {
        const Bytes input = Utf32(c.input);
        // Far more room than these inputs need, so a short consumed count comes from the undecided
        // tail and not from a full output.
        Bytes output(256);
        ConvertStep step;
        step.input = input.data();
        step.inputLength = input.size();
        step.output = output.data();
        step.outputCapacity = output.size();
        // This is what makes the tail wait. With final set, no more input can come and the longest
        // key found so far would be used.
        step.final = false;
        ConvertState state;
        ASSERT_EQ(m_form->Step(step, state), 0);
        EXPECT_EQ(step.consumed, 4 * c.consumedUnits) << c.input;
    }
}

// Splitting the input, or giving the output no more room than one unit
// needs, changes nothing: steps resume where the last one stopped.
TEST_F(TextFormRules, AnySplitGivesTheWholeTextsResult) {
    const Bytes input = Utf32("头发上头发现干净的面𠀀一头发上下头头发");
    const Bytes whole = ConvertWhole(*m_form, input).output;
    // The fixed seed gives the same splits on each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        Bytes output;
        std::size_t at = 0;
        // MaxUnitOutput() is the least room that lets a step get on; the 0 to 15 bytes added also
        // leave outputs that end at odd places.
        const std::size_t room = m_form->MaxUnitOutput() + random() % 16;
        // Input handed over but not yet consumed. The caller has to keep these bytes and offer
        // them again in front of the next piece.
        Bytes held;
        while (true) {
            // Pieces of 0 to 12 bytes, so a cut may fall inside a four-byte unit as well as inside
            // a key, and a piece may be empty.
            const std::size_t take = std::min<std::size_t>(random() % 13, input.size() - at);
            held.insert(held.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            const bool final = at == input.size();
            for (;;) {
                Bytes space(room);
                ConvertStep step;
                step.input = held.data();
                step.inputLength = held.size();
                step.output = space.data();
                step.outputCapacity = space.size();
                step.final = final;
                // A new state for each step: what is needed to resume has to be in the held bytes
                // and cannot hide in the state.
                ConvertState state;
                ASSERT_EQ(m_form->Step(step, state), 0);
                output.insert(output.end(), space.begin(),
                              space.begin() + static_cast<std::ptrdiff_t>(step.produced));
                held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(step.consumed));
                // No progress in either direction means the step waits for more input, or that all
                // is done. Testing consumed alone could stop too early if a step had only written
                // output.
                if (step.consumed == 0 && step.produced == 0) {
                    break;
                }
            }
            if (final) {
                break;
            }
        }
        // After the final piece nothing may be left waiting, not even the start of a longer key.
        EXPECT_TRUE(held.empty());
        ASSERT_EQ(Utf8(output), Utf8(whole)) << "round " << round;
    }
}

// GB-->BIG5 by phrase reads GBK exactly as the per-code converter does:
// with no phrase in the text, both give the same bytes, faults and pending.
class GbkToBig5PhrasesTest : public ::testing::Test {
protected:
    // The two code tables are the shipped ones, while the phrase table is small and known. 头发
    // shows which path was taken: as a phrase its second character is BE 76 (髮), code by code it
    // is B5 6F (發).
    void SetUp() override {
        for (const char* name : {"GBK2BIG5.txt", "GBK2UNI.txt"}) {
            std::filesystem::copy_file(std::string(kSourceConf) + name, m_scratch.Path() / name);
        }
        // 丂丄 (81 40, 81 41) are codes random bytes rarely make.
        m_scratch.Write("s2tw.txt", std::string("丂丄\t丂丄\tA1BCA1BC\n头发\t頭髮\tC059BE76\n"));
        m_phrases = Load(ConverterType::kGbkToBig5Phrases, Folder());
        m_perCode = Load(ConverterType::kGbkToBig5, Folder());
    }
    std::string Folder() const { return m_scratch.Path().string() + "/"; }

    ScratchFolder m_scratch;
    std::unique_ptr<CConverter> m_phrases;
    std::unique_ptr<CConverter> m_perCode;
};

TEST_F(GbkToBig5PhrasesTest, ReadsGbkAsThePerCodeConverter) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        Bytes input(static_cast<std::size_t>(1 + round % 97));
        for (unsigned char& b : input) {
            // The low two bits choose the kind of byte and the bits from 8 up give its value.
            // 0x1235 leaves remainder 1 and gives 0x80 | 0x12 = 0x92; 0x4100 leaves 0 and gives
            // 0x41.
            const auto value = static_cast<unsigned>(random());
            // Mostly lead bytes, with ASCII, 0x80, 0xFF and low trails among them.
            b = static_cast<unsigned char>(value % 4 == 0 ? value >> 8 : 0x80 | (value >> 8));
        }
        // The phrase 丂丄 is four bytes long, so its start needs three more bytes after it. 81 40 81
        // 41 becomes 82 40 81 41: still two codes, but no phrase. Writing the bound as i + 3 keeps
        // inputs shorter than four bytes from wrapping below zero.
        for (std::size_t i = 0; i + 3 < input.size(); ++i) {
            if (input[i] == 0x81 && input[i + 1] == 0x40) {
                input[i] = 0x82; // no phrase
            }
        }
        // One state for each converter, so that a lead byte left pending by one cannot reach the
        // other.
        ConvertState phraseState;
        ConvertState codeState;
        const Delivery byPhrase = RunConverter(*m_phrases, input, &phraseState);
        const Delivery byCode = RunConverter(*m_perCode, input, &codeState);
        ASSERT_EQ(ToHex(byPhrase.bytes), ToHex(byCode.bytes)) << ToHex(input);
        EXPECT_EQ(byPhrase.status, byCode.status);
        EXPECT_EQ(byPhrase.calls, byCode.calls);
        EXPECT_EQ(byPhrase.pendingReported, byCode.pendingReported);
        EXPECT_EQ(phraseState.pending, codeState.pending);

        // The same input once more as a complete text, where a lone lead byte at the end is no
        // longer pending but becomes the substitute; here the fault counts and positions must
        // agree too.
        const WholeResult phraseWhole = ConvertWhole(*m_phrases, input);
        const WholeResult codeWhole = ConvertWhole(*m_perCode, input);
        EXPECT_EQ(ToHex(phraseWhole.output), ToHex(codeWhole.output));
        EXPECT_EQ(phraseWhole.faults.malformed, codeWhole.faults.malformed);
        EXPECT_EQ(phraseWhole.faults.firstMalformedAt, codeWhole.faults.firstMalformedAt);
    }
}

// 发 tells where a phrase ended: BE 76 when it was matched together with 头, B5 6F when it was
// converted alone. A lead byte with nothing after it becomes the substitute A1 BC, since
// ConvertWhole treats the input as the whole text.
TEST_F(GbkToBig5PhrasesTest, PhrasesAndTheirEnds) {
    const struct {
        const char* name;
        std::string input; // GBK
        const char* expected; // BIG5, hex
    } cases[] = {
        {"phrase", Gbk("头发"), "C0 59 BE 76"},
        {"phrase then per code", Gbk("头发头"), "C0 59 BE 76 C0 59"},
        {"per code alone: 发 is 發", Gbk("头,发"), "C0 59 2C B5 6F"},
        {"ASCII ends a phrase", Gbk("头") + "a" + Gbk("发"), "C0 59 61 B5 6F"},
        // The stray byte becomes the substitute alone; the letter after it
        // stays, and no phrase runs across them.
        {"invalid pair ends a phrase", Gbk("头") + "\x80\x41" + Gbk("发"),
         "C0 59 A1 BC 41 B5 6F"},
        {"lead byte at the end", Gbk("头") + "\xB7", "C0 59 A1 BC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHex(ConvertWhole(*m_phrases, ToBytes(c.input)).output), c.expected) << c.name;
    }
}

// Unlike ConvertWhole, Convert writes no substitute for a lead byte at the end: it leaves the byte
// out and reports 1 pending, both in the delivery and in the state. The result comes in exactly
// one call, even for B7 alone, where there are no bytes to deliver.
TEST_F(GbkToBig5PhrasesTest, ConvertLeavesALoneLeadBytePendingAndConvertsTheRest) {
    const struct {
        std::string input;
        const char* expected;
        std::int32_t pending;
    } cases[] = {
        {Gbk("头发"), "C0 59 BE 76", 0},
        {Gbk("头"), "C0 59", 0}, // the text ends: no phrase can follow
        {Gbk("头") + "\xB7", "C0 59", 1},
        {"\xB7", "", 1},
        {Gbk("头发") + "a\xB7", "C0 59 BE 76 61", 1},
    };
    for (const auto& c : cases) {
        ConvertState state;
        const Delivery delivery = RunConverter(*m_phrases, ToBytes(c.input), &state);
        EXPECT_EQ(delivery.status, 0);
        EXPECT_EQ(delivery.calls, 1);
        EXPECT_EQ(ToHex(delivery.bytes), c.expected) << ToHex(ToBytes(c.input));
        EXPECT_EQ(delivery.pendingReported, c.pending);
        EXPECT_EQ(state.pending, c.pending);
    }
    ConvertState state;
    // A null input with a length, and a valid input with length 0, are both refused with -1, so a
    // caller with nothing to convert must not call Convert.
    EXPECT_EQ(m_phrases->Convert(nullptr, 1, nullptr, nullptr, &state), -1);
    const unsigned char one = 'a';
    EXPECT_EQ(m_phrases->Convert(&one, 0, nullptr, nullptr, &state), -1);
}

TEST_F(GbkToBig5PhrasesTest, APhraseWithoutItsBig5FieldIsADamagedTable) {
    // Replaces the table from SetUp. The same line is a valid entry for CTextForm, where the third
    // field may be absent; the phrase converter needs it for its output and refuses the table.
    m_scratch.Write("s2tw.txt", std::string("头发\t頭髮\n"));
    CGbkToBig5Phrases converter;
    EXPECT_EQ(converter.Load(Folder().c_str()), -2);
    EXPECT_NE(std::string(converter.LoadError()).find("without its BIG5 field on line 1"),
              std::string::npos)
        << converter.LoadError();
}

// Each round copies two of the three tables, and the message must name the one left out, so a
// failure to load cannot be blamed on the wrong file.
TEST_F(GbkToBig5PhrasesTest, EachOfItsThreeTablesIsNeeded) {
    for (const char* name : {"GBK2BIG5.txt", "GBK2UNI.txt", "s2tw.txt"}) {
        ScratchFolder other;
        for (const char* copied : {"GBK2BIG5.txt", "GBK2UNI.txt", "s2tw.txt"}) {
            if (std::string(copied) != name) {
                std::filesystem::copy_file(m_scratch.Path() / copied, other.Path() / copied);
            }
        }
        CGbkToBig5Phrases converter;
        EXPECT_EQ(converter.Load((other.Path().string() + "/").c_str()), -2) << name;
        EXPECT_NE(std::string(converter.LoadError()).find(name), std::string::npos)
            << converter.LoadError();
    }
}

} // namespace

namespace {

// The planning helper gives the stage of a form, loaded from the engine's
// folder on first use, or says which table is missing.
TEST(TextFormPlanning, StagesOfTheForms) {
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"to-traditional", "头发和面条", "頭髮和麵條"},
        {"to-simplified", "頭髮和麵條", "头发和面条"},
    };
    for (const auto& c : cases) {
        const auto form = FindTextForm(c.name);
        ASSERT_TRUE(form.has_value()) << c.name;
        EXPECT_STREQ(TextFormName(*form), c.name);
        CMorvane::SetConfigFolder(kSourceConf);
        std::string error;
        const auto stage = ::TextFormStage(*form, &error);
        ASSERT_TRUE(stage.has_value()) << error;
        // The stage points to the very converter that AcquireConverter hands out, not to one of
        // its own, so it must not be used after DestroyAllConverters.
        EXPECT_EQ(stage->converter, AcquireConverter(TextFormConverterType(*form)));
        EXPECT_EQ(Utf8(Stream(std::vector<StreamStage>{*stage}, Utf32(c.input), {3}, 64)), c.expected);
        // Needed before the folder changes: a converter still loaded from the shipped tables would
        // be found again, and the missing table would go unnoticed.
        DestroyAllConverters();

        ScratchFolder empty;
        CMorvane::SetConfigFolder(empty.Path().c_str());
        EXPECT_FALSE(::TextFormStage(*form, &error).has_value());
        // Each form reads its own table, so the message has to name the one for the direction
        // asked for.
        EXPECT_NE(error.find(*form == TextForm::kTraditional ? "s2tw.txt" : "tw2s.txt"),
                  std::string::npos)
            << error;
        DestroyAllConverters();
    }
    EXPECT_FALSE(FindTextForm("to-hongkong").has_value());
}

} // namespace
