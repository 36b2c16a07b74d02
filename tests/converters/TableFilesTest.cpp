// Reading the three table formats: what lands in the table, what is logged and
// what is printed when a file and its count disagree.
#include "converters/TableFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TableFilesTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory("log"); }

    std::string Folder() const { return m_scratch.Path().string() + "/"; }

    std::string Log() const {
        const Bytes bytes = ReadFileBytes(m_scratch.Path() / "log/Morvane.log");
        return std::string(bytes.begin(), bytes.end());
    }

    std::string LoadedLine(long items, const std::string& name) const {
        return "  ** " + std::to_string(items) +
               " conversion table items loaded from file : " + Folder() + name + ".\n";
    }

    struct CountList {
        std::int32_t status = 0;
        std::vector<std::uint16_t> entries;
        std::string printed;
    };

    CountList LoadCountList(const std::string& content) {
        m_scratch.Write("list.txt", content);
        CountList list;
        std::uint16_t* table = nullptr;
        std::int32_t count = -1;
        ::testing::internal::CaptureStdout();
        list.status = LoadCountPrefixedList(Folder().c_str(), "list.txt", &table, &count);
        list.printed = ::testing::internal::GetCapturedStdout();
        if (table != nullptr) {
            list.entries.assign(table, table + count);
        }
        EXPECT_EQ(table == nullptr, count == 0);
        std::free(table);
        return list;
    }

    ScratchFolder m_scratch;
};

TEST_F(TableFilesTest, CountListTakesAsManyEntriesAsDeclared) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::uint16_t> entries;
        std::string printed;
        long logged;
    } cases[] = {
        {"exact, mixed case, CR LF, no final line end",
         "3\r\n0x024E\r\n0xfffd\r\n0x1",
         {0x024E, 0xFFFD, 1},
         "",
         3},
        {"more entries than declared",
         "3\n0x1\n0x2\n0x3\n0x4\n0x5\n",
         {1, 2, 3},
         "read file error i 5 total 3\n",
         3},
        {"fewer entries than declared",
         "4\n0x1\n0x2\n",
         {1, 2, 0, 0},
         "read file error i 2 total 4\n",
         4},
        {"low 16 bits kept", "1\n0x12345\n", {0x2345}, "", 1},
        {"reading stops at another form",
         "3\n0x1\n0X2\n0x3\n",
         {1, 0, 0},
         "read file error i 1 total 3\n",
         3},
        {"entry without count reads count 0", "0x8140\n0x8141\n", {}, "", 0},
        {"negative count means no table", "-5\n0x1\n", {}, "read file error i 1 total 0\n", 0},
        {"huge negative count", "-99999999999999999999\n", {}, "", 0},
        {"no number at all", "abc\n", {}, "", 0},
        {"empty file", "", {}, "", 0},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("log/Morvane.log");
        const CountList list = LoadCountList(c.content);
        EXPECT_EQ(list.status, 0) << c.name;
        EXPECT_EQ(list.entries, c.entries) << c.name;
        EXPECT_EQ(list.printed, c.printed) << c.name;
        EXPECT_NE(Log().find(LoadedLine(c.logged, "list.txt")), std::string::npos) << c.name << "\n"
                                                                                   << Log();
    }
}

TEST_F(TableFilesTest, MissingFilesFailWithMinusTwoAndOneLogLine) {
    std::uint16_t* table = nullptr;
    std::int32_t count = 0;
    std::uint32_t* slots32 = nullptr;
    std::vector<std::uint16_t> slots(kPairListSlots);
    EXPECT_EQ(LoadCountPrefixedList(Folder().c_str(), "GBK2UNI.txt", &table, &count), -2);
    EXPECT_EQ(LoadPairList(Folder().c_str(), "UNI2GBK.txt", slots.data()), -2);
    EXPECT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots32), -2);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(slots32, nullptr);
    const std::string log = Log();
    for (const char* name : {"GBK2UNI.txt", "UNI2GBK.txt", "gbk2utf8.txt"}) {
        EXPECT_NE(log.find(" Can't open the configure file: " + Folder() + name + " \n\n"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(log.find("loaded"), std::string::npos);
}

TEST_F(TableFilesTest, PairListLaterEntriesWinAndKeysKeepSixteenBits) {
    m_scratch.Write("UNI2GBK.txt", "2d4e d6d0\n2D4E 0xD6D1\r\n12e900 a8a6   0x4100 0x8140\nfffe\n");
    std::vector<std::uint16_t> slots(kPairListSlots);
    EXPECT_EQ(LoadPairList(Folder().c_str(), "UNI2GBK.txt", slots.data()), 0);
    EXPECT_EQ(slots[0x2D4E], 0xD6D1);
    EXPECT_EQ(slots[0xE900], 0xA8A6);
    EXPECT_EQ(slots[0x4100], 0x8140);
    EXPECT_EQ(slots[0xFFFE], 0) << "an entry without its value is not stored";
    EXPECT_NE(Log().find(LoadedLine(4, "UNI2GBK.txt")), std::string::npos) << Log();
}

TEST_F(TableFilesTest, Utf8ListKeepsItsSlotsAndCountsEveryEntry) {
    std::string content;
    for (int n = 0; n < kUtf8ListSlots + 4; ++n) {
        content += "0x" + std::to_string(n + 1) + "\n";
    }
    m_scratch.Write("gbk2utf8.txt", content);
    std::uint32_t* slots = nullptr;
    EXPECT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots), 0);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots[0], 0x1u);
    EXPECT_EQ(slots[9], 0x10u);
    EXPECT_EQ(slots[kUtf8ListSlots - 1], 0x22046u);
    std::free(slots);
    EXPECT_NE(Log().find(LoadedLine(kUtf8ListSlots + 4, "gbk2utf8.txt")), std::string::npos)
        << Log();

    m_scratch.Write("gbk2utf8.txt", "0xe4b8ad\nmore\n0x1\n");
    EXPECT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots), 0);
    EXPECT_EQ(slots[0], 0xE4B8ADu);
    EXPECT_EQ(slots[1], 0u);
    std::free(slots);
    EXPECT_NE(Log().find(LoadedLine(1, "gbk2utf8.txt")), std::string::npos) << Log();
}

} // namespace
