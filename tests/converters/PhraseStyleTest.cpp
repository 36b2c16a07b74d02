#include "converters/PhraseStyle.h"
#include "converters/GbSplitter.h"
#include "converters/GbToPinyin.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Plan.h"
#include "engine/Stream.h"
#include "tests/support/ShippedTables.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

using namespace morvane;

namespace {

std::string Gbk(const std::string& utf8) {
    if (utf8.empty()) {
        return utf8;
    }
    Bytes gbk;
    EXPECT_TRUE(IcuConvert("UTF-8", "GBK", ToBytes(utf8), &gbk)) << utf8;
    return std::string(gbk.begin(), gbk.end());
}

// GBK output read back by glibc iconv, so that what is checked is what
// another program makes of the bytes.
std::string Utf8FromGbk(const std::string& gbk) {
    if (gbk.empty()) {
        return gbk;
    }
    Bytes utf8;
    EXPECT_TRUE(IconvConvert("GBK", "UTF-8", ToBytes(gbk), &utf8)) << ToHex(ToBytes(gbk));
    return std::string(utf8.begin(), utf8.end());
}

std::string Styled(const std::string& reading, ToneStyle tones) {
    std::string out(2 * reading.size() + 2, '\0');
    const std::size_t length =
        StyleReading(reinterpret_cast<const unsigned char*>(reading.data()), reading.size(), tones,
                     reinterpret_cast<unsigned char*>(out.data()));
    EXPECT_LE(length, 2 * reading.size()) << reading;
    out.resize(length);
    return out;
}

TEST(StyleReading, TheToneMarkGoesOnTheVowelTheStandardRuleNames) {
    struct {
        const char* reading;
        const char* marks;
        const char* plain;
    } cases[] = {
        {"zhong1", "zhōng", "zhong"},
        {"guo2", "guó", "guo"},
        {"hao3", "hǎo", "hao"}, // a before o
        {"xue2", "xué", "xue"}, // e before u
        {"gou3", "gǒu", "gou"}, // the o of ou
        {"liu2", "liú", "liu"}, // else the last vowel
        {"gui4", "guì", "gui"}, // ...whichever it is
        {"jiong3", "jiǒng", "jiong"},
        {"er2", "ér", "er"},
        {"a1", "ā", "a"},
        {"lv4", "lǜ", "lü"}, // v is u-umlaut, written as such
        {"nv3", "nǚ", "nü"},
        {"lve4", "lüè", "lüe"}, // the e takes the mark, the ü keeps its dots
        {"jv1", "jǖ", "jü"},
        {"de5", "de", "de"}, // neutral tones carry no mark
        {"lv5", "lü", "lü"},
        {"ng2", "ńg", "ng"}, // no vowel: the n carries tones 2 and 3
        {"n3", "ň", "n"},
        {"m2", "m", "m"}, // GBK has no marked m iconv knows
        {"zhong1 guo2", "zhōng guó", "zhong guo"},
        {"abc", "abc", "abc"}, // letters without a tone are no syllable
        {"x9", "x9", "x9"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Styled(c.reading, ToneStyle::kNumbers), c.reading);
        EXPECT_EQ(Utf8FromGbk(Styled(c.reading, ToneStyle::kMarks)), c.marks) << c.reading;
        EXPECT_EQ(Utf8FromGbk(Styled(c.reading, ToneStyle::kPlain)), c.plain) << c.reading;
    }
}

TEST(StyleReading, ZhuyinAndFirstLettersSpellEachSyllable) {
    struct {
        const char* reading;
        const char* zhuyin;
        const char* first;
    } cases[] = {
        {"zhong1", "ㄓㄨㄥ", "z"}, // tone 1 bare
        {"guo2", "ㄍㄨㄛˊ", "g"},
        {"hao3", "ㄏㄠˇ", "h"},
        {"shi4", "ㄕˋ", "s"}, // zhi chi shi ri zi ci si: the initial alone
        {"ri4", "ㄖˋ", "r"},
        {"zi5", "˙ㄗ", "z"}, // the neutral dot comes first
        {"de5", "˙ㄉㄜ", "d"},
        {"yi1", "ㄧ", "y"}, // y and w spell medials
        {"ying1", "ㄧㄥ", "y"},
        {"you3", "ㄧㄡˇ", "y"},
        {"yong3", "ㄩㄥˇ", "y"},
        {"yu2", "ㄩˊ", "y"},
        {"yue4", "ㄩㄝˋ", "y"},
        {"yuan2", "ㄩㄢˊ", "y"},
        {"yun2", "ㄩㄣˊ", "y"},
        {"wu3", "ㄨˇ", "w"},
        {"wei4", "ㄨㄟˋ", "w"},
        {"weng1", "ㄨㄥ", "w"},
        {"jiu3", "ㄐㄧㄡˇ", "j"}, // iu, ui, un are iou, uei, uen
        {"gui4", "ㄍㄨㄟˋ", "g"},
        {"lun2", "ㄌㄨㄣˊ", "l"},
        {"ju4", "ㄐㄩˋ", "j"}, // u after j q x is ü
        {"qun2", "ㄑㄩㄣˊ", "q"},
        {"xue2", "ㄒㄩㄝˊ", "x"},
        {"jiong3", "ㄐㄩㄥˇ", "j"},
        {"lv4", "ㄌㄩˋ", "l"},
        {"nve4", "ㄋㄩㄝˋ", "n"},
        {"lie4", "ㄌㄧㄝˋ", "l"},
        {"er2", "ㄦˊ", "e"},
        {"a1", "ㄚ", "a"},
        {"e4", "ㄜˋ", "e"},
        {"ou1", "ㄡ", "o"},
        {"bo2", "ㄅㄛˊ", "b"},
        {"ng2", "ng2", "n"}, // zhuyin cannot spell these: as they stand
        {"m2", "m2", "m"},
        {"hm5", "hm5", "h"},
        {"zhong1 guo2", "ㄓㄨㄥ ㄍㄨㄛˊ", "z g"},
        {"abc", "abc", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromGbk(Styled(c.reading, ToneStyle::kZhuyin)), c.zhuyin) << c.reading;
        EXPECT_EQ(Styled(c.reading, ToneStyle::kFirstLetters), c.first) << c.reading;
    }
}

TEST(StyleReading, GbkCharactersAreCopiedWholeEvenWhenTheirSecondByteIsALetter) {
    // 0x81 0x61 is a GBK character whose trail byte is 'a': with the digit
    // after it, it must not turn into a marked a.
    const std::string value = std::string("\x81\x61") + "1" + Gbk("女子");
    EXPECT_EQ(Styled(value, ToneStyle::kMarks), value);
    EXPECT_EQ(Styled(value, ToneStyle::kPlain), value);
}

// A small configuration folder: a pinyin table with a word, a word whose
// second character vanishes, and characters without a line; a components
// table.
class StyledPhrasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scratch.Write("pinyintable.txt",
                        Gbk("中\tzhong1\n国\tguo2\n人\tren2\n银\tyin2\n行\txing2\n"
                            "行\thang2\n银行\tyin2 hang2\n女\tnv3\n略\tlve4\n儿\ter2\n"
                            "的\tde5\n绿\tlv4\n嗯\tng2\n花\thua1\n花儿\thua1 \n"
                            "一\tyi1\n不\tbu4\n个\tge4\n是\tshi4\n天\ttian1\n十\tshi2\n"
                            "第\tdi4\n看\tkan4\n统\ttong3\n统一\ttong3 yi1\n一个\tyi1 ge5\n"
                            "单\tdan1\n单\tchan2\n单\tshan4\n尉\twei4\n迟\tchi2\n恭\tgong1\n"
                            "#单\tshan4\n#尉迟\tyu4 chi2\n"));
        m_scratch.Write("splittable.txt", Gbk("好\t女子\n银\t钅艮\n"));
        const std::string folder = m_scratch.Path().string() + "/";
        ASSERT_EQ(m_pinyin.Load(folder.c_str()), 0);
        ASSERT_EQ(m_components.Load(folder.c_str()), 0);
    }

    static PhraseStyle Style(ToneStyle tones, const std::string& separator = "",
                             bool annotate = false) {
        PhraseStyle style;
        style.tones = tones;
        style.separator = separator;
        style.annotate = annotate;
        return style;
    }
    static PhraseStyle Heteronyms(ToneStyle tones = ToneStyle::kNumbers) {
        PhraseStyle style = Style(tones, " ");
        style.heteronyms = true;
        return style;
    }
    static PhraseStyle Sandhi() {
        PhraseStyle style = Style(ToneStyle::kNumbers, " ");
        style.sandhi = true;
        return style;
    }
    static PhraseStyle Names(unsigned field = 0) {
        PhraseStyle style = Style(ToneStyle::kNumbers, " ");
        style.names = true;
        style.nameField = field;
        return style;
    }

    // The whole text in one final step.
    static std::string Whole(const CConverter& converter, const std::string& input) {
        std::string output(converter.MaxUnitOutput() + 64 * input.size() + 64, '\0');
        ConvertStep step;
        step.input = reinterpret_cast<const unsigned char*>(input.data());
        step.inputLength = input.size();
        step.output = reinterpret_cast<unsigned char*>(output.data());
        step.outputCapacity = output.size();
        step.final = true;
        ConvertState state;
        EXPECT_EQ(converter.Step(step, state), 0);
        EXPECT_EQ(step.consumed, input.size());
        output.resize(step.produced);
        return output;
    }

    // The text in pieces of random length, each step with random room (at
    // least what a step needs), the tail a step leaves handed back in front
    // of the next piece, as the stream driver does.
    static std::string Chunked(const CConverter& converter, const std::string& input,
                               std::mt19937& random) {
        std::uniform_int_distribution<std::size_t> piece(0, 9);
        std::uniform_int_distribution<std::size_t> slack(0, 12);
        std::string output;
        std::string waiting;
        std::size_t at = 0;
        ConvertState state;
        bool final = false;
        while (!final) {
            const std::size_t take = std::min(piece(random), input.size() - at);
            waiting += input.substr(at, take);
            at += take;
            final = at == input.size();
            for (;;) {
                std::string room(converter.MaxUnitOutput() + slack(random), '\0');
                ConvertStep step;
                step.input = reinterpret_cast<const unsigned char*>(waiting.data());
                step.inputLength = waiting.size();
                step.output = reinterpret_cast<unsigned char*>(room.data());
                step.outputCapacity = room.size();
                step.final = final;
                EXPECT_EQ(converter.Step(step, state), 0);
                output.append(room, 0, step.produced);
                waiting.erase(0, step.consumed);
                if (step.consumed == 0 && step.produced == 0) {
                    break;
                }
            }
        }
        EXPECT_TRUE(waiting.empty());
        return output;
    }

    ScratchFolder m_scratch;
    CGbToPinyin m_pinyin;
    CGbSplitter m_components;
};

TEST_F(StyledPhrasesTest, EachStyleWritesTheReadingsAsItSays) {
    const ToneStyle numbers = ToneStyle::kNumbers;
    const ToneStyle marks = ToneStyle::kMarks;
    const ToneStyle plain = ToneStyle::kPlain;
    struct {
        bool components;
        PhraseStyle style;
        const char* input;
        const char* expected;
    } cases[] = {
        {false, Style(numbers), "中国人", "zhong1guo2ren2"},
        {false, Style(marks), "中国人", "zhōngguórén"},
        {false, Style(marks), "绿女略儿的", "lǜnǚlüèérde"},
        {false, Style(marks), "银行，行", "yínháng，xíng"},
        {false, Style(marks), "嗯", "ńg"},
        {false, Style(plain), "绿女略银行", "lünülüeyinhang"},
        // The separator stands between readings in a row, inside words and
        // across them, and nowhere else.
        {false, Style(numbers, " "), "中国，人", "zhong1 guo2，ren2"},
        {false, Style(numbers, " "), "银行人", "yin2 hang2 ren2"},
        {false, Style(numbers, "-"), "中a国", "zhong1aguo2"},
        {false, Style(numbers, " "), "中好国", "zhong1好guo2"},
        {false, Style(marks, "·"), "中国", "zhōng·guó"},
        {false, Style(numbers, " "), "ab", "ab"},
        // A character the table makes vanish takes its separator with it.
        {false, Style(numbers, " "), "花儿国", "hua1 guo2"},
        // Annotations keep the text and add the readings in brackets.
        {false, Style(marks, "", true), "银行好", "银(yín)行(háng)好"},
        {false, Style(numbers, " ", true), "中国，人", "中(zhong1) 国(guo2)，人(ren2)"},
        {false, Style(plain, "", true), "绿", "绿(lü)"},
        {false, Style(numbers, "", true), "花儿", "花(hua1)儿"},
        {true, Style(numbers, "", true), "银好中", "银(钅艮)好(女子)中"},
        {true, Style(numbers, " "), "银好，好", "钅艮 女子，女子"},
        {false, Style(marks, " ", true), "", ""},
        {false, Style(ToneStyle::kZhuyin, " "), "中国的", "ㄓㄨㄥ ㄍㄨㄛˊ ˙ㄉㄜ"},
        {false, Style(ToneStyle::kFirstLetters), "银行行", "yhx"},
        // Every reading of a character no word covers, the first first; a
        // word's characters keep their one reading.
        {false, Heteronyms(), "行，银行", "xing2|hang2，yin2 hang2"},
        {false, Heteronyms(marks), "单", "dān|chán|shàn"},
        {false, Heteronyms(), "中", "zhong1"},
        // yi1 and bu4 before the next syllable, in a word or across words.
        {false, Sandhi(), "一个", "yi2 ge5"},
        {false, Sandhi(), "一天不是", "yi4 tian1 bu2 shi4"},
        {false, Sandhi(), "不看，不天", "bu2 kan4，bu4 tian1"},
        // ...but not at the end of a word, among digits, before what is not
        // read, nor between a verb and its repetition.
        {false, Sandhi(), "统一天", "tong3 yi1 tian1"},
        {false, Sandhi(), "第一天十一个", "di4 yi1 tian1 shi2 yi1 ge5"},
        {false, Sandhi(), "一，一", "yi1，yi1"},
        {false, Sandhi(), "看一看", "kan4 yi1 kan4"},
        // Names: the first characters as a surname, a double one when a given
        // name follows; the surname never joins a word of the given name, and
        // a given name is no word: no neutral tone (ge4, not the ge5 of 一个).
        {false, Names(), "单国\n尉迟恭\n尉迟\n 单一个",
         "shan4 guo2\nyu4 chi2 gong1\nwei4 chi2\n shan4 yi1 ge4"},
        {false, Names(), "中单", "zhong1 dan1"},
        // A field of TSV or CSV, whichever separator comes first; CSV quotes
        // a field whole, and a quote within a field is text.
        {false, Names(2), "单,单国,单\n\"单\",单", "dan1,shan4 guo2,dan1\n\"dan1\",shan4"},
        {false, Names(2), "\"单,单\",单", "\"dan1,dan1\",shan4"},
        {false, Names(2), "a\"单,单\",单", "a\"dan1,shan4\",dan1"},
        {false, Names(2), "单\t单,单\t单", "dan1\tshan4,dan1\tdan1"},
    };
    for (const auto& c : cases) {
        const CGbToPinyin& shared = c.components ? m_components : m_pinyin;
        const std::string separator = c.style.separator.empty() ? "" : Gbk(c.style.separator);
        PhraseStyle gbkStyle = c.style;
        gbkStyle.separator = separator;
        const CStyledPhrases converter(*shared.Table(), gbkStyle);
        EXPECT_EQ(Utf8FromGbk(Whole(converter, Gbk(c.input))), c.expected) << c.input;
    }
}

TEST_F(StyledPhrasesTest, TheTableStyleWritesWhatTheSharedConverterWrites) {
    const CStyledPhrases styled(*m_pinyin.Table(), PhraseStyle{});
    for (const char* text : {"中国人", "银行行", "花儿", "好abc\n中", "", "x"}) {
        EXPECT_EQ(Whole(styled, Gbk(text)), Whole(m_pinyin, Gbk(text))) << text;
    }
    // A lead byte the text ends with stands alone.
    const std::string cut = Gbk("中") + "\x81";
    EXPECT_EQ(Whole(styled, cut), Whole(m_pinyin, cut));
}

TEST_F(StyledPhrasesTest, WhereAStepEndsNeverChangesTheOutput) {
    const std::string alphabet[] = {"中", "国",   "银", "行", "银行", "花", "儿", "好",   "绿",
                                    "，", "a",    " ",  "\n", "略",   "一", "不", "一个", "统一",
                                    "单", "尉迟", "恭", ",",  "\t",   "\"", "第", "看"};
    std::mt19937 random(20260416);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    const PhraseStyle styles[] = {Style(ToneStyle::kMarks, " ", false),
                                  Style(ToneStyle::kNumbers, "--", true),
                                  Style(ToneStyle::kPlain, "", true),
                                  Style(ToneStyle::kMarks, "", false),
                                  Style(ToneStyle::kZhuyin, " "),
                                  Heteronyms(ToneStyle::kPlain),
                                  Sandhi(),
                                  Names(),
                                  Names(2)};
    for (int round = 0; round < 40; ++round) {
        std::string text;
        for (int i = 0; i < 60; ++i) {
            text += alphabet[pick(random)];
        }
        const std::string input = Gbk(text);
        for (const PhraseStyle& style : styles) {
            for (const CGbToPinyin* shared :
                 {&m_pinyin, static_cast<CGbToPinyin*>(&m_components)}) {
                const CStyledPhrases converter(*shared->Table(), style);
                EXPECT_EQ(Chunked(converter, input, random), Whole(converter, input)) << text;
            }
        }
    }
}

// What the front ends run: a plan for the operation and the request's
// options, over the shipped tables.
class TextFormPlanTest : public ShippedTablesTest {
protected:
    class CCollect final : public CByteSink {
    public:
        bool Write(const unsigned char* data, std::size_t length) override {
            bytes.append(reinterpret_cast<const char*>(data), length);
            return true;
        }
        std::string bytes;
    };

    // The text through the plan's stream, fed in pieces of random length
    // with the smallest chunk the stream takes.
    static std::string Run(const std::vector<StreamStage>& stages, const std::string& input,
                           std::mt19937* random) {
        CCollect sink;
        CConversionStream stream(stages, sink, random != nullptr ? 64 : std::size_t{1} << 20);
        std::uniform_int_distribution<std::size_t> piece(1, 300);
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t take =
                random != nullptr ? std::min(piece(*random), input.size() - at) : input.size();
            EXPECT_TRUE(
                stream.Feed(reinterpret_cast<const unsigned char*>(input.data()) + at, take));
            at += take;
        }
        EXPECT_TRUE(stream.Finish());
        return sink.bytes;
    }
};

TEST_F(TextFormPlanTest, DefaultOptionsShareTheEnginesConverter) {
    const OperationInfo& pinyin = *FindOperation("gb2pinyin");
    std::string error;
    const std::vector<StreamStage> plain = PlanOperation(pinyin, &error);
    const std::vector<StreamStage> planned = PlanReadings(pinyin, ReadingOptions{}, &error);
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned.front().converter, plain.front().converter);
    EXPECT_EQ(planned.front().owned, nullptr);

    ReadingOptions marks;
    marks.style.tones = ToneStyle::kMarks;
    marks.utf8 = true;
    const std::vector<StreamStage> styled = PlanReadings(pinyin, marks, &error);
    ASSERT_EQ(styled.size(), 2u);
    EXPECT_NE(styled.front().owned, nullptr);
    EXPECT_EQ(styled.front().converter, styled.front().owned.get());
    EXPECT_NE(styled.front().converter, plain.front().converter);
}

// The styled converter cuts the text by the table's own Segment, the shared
// one by its own faster path: on real text and the shipped tables both cut
// alike.
TEST_F(TextFormPlanTest, TheTableStyleCutsAsTheSharedConverterOnRealText) {
    const Bytes sample = ReadFileBytes(VARNISK_TEST_SAMPLE_TEXT);
    Bytes gbk;
    ASSERT_TRUE(IcuConvert("UTF-8", "GBK", sample, &gbk));
    const std::string input(gbk.begin(), gbk.end());
    for (const char* name : {"gb2pinyin", "gb2components"}) {
        std::string error;
        const std::vector<StreamStage> shared = PlanOperation(*FindOperation(name), &error);
        ASSERT_FALSE(shared.empty()) << error;
        const auto* phrases = dynamic_cast<const CGbToPinyin*>(shared.front().converter);
        ASSERT_NE(phrases, nullptr);
        std::vector<StreamStage> styled = shared;
        const CStyledPhrases converter(*phrases->Table(), PhraseStyle{});
        styled.front().converter = &converter;
        EXPECT_EQ(Run(styled, input, nullptr), Run(shared, input, nullptr)) << name;
    }
}

TEST_F(TextFormPlanTest, OptionsThatDoNotApplyAreRefused) {
    ReadingOptions marks;
    marks.style.tones = ToneStyle::kMarks;
    ReadingOptions utf8;
    utf8.utf8 = true;
    ReadingOptions annotate;
    annotate.style.annotate = true;
    struct {
        const char* operation;
        const ReadingOptions* options;
        bool planned;
    } cases[] = {
        {"gb2components", &marks, false},   {"gb2components", &utf8, true},
        {"gb2components", &annotate, true}, {"gb2big5", &utf8, false},
        {"gb2utf8", &annotate, false},      {"hz2gb", &marks, false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto stages = PlanReadings(*FindOperation(c.operation), *c.options, &error);
        EXPECT_EQ(!stages.empty(), c.planned) << c.operation;
        EXPECT_EQ(error.empty(), c.planned) << c.operation << ": " << error;
    }
}

TEST_F(TextFormPlanTest, Utf8OutputIsTheGbkOutputDecodedWhateverTheChunks) {
    const Bytes sample = ReadFileBytes(VARNISK_TEST_SAMPLE_TEXT);
    std::string text(sample.begin(), sample.end());
    text += "\n绿色的旅行：略微女儿。银行(行)。";
    Bytes gbk;
    ASSERT_TRUE(IcuConvert("UTF-8", "GBK", ToBytes(text), &gbk));
    const std::string input(gbk.begin(), gbk.end());
    std::mt19937 random(7);
    for (const char* name : {"gb2pinyin", "gb2components"}) {
        const OperationInfo& operation = *FindOperation(name);
        ReadingOptions options;
        options.style.annotate = true;
        options.style.separator = " ";
        if (operation.target == Encoding::kPinyin) {
            options.style.tones = ToneStyle::kMarks;
        }
        std::string error;
        const auto inGbk = PlanReadings(operation, options, &error);
        options.utf8 = true;
        const auto inUtf8 = PlanReadings(operation, options, &error);
        ASSERT_FALSE(inGbk.empty()) << error;
        ASSERT_FALSE(inUtf8.empty()) << error;
        const std::string whole = Run(inUtf8, input, nullptr);
        EXPECT_EQ(whole, Utf8FromGbk(Run(inGbk, input, nullptr))) << name;
        // ICU, too, reads it as UTF-8 without a fault.
        Bytes utf16;
        EXPECT_TRUE(IcuConvert("UTF-8", "UTF-16LE", ToBytes(whole), &utf16));
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(Run(inUtf8, input, &random), whole) << name;
        }
    }
}

TEST_F(TextFormPlanTest, ShippedTableInTheStylesOfOrdinaryText) {
    struct {
        const char* operation;
        ToneStyle tones;
        const char* separator;
        bool annotate;
        const char* input;
        const char* expected;
    } cases[] = {
        {"gb2pinyin", ToneStyle::kMarks, "", false, "中国", "zhōngguó"},
        {"gb2pinyin", ToneStyle::kMarks, " ", false, "绿色的女儿", "lǜ sè de nǚ ér"},
        {"gb2pinyin", ToneStyle::kMarks, "", true, "银行", "银(yín)行(háng)"},
        {"gb2pinyin", ToneStyle::kPlain, " ", false, "骨头，家伙", "gu tou，jia huo"},
        {"gb2pinyin", ToneStyle::kMarks, " ", false, "骨头", "gǔ tou"},
        {"gb2components", ToneStyle::kNumbers, "", true, "银", "银(钅艮)"},
        // Neutral tones of the dictionary in every style.
        {"gb2pinyin", ToneStyle::kMarks, " ", false, "朋友的时候", "péng you de shí hou"},
        {"gb2pinyin", ToneStyle::kZhuyin, " ", false, "朋友", "ㄆㄥˊ ˙ㄧㄡ"},
        {"gb2pinyin", ToneStyle::kFirstLetters, "", false, "银行行长", "yhhz"},
    };
    for (const auto& c : cases) {
        ReadingOptions options;
        options.style.tones = c.tones;
        options.style.separator = c.separator;
        options.style.annotate = c.annotate;
        options.utf8 = true;
        std::string error;
        const auto stages = PlanReadings(*FindOperation(c.operation), options, &error);
        ASSERT_FALSE(stages.empty()) << error;
        EXPECT_EQ(Run(stages, Gbk(c.input), nullptr), c.expected) << c.input;
    }
}

TEST_F(TextFormPlanTest, ShippedTableForNamesReadingsAndToneChanges) {
    struct {
        bool heteronyms;
        bool sandhi;
        bool names;
        const char* input;
        const char* expected;
    } cases[] = {
        {true, false, false, "行，银行", "xing2|hang2|heng2，yin2 hang2"},
        {true, false, false, "的", "de5|di1|di2|di4"},
        {false, true, false, "一个一样一天一起一百不是不对不好",
         "yi2 ge4 yi2 yang4 yi4 tian1 yi4 qi3 "
         "yi4 bai3 bu2 shi4 bu2 dui4 bu4 hao3"},
        {false, true, false, "统一，第一，一九一一年",
         "tong3 yi1，di4 yi1，yi1 jiu3 yi1 yi1 nian2"},
        // Single and double surnames of the list, and one CC-CEDICT adds.
        {false, false, true,
         "单雄信\n解大刚\n仇英杰\n查小明\n曾志伟\n区志强\n万俟高\n尉迟恭\n耶律楚",
         "shan4 xiong2 xin4\nxie4 da4 gang1\nqiu2 ying1 jie2\nzha1 xiao3 ming2\nzeng1 zhi4 "
         "wei3\nou1 zhi4 qiang2\nmo4 qi2 gao1\nyu4 chi2 gong1\nye1 lv4 chu3"},
        // Not a surname of the list: the character as it reads alone.
        {false, false, true, "中华", "zhong1 hua2"},
    };
    for (const auto& c : cases) {
        ReadingOptions options;
        options.style.separator = " ";
        options.style.heteronyms = c.heteronyms;
        options.style.sandhi = c.sandhi;
        options.style.names = c.names;
        options.utf8 = true;
        std::string error;
        const auto stages = PlanReadings(*FindOperation("gb2pinyin"), options, &error);
        ASSERT_FALSE(stages.empty()) << error;
        EXPECT_EQ(Run(stages, Gbk(c.input), nullptr), c.expected) << c.input;
    }
}

// Every syllable of the shipped table spells in zhuyin, but for the few
// interjections bopomofo has no letters for.
TEST_F(TextFormPlanTest, EverySyllableOfTheShippedTableSpellsInZhuyin) {
    const Bytes table =
        ReadFileBytes(std::string(VARNISK_TEST_SOURCE_CONF_DIR) + "pinyintable.txt");
    std::set<std::string> syllables;
    std::string line;
    for (const unsigned char b : table) {
        if (b != '\n') {
            line += static_cast<char>(b);
            continue;
        }
        std::string value = line.substr(line.find('\t') + 1) + " ";
        for (std::size_t at = 0, space; (space = value.find(' ', at)) != std::string::npos;
             at = space + 1) {
            syllables.insert(value.substr(at, space - at));
        }
        line.clear();
    }
    ASSERT_GT(syllables.size(), 1000u);
    const std::set<std::string> unspelled = {"hm", "hng", "m", "n", "ng"};
    for (const std::string& syllable : syllables) {
        const std::string zhuyin = Styled(syllable, ToneStyle::kZhuyin);
        const std::string letters = syllable.substr(0, syllable.size() - 1);
        if (unspelled.count(letters) != 0) {
            EXPECT_EQ(zhuyin, syllable);
            continue;
        }
        // GBK symbols only: bopomofo (A8C5-A8E9) and the tone marks.
        ASSERT_EQ(zhuyin.size() % 2, 0u) << syllable;
        for (std::size_t i = 0; i < zhuyin.size(); i += 2) {
            const auto lead = static_cast<unsigned char>(zhuyin[i]);
            const auto trail = static_cast<unsigned char>(zhuyin[i + 1]);
            const bool letter = lead == 0xA8 && trail >= 0xC5 && trail <= 0xE9;
            const bool mark =
                (lead == 0xA8 && trail >= 0x40 && trail <= 0x42) || (lead == 0xA1 && trail == 0xA6);
            EXPECT_TRUE(letter || mark) << syllable;
        }
    }
}

} // namespace
