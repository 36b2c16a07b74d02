// Reading the three table formats: what lands in the table, what is logged,
// and the refusal of a damaged table.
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

    ScratchFolder m_scratch;
};

// A list of count entries, entry i being i + 1, in the form the generator writes.
std::string Entries(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "0x" + std::to_string(i + 1) + "\n";
    }
    return text;
}

struct DamageCase {
    const char* name;
    std::string content;
    std::string fault; // what the message must say after the path
};

TEST_F(TableFilesTest, CountListHoldsEveryGbkPosition) {
    m_scratch.Write("list.txt", std::to_string(kGbkPositions) + "\r\n0x024E\r\n0xfffd\r\n" +
                                    Entries(kGbkPositions - 3) + "0x12345");
    std::uint16_t* table = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(LoadCountPrefixedList(Folder().c_str(), "list.txt", &table, &count), 0);
    ASSERT_EQ(count, kGbkPositions);
    EXPECT_EQ(table[0], 0x024E);
    EXPECT_EQ(table[1], 0xFFFD);
    EXPECT_EQ(table[2], 1);
    EXPECT_EQ(table[kGbkPositions - 1], 0x2345) << "the low 16 bits are kept";
    std::free(table);
    EXPECT_NE(Log().find(LoadedLine(kGbkPositions, "list.txt")), std::string::npos) << Log();
}

// A table that is not whole would convert text with zeros or wrong
// characters and report success: it is refused, and the message says which
// file and what is wrong with it.
TEST_F(TableFilesTest, DamagedListsAreRefusedWithTheFileAndTheFault) {
    const std::string full = Entries(kGbkPositions);
    const std::string declared = std::to_string(kGbkPositions) + "\n";
    const DamageCase countLists[] = {
        {"empty", "", "the table is empty"},
        {"blank", " \n\n", "the table is empty"},
        {"no count", full, "no entry count on line 1"},
        {"another count", "3\n0x1\n0x2\n0x3\n", "declares 3 entries where a GBK table has 24066"},
        {"cut short", declared + Entries(100), "cut short: 100 of 24066 entries"},
        {"cut inside an entry", declared + Entries(100) + "0x", "cut short: 100 of 24066 entries"},
        {"garbage line", declared + Entries(5) + "hello\n" + Entries(10),
         "text that is not an entry on line 7"},
        {"upper-case prefix", declared + "0X1\n", "text that is not an entry on line 2"},
        {"too many", declared + full + "0x1\n", "more than 24066 entries"},
    };
    for (const DamageCase& c : countLists) {
        m_scratch.Write("list.txt", c.content);
        std::uint16_t* table = nullptr;
        std::int32_t count = -1;
        std::string error;
        EXPECT_EQ(LoadCountPrefixedList(Folder().c_str(), "list.txt", &table, &count, &error), -2)
            << c.name;
        EXPECT_EQ(table, nullptr) << c.name;
        EXPECT_EQ(count, 0) << c.name;
        EXPECT_EQ(error, Folder() + "list.txt: " + c.fault) << c.name;
    }
    const DamageCase utf8Lists[] = {
        {"empty", "", "the table is empty"},
        {"cut short", Entries(kUtf8ListSlots - 1), "cut short: 22045 of 22046 entries"},
        {"too many", Entries(kUtf8ListSlots + 4), "more than 22046 entries"},
        {"garbage line", "0xe4b8ad\nmore\n" + Entries(10), "text that is not an entry on line 2"},
    };
    for (const DamageCase& c : utf8Lists) {
        m_scratch.Write("gbk2utf8.txt", c.content);
        std::uint32_t* slots = nullptr;
        std::string error;
        EXPECT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots, &error), -2) << c.name;
        EXPECT_EQ(slots, nullptr) << c.name;
        EXPECT_EQ(error, Folder() + "gbk2utf8.txt: " + c.fault) << c.name;
    }
    const DamageCase pairLists[] = {
        {"empty", "\n", "the table is empty"},
        {"value missing", "2d4e d6d0\nfffe\n", "text that is not an entry on line 2"},
        {"garbage line", "2d4e d6d0\nzz 12\n", "text that is not an entry on line 2"},
        {"key beyond sixteen bits", "12e900 a8a6\n", "text that is not an entry on line 1"},
    };
    for (const DamageCase& c : pairLists) {
        m_scratch.Write("UNI2GBK.txt", c.content);
        std::vector<std::uint16_t> slots(kPairListSlots);
        std::string error;
        EXPECT_EQ(LoadPairList(Folder().c_str(), "UNI2GBK.txt", slots.data(), &error), -2)
            << c.name;
        EXPECT_EQ(error, Folder() + "UNI2GBK.txt: " + c.fault) << c.name;
    }
    EXPECT_NE(Log().find("Damaged conversion table " + Folder() + "list.txt: "), std::string::npos);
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

TEST_F(TableFilesTest, PairListLaterEntriesWinAndEntriesMayCarryPrefixes) {
    m_scratch.Write("UNI2GBK.txt", "2d4e d6d0\n2D4E 0xD6D1\r\ne900 a8a6   0x4100 0x8140\n");
    std::vector<std::uint16_t> slots(kPairListSlots);
    EXPECT_EQ(LoadPairList(Folder().c_str(), "UNI2GBK.txt", slots.data()), 0);
    EXPECT_EQ(slots[0x2D4E], 0xD6D1);
    EXPECT_EQ(slots[0xE900], 0xA8A6);
    EXPECT_EQ(slots[0x4100], 0x8140);
    EXPECT_NE(Log().find(LoadedLine(4, "UNI2GBK.txt")), std::string::npos) << Log();
}

TEST_F(TableFilesTest, Utf8ListFillsEverySlot) {
    m_scratch.Write("gbk2utf8.txt", "0xe4b8ad\n" + Entries(kUtf8ListSlots - 1));
    std::uint32_t* slots = nullptr;
    ASSERT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots), 0);
    EXPECT_EQ(slots[0], 0xE4B8ADu);
    EXPECT_EQ(slots[9], 0x9u);
    EXPECT_EQ(slots[kUtf8ListSlots - 1], 0x22045u);
    std::free(slots);
    EXPECT_NE(Log().find(LoadedLine(kUtf8ListSlots, "gbk2utf8.txt")), std::string::npos) << Log();
}

} // namespace
