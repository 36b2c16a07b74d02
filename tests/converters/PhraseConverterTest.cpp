#include "converters/GbSplitter.h"
#include "converters/GbToPinyin.h"
#include "engine/ConverterFactory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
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

std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A configuration folder holding both phrase tables.
class PhraseConverterTest : public ::testing::Test {
protected:
    void WriteTables(const std::string& pinyin, const std::string& split) {
        m_scratch.Write("pinyintable.txt", Gbk(pinyin));
        m_scratch.Write("splittable.txt", Gbk(split));
    }
    std::string Folder() const { return m_scratch.Path().string() + "/"; }

    ScratchFolder m_scratch;
};

TEST_F(PhraseConverterTest, EachConverterReadsItsOwnTable) {
    WriteTables("中\tzhong1\n国\tguo2\n", "好\t女子\n好\t女 子\n");
    struct {
        std::int32_t type;
        std::string input;
        std::string expected;
    } cases[] = {
        // Line ends stay as they are and nothing is added after the last.
        {ConverterType::kGbToPinyin, "中国\r\n", "zhong1guo2\r\n"},
        {ConverterType::kGbToPinyin, "中\n\n", "zhong1\n\n"},
        {ConverterType::kGbSplitter, "好\r\n", "女子\r\n"},
        {ConverterType::kGbToPinyin, "中，", "zhong1，"},
        {ConverterType::kGbToPinyin, "好", "好"},
        {ConverterType::kGbSplitter, "好", "女子"},
        {ConverterType::kGbSplitter, "中国", "中国"},
        {ConverterType::kGbToPinyin, "", ""},
        {ConverterType::kGbSplitter, "", ""},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<CConverter> converter(CreateConverter(Folder().c_str(), c.type));
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(converter->GetTypeConstant(1, 2, 3), 0);
        ConvertState state;
        state.pending = 9;
        state.mode = 7;
        state.bigEndian = 1;
        const Delivery delivery = RunConverter(*converter, ToBytes(Gbk(c.input)), &state);
        EXPECT_EQ(delivery.status, 0);
        EXPECT_EQ(delivery.calls, 1);
        EXPECT_EQ(delivery.pendingReported, 0);
        EXPECT_EQ(Text(delivery.bytes), Gbk(c.expected)) << c.type << " " << c.input;
        EXPECT_EQ(state.pending, 0);
        EXPECT_EQ(state.mode, 7);
        EXPECT_EQ(state.bigEndian, 1);
    }
}

// A fixed output of 20 bytes per input byte used to cut long values short.
TEST_F(PhraseConverterTest, LongValuesAreNeverCut) {
    const std::string components(240, 'x');
    WriteTables("中\tzhong1\n", "中\t" + components + "\n");
    CGbSplitter splitter;
    ASSERT_EQ(splitter.Load(Folder().c_str()), 0);
    ConvertState state;
    const Delivery delivery = RunConverter(splitter, ToBytes(Gbk("中中")), &state);
    EXPECT_EQ(Text(delivery.bytes), components + components);
}

TEST_F(PhraseConverterTest, LoadAgainReplacesTheTable) {
    WriteTables("中\tzhong1\n", "");
    CGbToPinyin converter;
    ASSERT_EQ(converter.Load(Folder().c_str()), 0);
    WriteTables("中\tzhong4\n", "");
    ASSERT_EQ(converter.Load(Folder().c_str()), 0);
    ConvertState state;
    EXPECT_EQ(Text(RunConverter(converter, ToBytes(Gbk("中")), &state).bytes), "zhong4");
}

TEST_F(PhraseConverterTest, RefusesInputItCannotRead) {
    WriteTables("中\tzhong1\n", "");
    CGbToPinyin loaded;
    ASSERT_EQ(loaded.Load(Folder().c_str()), 0);
    CGbToPinyin unloaded;
    struct {
        CGbToPinyin* converter;
        const unsigned char* input;
        std::int32_t length;
    } cases[] = {{&loaded, nullptr, 4},
                 {&loaded, reinterpret_cast<const unsigned char*>("ab"), -1},
                 {&unloaded, reinterpret_cast<const unsigned char*>("ab"), 2}};
    for (const auto& c : cases) {
        ConvertState state;
        int calls = 0;
        EXPECT_EQ(c.converter->Convert(
                      c.input, c.length,
                      [](const unsigned char*, std::int32_t, std::int32_t, void* data) {
                          ++*static_cast<int*>(data);
                          return 1;
                      },
                      &calls, &state),
                  -1);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(state.pending, c.length);
    }
}

TEST(PhraseConverterLoad, MissingOrEmptyTableFailsTheLoadWithTheReason) {
    const ScratchFolder scratch;
    scratch.Write("pinyintable.txt", "");
    const std::string folder = scratch.Path().string() + "/";
    std::string error;
    EXPECT_EQ(CreateConverter(folder.c_str(), ConverterType::kGbSplitter, &error), nullptr);
    EXPECT_EQ(error, folder + "splittable.txt: cannot open the table (No such file or directory)");
    EXPECT_EQ(CreateConverter(folder.c_str(), ConverterType::kGbToPinyin, &error), nullptr);
    EXPECT_EQ(error, folder + "pinyintable.txt: the table is empty");
}

// The shipped tables: the formats they promise and readings of ordinary text.
class ShippedTables : public ::testing::Test {
protected:
    static std::string Convert(std::int32_t type, const std::string& utf8) {
        const std::unique_ptr<CConverter> converter(
            CreateConverter(VARNISK_TEST_SOURCE_CONF_DIR, type));
        EXPECT_NE(converter, nullptr);
        ConvertState state;
        return Text(RunConverter(*converter, ToBytes(Gbk(utf8)), &state).bytes);
    }

    static std::vector<std::pair<std::string, std::string>> Lines(const char* name) {
        const Bytes file = ReadFileBytes(std::string(VARNISK_TEST_SOURCE_CONF_DIR) + name);
        std::vector<std::pair<std::string, std::string>> lines;
        std::string line;
        for (unsigned char b : file) {
            if (b != '\n') {
                line += static_cast<char>(b);
                continue;
            }
            const std::size_t tab = line.find('\t');
            EXPECT_NE(tab, std::string::npos) << line;
            EXPECT_LE(line.size(), 255u) << line;
            lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
            line.clear();
        }
        EXPECT_TRUE(line.empty()) << "the last line ends with LF";
        return lines;
    }

    static bool IsGbkText(const std::string& text) {
        if (text.empty() || text.size() % 2 != 0) {
            return false;
        }
        Bytes utf16;
        Bytes back;
        return IcuConvert("GBK", "UTF-16LE", ToBytes(text), &utf16) &&
               IcuConvert("UTF-16LE", "GBK", utf16, &back) && Text(back) == text;
    }
};

TEST_F(ShippedTables, PinyinOfOrdinaryText) {
    struct {
        const char* text;
        const char* pinyin;
    } cases[] = {
        {"中国银行", "zhong1guo2yin2hang2"},
        {"行走", "xing2zou3"},
        {"绿色", "lv4se4"},
        {"我们的文件中的数据", "wo3men5de5wen2jian4zhong1de5shu4ju4"},
        {"重新开始", "chong2xin1kai1shi3"},
        // A common word may give a frequent character its rare reading...
        {"了解", "liao3jie3"},
        {"项目的目的", "xiang4mu4de5mu4di4"},
        // ...without cutting the words around it.
        {"为了解决", "wei4le5jie3jue2"},
        {"您真的确定", "nin2zhen1de5que4ding4"},
        {"小数点", "xiao3shu4dian3"},
        // The dictionary's neutral tones stay neutral, on the letters of the
        // sense (fen5 of "part", not fen1 of "to divide"); 一个 is mostly no
        // word but 一 and its measure word.
        {"使得", "shi3de5"},
        {"一个", "yi1ge4"},
        {"一部分", "yi1bu4fen5"},
        {"朋友的时候", "peng2you5de5shi2hou5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(ConverterType::kGbToPinyin, c.text), c.pinyin) << c.text;
    }
}

TEST_F(ShippedTables, PinyinOfNamesAndPolyphonicCharactersInContext) {
    struct {
        const char* text;
        const char* pinyin;
    } cases[] = {
        // Place and person names read as they are named.
        {"蚌埠", "beng4bu4"},
        {"成都", "cheng2du1"},
        {"曾国藩", "zeng1guo2fan1"},
        {"佛教", "fo2jiao4"},
        // A name at the start of a longer word does not cut it (ren2 hang2 is a bank).
        {"人行道", "ren2xing2dao4"},
        // A character alone reads as it mostly does alone; its words keep theirs.
        {"长得很长", "zhang3de5hen3chang2"},
        {"成长", "cheng2zhang3"},
        // A line of text, a volume, a measure word, a place.
        {"删除两行", "shan1chu2liang3hang2"},
        {"每行的长度", "mei3hang2de5chang2du4"},
        {"执行数据", "zhi2xing2shu4ju4"},
        {"逻辑卷", "luo2ji5juan4"},
        {"卷进子卷", "juan3jin4zi3juan4"},
        {"一只猫", "yi1zhi1mao1"},
        {"这只是开始", "zhe4zhi3shi4kai1shi3"},
        {"精灵之地", "jing1ling2zhi1di4"},
        // The r of erhua is written with its character's letters, neutral.
        {"这儿", "zhe4er5"},
        // A rare dictionary word does not cut across two common ones (not 数数
        // shu3 shu4 "to count", 过当 "excessive", 制模 mu2 "mould making").
        {"错误的参数数量", "cuo4wu4de5can1shu4shu4liang4"},
        {"跳过当前文件", "tiao4guo4dang1qian2wen2jian4"},
        {"控制模块", "kong4zhi4mo2kuai4"},
        // Words the frequency filter loses to 还 hai2 "still", and 脏 alone is dirty.
        {"还原备份", "huan2yuan2bei4fen4"},
        {"很脏的心脏", "hen3zang1de5xin1zang4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(ConverterType::kGbToPinyin, c.text), c.pinyin) << c.text;
    }
}

TEST_F(ShippedTables, ComponentsOfCharacters) {
    EXPECT_EQ(Convert(ConverterType::kGbSplitter, "好森湖"), Gbk("女子木木木氵胡"));
    EXPECT_EQ(Convert(ConverterType::kGbSplitter, "一"), Gbk("一"));
}

TEST_F(ShippedTables, PinyinLinesAreReadingsOfGbkKeys) {
    const std::regex reading("[a-z]+[1-5]");
    std::set<std::string> keys;
    for (const auto& [line, value] : Lines("pinyintable.txt")) {
        // "#" and a surname: the surname's reading, for names.
        const std::string key = line[0] == '#' ? line.substr(1) : line;
        ASSERT_TRUE(IsGbkText(key)) << ToHex(ToBytes(key));
        ASSERT_TRUE(line[0] != '#' || key.size() <= 4) << "single and double surnames";
        std::size_t fields = 0;
        std::size_t start = 0;
        for (std::size_t space = 0; space != std::string::npos; start = space + 1) {
            space = value.find(' ', start);
            const std::string field = value.substr(start, space - start);
            ASSERT_TRUE(std::regex_match(field, reading)) << value;
            ++fields;
        }
        ASSERT_EQ(fields, key.size() / 2) << value;
        keys.insert(key);
    }
    // Every GB2312 Han character has a reading.
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (lead == 0xD7 && trail > 0xF9) {
                continue;
            }
            const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            EXPECT_TRUE(keys.count(c) == 1) << ToHex(ToBytes(c));
        }
    }
}

TEST_F(ShippedTables, ComponentLinesAreGbkCharacters) {
    std::set<std::string> keys;
    for (const auto& [key, value] : Lines("splittable.txt")) {
        ASSERT_EQ(key.size(), 2u);
        ASSERT_TRUE(IsGbkText(key)) << ToHex(ToBytes(key));
        ASSERT_TRUE(IsGbkText(value)) << ToHex(ToBytes(value));
        ASSERT_GE(value.size(), 4u);
        ASSERT_TRUE(keys.insert(key).second) << "one line per character";
    }
}

} // namespace
