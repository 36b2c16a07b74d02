// Finding encodings by the names users give them, planning between them, and
// the operations that plan through them.
#include "engine/Encodings.h"
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Plan.h"
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace morvane;

namespace {

// Checks how encoding names are resolved, how many stages a plan takes, what a refused plan
// reports, and that the added operations convert as expected. A refusal shows as an empty stage
// list with a message in the error string. The tests share the configuration folder and the
// converters the engine keeps, so the fixture resets both around each test.
class Encodings : public testing::Test {
protected:
    void SetUp() override {
        CMorvane::SetConfigFolder(kSourceConf);
        DestroyAllConverters();
    }
    // Runs even when an ASSERT ends a test early, so a scratch folder set as the configuration
    // folder does not carry over into the next test.
    void TearDown() override {
        CMorvane::SetConfigFolder(kSourceConf);
        DestroyAllConverters();
    }
};

TEST_F(Encodings, NamesMatchWithoutRegardToCaseOrPunctuation) {
    const std::pair<const char*, const char*> names[] = {
        {"utf-8", "UTF-8"},      {"UTF8", "UTF-8"},
        {"Utf_8", "UTF-8"},      {"GB-18030", "GB18030"},
        {"gb18030", "GB18030"},  {"CP936", "GBK"},
        {"gb2312", "GBK"},       {"EUC-CN", "GBK"},
        {"GB_2312-80", "GBK"},   {"BIG-5", "BIG5"},
        {"cp950", "BIG5"},       {"big5", "BIG5"},
        {"HZ", "HZ-GB-2312"},    {"hz-gb-2312", "HZ-GB-2312"},
        {"UCS-2LE", "UTF-16LE"}, {"UNICODE", "UTF-16"},
        {"utf16be", "UTF-16BE"}, {"UTF7", "UTF-7"},
        {"UCS-4", "UTF-32BE"},   {"utf-32", "UTF-32"},
    };
    for (const auto& [given, canonical] : names) {
        const EncodingInfo* found = FindEncoding(given);
        ASSERT_NE(found, nullptr) << given;
        EXPECT_STREQ(found->name, canonical) << given;
    }
    // "-" has nothing left once punctuation is ignored and must not match by being empty.
    // "BIG5-HKSCS" shows that a known name at the start is not enough.
    for (const char* unknown : {"", "-", "auto", "UTF-9", "BIG5-HKSCS", "SHIFT_JIS"}) {
        EXPECT_EQ(FindEncoding(unknown), nullptr) << unknown;
    }
}

// A list a front end prints must not offer one name for two encodings.
TEST_F(Encodings, EveryNameNamesOneEncoding) {
    std::set<std::string> seen;
    for (const EncodingInfo& encoding : AllEncodings()) {
        // Compares addresses, so the lookup must return this very entry. An alias shared by two
        // encodings would find one of them and fail the check for the other.
        EXPECT_EQ(FindEncoding(encoding.name), &encoding);
        for (const char* alias : encoding.aliases) {
            EXPECT_EQ(FindEncoding(alias), &encoding) << alias;
        }
    }
    // The table in DifferentialTest.cpp also lists twelve and does not follow this list by itself;
    // a new encoding has to be added there too.
    EXPECT_EQ(AllEncodings().size(), 12u);
}

TEST_F(Encodings, CommonPairsTakeOneStageAndTheRestGoThroughThePivot) {
    const struct {
        const char* from;
        const char* to;
        // A pair of equal names still takes two stages, so GBK to GBK is read and written anew
        // rather than copied. A refused plan has size 0 and fails here with its message.
        std::size_t stages;
    } plans[] = {
        {"GBK", "UTF-8", 1},         {"UTF-8", "GB18030", 1},
        {"BIG5", "GBK", 1},          {"UTF-16BE", "BIG5", 1},
        {"UTF-16LE", "UTF-16BE", 1}, {"HZ", "UTF-32LE", 1},
        {"UTF-32LE", "UTF-7", 1},    {"HZ", "GBK", 2},
        {"UTF-7", "UTF-8", 2},       {"GBK", "GBK", 2},
        {"UTF-16", "UTF-16LE", 1},   {"UTF-8", "HZ", 2},
        {"UTF-16", "UTF-16", 2},     {"UTF-32", "GBK", 2},
    };
    for (const auto& plan : plans) {
        std::string error;
        EXPECT_EQ(PlanConversion(plan.from, plan.to, &error).size(), plan.stages)
            << plan.from << " to " << plan.to << ": " << error;
    }
}

TEST_F(Encodings, UnknownNamesAreRefusedByName) {
    std::string error;
    EXPECT_TRUE(PlanConversion("GBK", "EBCDIC", &error).empty());
    EXPECT_NE(error.find("EBCDIC"), std::string::npos) << error;
    // "auto" is refused as a source too, but here the message has to speak of detection.
    EXPECT_TRUE(PlanConversion("auto", "UTF-8", &error).empty());
    EXPECT_NE(error.find("detection"), std::string::npos) << error;
}

// A damaged code map is refused whole, and the message names the file and
// the fault.
TEST_F(Encodings, DamagedTablesAreRefusedWithTheFileAndTheFault) {
    ScratchFolder scratch;
    const Bytes big5 = ReadSourceFile("conf/Morvane/BIG5.txt");
    const std::string whole(big5.begin(), big5.end());
    // The first line of a table gives its number of entries. Cutting the real file at a line end
    // past its middle leaves whole lines, but fewer than declared. The small tables declare the
    // right count, so the count is not what gets them refused: A480, for instance, has a trail
    // byte outside 40-7E and A1-FE, and D800 is a surrogate.
    const struct {
        std::string content;
        const char* fault;
    } damages[] = {
        {"", "empty"},
        {whole.substr(0, whole.find('\n', whole.size() / 2) + 1), "declares"},
        {"2\nA440 4E00\nA440 4E01\n", "given twice"},
        {"1\nA44 4E00\n", "not an entry"},
        {"1\nA480 4E00\n", "does not have"},
        {"1\nA440 D800\n", "scalar value"},
        {"1\nA440 4E00 *2\n", "four-byte"},
    };
    for (const auto& damage : damages) {
        // Drops what an earlier plan may have loaded, so that this plan has to read the file just
        // written.
        DestroyAllConverters();
        scratch.Write("BIG5.txt", damage.content);
        CMorvane::SetConfigFolder(scratch.Path().c_str());
        std::string error;
        EXPECT_TRUE(PlanConversion("BIG5", "UTF-8", &error).empty());
        EXPECT_NE(error.find("BIG5.txt"), std::string::npos) << error;
        EXPECT_NE(error.find(damage.fault), std::string::npos) << damage.fault << ": " << error;
    }
    // The folder still points at the scratch directory, now without the table. Planning towards
    // BIG5 this time shows that writing needs the file as well as reading.
    std::filesystem::remove(scratch.Path() / "BIG5.txt");
    DestroyAllConverters();
    std::string error;
    EXPECT_TRUE(PlanConversion("UTF-8", "BIG5", &error).empty());
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(Encodings, NewOperationsFollowTheElevenAndPlanThroughTheEncodings) {
    const std::span<const OperationInfo> operations = AllOperations();
    ASSERT_EQ(operations.size(), 17u);
    // Index 10 is the last of the eleven older operations, which is why the loop below starts at
    // 11. The rows of the table must keep the order of the engine's list.
    EXPECT_STREQ(operations[10].text, "GB-->字体拆分");
    const struct {
        const char* text;
        const char* alias;
        // Null where iconv has no such encoding; the expected bytes are then written out by hand.
        const char* from;
        const char* to;
        std::string input;
    } added[] = {
        {"BIG5-->GB", "big5togb", "CP950", "GBK", "\xA4\xA4\xA4\xE5 BIG5"},
        {"BIG5-->UTF8", "big5toutf8", "CP950", "UTF-8", "\xA4\xA4\xA4\xE5 BIG5"},
        {"UTF8-->GBK", "utf8togbk", "UTF-8", "GBK", "中文 UTF-8"},
        {"GB-->HZ", "gb2hz", nullptr, nullptr, "\xD6\xD0\xCE\xC4 GB"},
        {"GB18030-->UTF8", "gb18030toutf8", "GB18030", "UTF-8",
         "\x95\x32\x90\x31 \x81\x30\x81\x30"},
        {"UTF8-->GB18030", "utf8togb18030", "UTF-8", "GB18030", "𠂇 \xC2\x80"},
    };
    for (std::size_t k = 0; k < std::size(added); ++k) {
        const OperationInfo& operation = operations[11 + k];
        EXPECT_STREQ(operation.text, added[k].text);
        EXPECT_EQ(FindOperation(added[k].alias), &operation);
        std::string error;
        const std::vector<StreamStage> stages = PlanOperation(operation, &error);
        ASSERT_FALSE(stages.empty()) << error;
        const Converted ours = Stream(stages, ToBytes(added[k].input));
        Bytes expected;
        if (added[k].from != nullptr) {
            ASSERT_TRUE(
                IconvConvert(added[k].from, added[k].to, ToBytes(added[k].input), &expected));
        } else {
            // Clearing the high bits of D6 D0 CE C4 gives 56 50 4E 44, "VPND", set between the HZ
            // escapes; the ASCII rest follows unchanged.
            expected = ToBytes("~{VPND~} GB");
        }
        EXPECT_EQ(ToHex(ours.bytes), ToHex(expected)) << added[k].text;
    }
}

} // namespace
