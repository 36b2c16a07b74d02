// Reading the three table formats: what lands in the table, what is logged,
// and the refusal of a damaged table.
#include "converters/TableFiles.h"
#include "support/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace morvane;

namespace {

// Writes small or full-size table files into a scratch folder, runs the three loaders on them, and
// compares the return code, the filled table, the error text and the log. The fixture ties these
// together: loaders take Folder() and a bare file name, and their messages go through m_route to a
// log file that Log() reads back whole. Faults are tested as rows of name, content and expected
// message, with lists long enough that the fault under test is the one reported. A refused table
// and a missing file both give -2, and a loaded one gives 0.
class TableFilesTest : public ::testing::Test {
protected:
    // Runs after the members are constructed and before the test body. The log path is relative
    // while Log() reads under m_scratch, so the two name the same file only while the scratch
    // folder is the working directory.
    void SetUp() override { std::filesystem::create_directory("log"); }

    CLogFile m_log{"./log/Morvane.log"};
    // Declared after m_log because it takes that object's sink; members are destroyed in reverse
    // order, so the route also goes first.
    CLogRoute m_route{m_log.Sink()};

    // The trailing slash belongs to the contract: the expected messages are this text with the
    // file name appended directly.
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

std::string Repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

// A list of count entries, entry i being i + 1, in the form the generator writes.
std::string Entries(int count) {
    // The digits after 0x are decimal, so only the first nine entries read back as i + 1: entry 9
    // is written 0x10 and reads as 16. A test that checks a value should stay within those nine.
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
    // Two entries, kGbkPositions - 3 generated ones and a last one add up to exactly the declared
    // count. The list also mixes CRLF with LF and ends without a line break, so the final entry
    // must be taken at the end of the file.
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
    // The loader hands over an allocation that the caller releases with free, not delete.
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
        // Starts at -1 so that the 0 expected below can only have been written by the failing
        // call.
        std::int32_t count = -1;
        std::string error;
        EXPECT_EQ(LoadCountPrefixedList(Folder().c_str(), "list.txt", &table, &count, &error), -2)
            << c.name;
        EXPECT_EQ(table, nullptr) << c.name;
        EXPECT_EQ(count, 0) << c.name;
        EXPECT_EQ(error, Folder() + "list.txt: " + c.fault) << c.name;
    }
    // Three lines short of a full list: each row on wrong values puts three lines of its own in
    // front, which makes the length right and leaves the value as the only fault. A plain 0x0 is
    // accepted as an empty slot.
    const std::string noCharacters = Repeated("0x0\n", kUtf8ListSlots - 3);
    const DamageCase utf8Lists[] = {
        {"empty", "", "the table is empty"},
        {"cut short", Repeated("0x0\n", kUtf8ListSlots - 1), "cut short: 22045 of 22046 entries"},
        {"too many", Repeated("0x0\n", kUtf8ListSlots + 4), "more than 22046 entries"},
        {"garbage line", "0xe4b8ad\nmore\n" + Entries(10), "text that is not an entry on line 2"},
        // Values of the wrong width: nothing, or half a character, would be written.
        {"leading zero byte", "0x0\n0x00e4b8\n0x0\n" + noCharacters,
         "a value that is no UTF-8 character on line 2"},
        {"ASCII not at the top", "0x0\n0x0\n0x41\n" + noCharacters,
         "a value that is no UTF-8 character on line 3"},
        {"half a character", "0xe4b800\n0x0\n0x0\n" + noCharacters,
         "a value that is no UTF-8 character on line 1"},
        {"surrogate", "0xeda080\n0x0\n0x0\n" + noCharacters,
         "a value that is no UTF-8 character on line 1"},
    };
    for (const DamageCase& c : utf8Lists) {
        m_scratch.Write("gbk2utf8.txt", c.content);
        std::uint32_t* slots = nullptr;
        std::string error;
        EXPECT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots, &error), -2) << c.name;
        EXPECT_EQ(slots, nullptr) << c.name;
        EXPECT_EQ(error, Folder() + "gbk2utf8.txt: " + c.fault) << c.name;
    }
    // Holds an entry for each GBK character the loader demands. Rows on wrong keys or values
    // append one line to it, so that completeness cannot be the fault.
    const std::string complete = CompletePairList("");
    // The line after the complete list's.
    const std::string next =
        std::to_string(std::count(complete.begin(), complete.end(), '\n') + 1);
    // Keys are written low byte first: 4100 is U+0041 and 00d8 is U+D800, hence the refusals as
    // ASCII and as a surrogate. In the row cut at a line end, rfind starts at size - 2 to step
    // over the final line break, finds the one before it, and so drops exactly the last line. Two
    // valid entries leave 21791 - 2 = 21789 characters without one.
    const DamageCase pairLists[] = {
        {"empty", "\n", "the table is empty"},
        {"value missing", "2d4e d6d0\nfffe\n", "text that is not an entry on line 2"},
        {"garbage line", "2d4e d6d0\nzz 12\n", "text that is not an entry on line 2"},
        {"key beyond sixteen bits", "12e900 a8a6\n", "text that is not an entry on line 1"},
        // A line cut off the end leaves a GBK character that nothing writes.
        {"cut at a line end", complete.substr(0, complete.rfind('\n', complete.size() - 2) + 1),
         "cut short: no entry for 1 of the 21791 GBK characters (the first FE4F)"},
        {"only a few lines", "2d4e d6d0\n874e bbd5\n",
         "cut short: no entry for 21789 of the 21791 GBK characters (the first 8140)"},
        {"a value that would write a zero byte", complete + "2d4e 0041\n",
         "a value that is no GBK code on line " + next},
        {"a value beyond the code space", complete + "2d4e 80a1\n",
         "a value that is no GBK code on line " + next},
        {"an ASCII key", complete + "4100 a3c1\n",
         "a key that is no character above ASCII on line " + next},
        {"a surrogate key", complete + "00d8 a1f5\n",
         "a key that is no character above ASCII on line " + next},
    };
    for (const DamageCase& c : pairLists) {
        m_scratch.Write("UNI2GBK.txt", c.content);
        // This loader fills a table the caller provides, whereas the other two hand back an
        // allocation. A new vector for each row starts from zeros, so nothing carries over from
        // the row before.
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
    // No error string is passed here or in the two calls below; the log alone carries the reason.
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
    // The word stands in the success line, so its absence shows that no load was reported.
    // Messages contain the file path, so a table name with "loaded" in it would break this check.
    EXPECT_EQ(log.find("loaded"), std::string::npos);
}

TEST_F(TableFilesTest, PairListLaterEntriesWinAndEntriesMayCarryPrefixes) {
    // The last two entries share a line, separated by spaces only, so an entry need not end at a
    // line break.
    m_scratch.Write("UNI2GBK.txt", CompletePairList("2d4e d6d0\n2D4E 0xD6D1\r\ne900 a8a6   "
                                                    "0x004e 0x8140\n"));
    std::vector<std::uint16_t> slots(kPairListSlots);
    EXPECT_EQ(LoadPairList(Folder().c_str(), "UNI2GBK.txt", slots.data()), 0);
    // The slot index is the key as written, low byte first: U+4E2D is found at 0x2D4E, not at
    // 0x4E2D.
    EXPECT_EQ(slots[0x2D4E], 0xD6D1);
    EXPECT_EQ(slots[0xE900], 0xA8A6);
    EXPECT_EQ(slots[0x004E], 0x8140);
    // The log counts entries read, not slots filled: the repeated key 2d4e counts twice, which
    // gives four on top of the complete list.
    EXPECT_NE(Log().find(LoadedLine(21791 + 4, "UNI2GBK.txt")), std::string::npos) << Log();
}

TEST_F(TableFilesTest, Utf8ListFillsEverySlot) {
    // Four entries, kUtf8ListSlots - 5 empty ones and a last one without a line break fill the
    // list exactly. Bytes are aligned to bit 23, so a one-byte character is 0x410000 and a
    // two-byte one 0xC2B700.
    m_scratch.Write("gbk2utf8.txt", "0xe4b8ad\n0x410000\n0xC2B700\n0xFFE4B8AD\n" +
                                        Repeated("0x0\n", kUtf8ListSlots - 5) + "0xefbfbd");
    std::uint32_t* slots = nullptr;
    ASSERT_EQ(LoadUtf8List(Folder().c_str(), "gbk2utf8.txt", &slots), 0);
    EXPECT_EQ(slots[0], 0xE4B8ADu);
    EXPECT_EQ(slots[1], 0x410000u);
    EXPECT_EQ(slots[2], 0xC2B700u);
    // The loader keeps all 32 bits in the slot; the top byte neither fails the check nor is
    // removed, so code that reads a slot has to disregard it.
    EXPECT_EQ(slots[3], 0xFFE4B8ADu) << "bits above 23 are ignored";
    EXPECT_EQ(slots[9], 0u);
    EXPECT_EQ(slots[kUtf8ListSlots - 1], 0xEFBFBDu);
    std::free(slots);
    EXPECT_NE(Log().find(LoadedLine(kUtf8ListSlots, "gbk2utf8.txt")), std::string::npos) << Log();
}

// The entries that are written must be what the list stands for: a UTF-16
// character (no zero, no surrogate) or a BIG5 code (no byte of zero); the
// entries of codes that hold no character are never written and not checked.
TEST_F(TableFilesTest, CountListEntriesMustBeWhatTheListHolds) {
    const std::string declared = std::to_string(kGbkPositions) + "\n";
    // Builds a full list with one entry of interest. The last entry is chosen first, so a position
    // equal to the last index would yield the substitute, not the value.
    auto list = [&](int position, const char* value, const char* others, const char* last) {
        std::string text = declared;
        for (int i = 0; i < kGbkPositions; ++i) {
            text += i == kGbkPositions - 1 ? last : i == position ? value : others;
            text += "\n";
        }
        return text;
    };
    const struct {
        const char* name;
        CountListValues values;
        std::string content;
        std::string fault; // empty: loads
    } cases[] = {
        {"UTF-16", CountListValues::kUtf16, list(0, "0x024E", "0x024E", "0xFFFD"), ""},
        {"UTF-16 zero", CountListValues::kUtf16, list(1, "0x0000", "0x024E", "0xFFFD"),
         "the entry of 8141 is no UTF-16 character (0x0000)"},
        {"UTF-16 surrogate", CountListValues::kUtf16, list(191, "0x00D8", "0x024E", "0xFFFD"),
         "the entry of 8240 is no UTF-16 character (0x00D8)"},
        {"UTF-16 zero where no character is", CountListValues::kUtf16,
         list(63, "0x0000", "0x024E", "0xFFFD"), ""},
        {"UTF-16 substitute", CountListValues::kUtf16, list(0, "0x024E", "0x024E", "0xDC00"),
         "the substitute (the last entry) is no UTF-16 character (0xDC00)"},
        {"BIG5", CountListValues::kBig5, list(0, "0xA440", "0xA440", "0xBCA1"), ""},
        {"BIG5 one byte", CountListValues::kBig5, list(2, "0x0041", "0xA440", "0xBCA1"),
         "the entry of 8142 is no BIG5 code (0x0041)"},
        {"BIG5 trail", CountListValues::kBig5, list(2, "0xA480", "0xA440", "0xBCA1"),
         "the entry of 8142 is no BIG5 code (0xA480)"},
        {"BIG5 substitute of one byte", CountListValues::kBig5,
         list(0, "0xA440", "0xA440", "0x0041"),
         "the substitute (the last entry) is no BIG5 code (0x0041)"},
        {"anything", CountListValues::kAny, list(0, "0x0", "0x0", "0x0"), ""},
    };
    for (const auto& c : cases) {
        m_scratch.Write("list.txt", c.content);
        std::uint16_t* table = nullptr;
        std::int32_t count = 0;
        std::string error;
        EXPECT_EQ(LoadCountPrefixedList(Folder().c_str(), "list.txt", &table, &count, &error,
                                        c.values),
                  c.fault.empty() ? 0 : -2)
            << c.name;
        EXPECT_EQ(error, c.fault.empty() ? "" : Folder() + "list.txt: " + c.fault) << c.name;
        // Runs for refused rows too, where the pointer is still null and free does nothing.
        std::free(table);
    }
}

} // namespace
