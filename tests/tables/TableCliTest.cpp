// The table-driven operations end to end: the varnisk program converts a real
// text file with the shipped tables, and the result is what iconv makes of it.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace morvane;

namespace {

// The shipped sample text with the rarer characters and symbols of GBK
// appended, so that more than the common characters travel the whole road.
Bytes SampleText() {
    Bytes text =
        ReadFileBytes(std::string(VARNISK_TEST_SOURCE_CONF_DIR) + "../../samples/sample-utf8.txt");
    const std::string extra = "镕丂亐①ⅰ─━╋〇é￥（１２３）［ａｂｃ］\r\n";
    text.insert(text.end(), extra.begin(), extra.end());
    return text;
}

struct CliCase {
    const char* name;
    const char* operation;
    const char* inputEncoding;  // iconv's name; the sample is converted into it
    const char* outputEncoding; // iconv's name for the expected result
};

class TableCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(TableCli, ConvertsTheSampleLikeIconv) {
    const CliCase& c = GetParam();
    const char* program = std::getenv("VARNISK_BIN");
    if (program == nullptr || *program == '\0') {
        GTEST_SKIP() << "VARNISK_BIN names no program; run through ctest";
    }
    ScratchFolder scratch;
    Bytes input;
    ASSERT_TRUE(IconvConvert("UTF-8", c.inputEncoding, SampleText(), &input));
    Bytes expected;
    ASSERT_TRUE(IconvConvert(c.inputEncoding, c.outputEncoding, input, &expected));
    scratch.Write("in.txt", input);
    const std::string command = std::string("'") + program + "' convert '" + c.operation +
                                "' in.txt -o out.txt --conf '" + VARNISK_TEST_SOURCE_CONF_DIR +
                                "' > stdout.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ToHex(ReadFileBytes("stdout.txt"));
    EXPECT_EQ(ToHex(ReadFileBytes("out.txt")), ToHex(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TableCli,
    ::testing::Values(
        CliCase{"GbkToUnicode", "GBK-->UNICODE-little-endian", "GBK", "UTF-16LE"},
        CliCase{"UnicodeLittleEndianToGbk", "UNICODE-little-endian-->GBK", "UTF-16LE", "GBK"},
        CliCase{"UnicodeBigEndianToGbk", "UNICODE-big-endian-->GBK", "UTF-16BE", "GBK"},
        CliCase{"GbToUtf8", "GB-->UTF8", "GBK", "UTF-8"}),
    [](const ::testing::TestParamInfo<CliCase>& caseInfo) { return caseInfo.param.name; });

// BIG5 by way of traditional forms has no iconv equivalent: the sample's own
// words are checked instead.
TEST(TableCliBig5, GbAndGbkTextBecomesTraditionalBig5) {
    const char* program = std::getenv("VARNISK_BIN");
    if (program == nullptr || *program == '\0') {
        GTEST_SKIP() << "VARNISK_BIN names no program; run through ctest";
    }
    ScratchFolder scratch;
    const std::string text = "这是一个用来演示编码转换的小文件，简体中文。\n";
    const std::string traditional = "這是一個用來演示編碼轉換的小文件，簡體中文。\n";
    Bytes input;
    Bytes expected;
    ASSERT_TRUE(IconvConvert("UTF-8", "GB2312", ToBytes(text), &input));
    ASSERT_TRUE(IconvConvert("UTF-8", "CP950", ToBytes(traditional), &expected));
    scratch.Write("in.txt", input);
    for (const char* operation : {"GB-->BIG5", "GBK-->BIG5"}) {
        const std::string command = std::string("'") + program + "' convert '" + operation +
                                    "' in.txt --conf '" + VARNISK_TEST_SOURCE_CONF_DIR +
                                    "' > stdout.txt 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << operation;
        EXPECT_EQ(ToHex(ReadFileBytes("in.txt.txt")), ToHex(expected)) << operation;
    }
}

// A shipped table cut at a line end, or given a value of the wrong width,
// would convert with characters missing or zero bytes written: the operation
// fails and names the file and the fault, and writes nothing.
TEST(TableCliDamaged, CutOrWrongWidthTablesAreRefused) {
    const char* program = std::getenv("VARNISK_BIN");
    if (program == nullptr || *program == '\0') {
        GTEST_SKIP() << "VARNISK_BIN names no program; run through ctest";
    }
    const Bytes pairs = ReadFileBytes(std::string(VARNISK_TEST_SOURCE_CONF_DIR) + "UNI2GBK.txt");
    const std::string whole(pairs.begin(), pairs.end());
    std::size_t thousandLines = 0;
    for (int line = 0; line < 1000; ++line) {
        thousandLines = whole.find('\n', thousandLines) + 1;
    }
    const Bytes utf8 =
        ReadFileBytes(std::string(VARNISK_TEST_SOURCE_CONF_DIR) + "gbk2utf8.txt");
    std::string narrowUtf8(utf8.begin(), utf8.end());
    narrowUtf8.replace(0, narrowUtf8.find('\n'), "0x00e4b8");
    const struct {
        const char* file;
        std::string content;
        const char* operation;
        const char* fault;
    } cases[] = {
        {"UNI2GBK.txt", whole.substr(0, thousandLines), "UNICODE-little-endian-->GBK",
         "cut short: no entry for 20791 of the 21791 GBK characters"},
        {"UNI2GBK.txt", whole + "2d4e 0041\n", "UNICODE-little-endian-->GBK",
         "a value that is no GBK code on line 21792"},
        {"gbk2utf8.txt", narrowUtf8, "GB-->UTF8", "a value that is no UTF-8 character on line 1"},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        std::filesystem::create_directory("tables");
        for (const char* name : {"GBK2UNI.txt", "UNI2GBK.txt", "GBK2BIG5.txt", "gbk2utf8.txt"}) {
            std::filesystem::copy_file(std::string(VARNISK_TEST_SOURCE_CONF_DIR) + name,
                                       std::string("tables/") + name);
        }
        scratch.Write(std::string("tables/") + c.file, c.content);
        scratch.Write("in.txt", "ab");
        const std::string command = std::string("'") + program + "' convert '" + c.operation +
                                    "' in.txt --conf tables/ > stdout.txt 2>&1";
        EXPECT_NE(std::system(command.c_str()), 0) << c.fault;
        const Bytes said = ReadFileBytes("stdout.txt");
        EXPECT_NE(std::string(said.begin(), said.end()).find(std::string(c.file) + ": " + c.fault),
                  std::string::npos)
            << std::string(said.begin(), said.end());
        EXPECT_FALSE(std::filesystem::exists("in.txt.txt")) << c.fault;
    }
}

} // namespace
