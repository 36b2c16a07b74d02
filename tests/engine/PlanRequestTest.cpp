// Planning a request whole, as the front ends and the library ask for it:
// what is refused and why, what is planned, and the registry rows the plans
// and the documents read.
#include "engine/Plan.h"
#include "tests/support/ShippedTables.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace morvane;

namespace {

// The fixture adds nothing of its own: it gives these tests their own group on top of the set-up
// in ShippedTablesTest. The Registry tests further down use plain TEST, since they convert nothing
// and read only registry rows and the man page.
class PlanRequestTest : public ShippedTablesTest {};

// A null to leaves request.to as the default TextRequest has it, which is how the "-f needs -t"
// case asks for a source without a result. Assigning the null pointer to a string would be
// undefined.
TextRequest Pair(const char* from, const char* to) {
    TextRequest request;
    request.from = from;
    if (to != nullptr) {
        request.to = to;
    }
    return request;
}

// Both copies go by iterators and sizes, not by C strings, so zero bytes survive: "a" in UTF-16LE
// comes back as two bytes, the second of them zero.
std::string ConvertThrough(const std::vector<StreamStage>& stages, const std::string& input) {
    const StreamOutput output = RunStream(stages, Bytes(input.begin(), input.end()));
    return std::string(output.bytes.begin(), output.bytes.end());
}

TextRequest Operation(const char* name) {
    TextRequest request;
    request.operation = name;
    return request;
}

TEST_F(PlanRequestTest, RefusesWhatDoesNotGoTogetherWithOneLineSayingWhy) {
    // The reason is a fragment looked for inside the message, so the words around it may change
    // without touching the table. The name only labels a failing case.
    struct Case {
        const char* name;
        TextRequest request;
        const char* reason;
    };
    // Requests that need more than one field are put together before the table. Each one sets an
    // option beside an operation or pair that the option does not go with.
    TextRequest pinyinToComponents = Operation("gb2components");
    pinyinToComponents.pinyin = "marks";
    TextRequest formWithOperation = Operation("gb2big5");
    formWithOperation.form = TextForm::kTraditional;
    TextRequest pageOfUtf32 = Operation("gb2pinyin");
    pageOfUtf32.to = "UTF-32BE";
    pageOfUtf32.page = true;
    TextRequest styleOfPair = Pair("GBK", "UTF-8");
    styleOfPair.separator = " ";
    TextRequest badField = Operation("gb2pinyin");
    badField.nameField = "0";
    const Case cases[] = {
        {"operation unknown", Operation("gb2klingon"), "unknown operation \"gb2klingon\""},
        {"no result's encoding", Pair("GBK", nullptr), "-f needs -t"},
        {"auto as a result", Pair("GBK", "auto"), "-t auto: auto names an input's encoding"},
        {"tone style of components", pinyinToComponents, "--pinyin applies to gb2pinyin only"},
        {"text form beside an operation", formWithOperation, "go with -f FROM -t TO"},
        {"page of an encoding it cannot show", pageOfUtf32,
         "--page cannot show a result in UTF-32BE"},
        {"readings' options for a pair", styleOfPair, "go with gb2pinyin and gb2components"},
        {"name field 0", badField, "give a field number from 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(PlanRequest(c.request, &error)) << c.name;
        // An empty error contains none of the reasons, so a refusal that gives no message fails
        // here as well.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(PlanRequestTest, NamesTheUnknownEncodingSoThatAFrontEndCanSuggestAnother) {
    // The misspelt name stands once as the source and once as the target, so both sides of a pair
    // must report it.
    for (const TextRequest& request : {Pair("GKB", "UTF-8"), Pair("GBK", "UTF8X")}) {
        std::string error;
        std::string unknown;
        EXPECT_FALSE(PlanRequest(request, &error, &unknown));
        // The next check builds its expected message from unknown itself. This one ties unknown to
        // the names requested; without it, an empty name quoted in the message would pass.
        EXPECT_TRUE(unknown == "GKB" || unknown == "UTF8X") << unknown;
        EXPECT_EQ(error, "unknown encoding \"" + unknown + "\"");
    }
}

TEST_F(PlanRequestTest, PlansConvertAsTheirStagesSayAndNameTheTarget) {
    // The expected output is a std::string because it may hold a zero byte. The input is a plain C
    // string and so ends at its first zero.
    struct Case {
        TextRequest request;
        const char* input;
        std::string output;
        const char* targetName;
        EncodingCode pageTarget;
    };
    // An operation may be given other encodings than its usual ones. Here both ends become UTF-8,
    // yet the plan's targetName is still expected to be "GBK", while pageTarget follows the
    // encoding really written.
    TextRequest pinyinInUtf8 = Operation("gb2pinyin");
    pinyinInUtf8.from = "UTF-8";
    pinyinInUtf8.to = "UTF-8";
    pinyinInUtf8.pinyin = "marks";
    pinyinInUtf8.separator = " ";
    TextRequest traditional = Pair("UTF-8", "UTF-8");
    traditional.form = TextForm::kTraditional;
    // The length is given because a string made from the literal alone would stop at the zero byte
    // and hold one byte instead of two.
    const std::string unitOfA("a\0", 2);
    const Case cases[] = {
        {Pair("UTF-8", "GBK"), "\xE4\xB8\xAD", "\xD6\xD0", "GBK", Encoding::kGbk},
        {Operation("GB-->UTF8"), "\xD6\xD0", "\xE4\xB8\xAD", "UTF8", Encoding::kUtf8},
        {pinyinInUtf8, "\xE9\x93\xB6\xE8\xA1\x8C", "y\xC3\xADn h\xC3\xA1ng", "GBK",
         Encoding::kUtf8},
        {traditional, "\xE5\xA4\xB4\xE5\x8F\x91", "\xE9\xA0\xAD\xE9\xAB\xAE", "UTF-8",
         Encoding::kUtf8},
        {Pair("UTF-8", "UTF-16LE"), "a", unitOfA, "UTF-16LE", Encoding::kUnicode},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<ConversionPlan> plan = PlanRequest(c.request, &error);
        ASSERT_TRUE(plan) << error;
        EXPECT_FALSE(plan->Detects());
        EXPECT_EQ(plan->targetName, c.targetName);
        EXPECT_EQ(plan->pageTarget, c.pageTarget);
        // Making the stages is a second step that can fail by itself: an empty vector means
        // failure, with the reason in error.
        const std::vector<StreamStage> stages = plan->stages(&error);
        ASSERT_FALSE(stages.empty()) << error;
        EXPECT_EQ(ConvertThrough(stages, c.input), c.output) << c.targetName;
    }
}

TEST_F(PlanRequestTest, AutoLeavesTheStagesToTheEncodingDecided) {
    std::string error;
    const std::optional<ConversionPlan> plan = PlanRequest(Pair("auto", "UTF-8"), &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_TRUE(plan->Detects());
    // The test plays the part of the detection and hands over the BIG5 row itself, so only the
    // step from a decided encoding to its stages is tried.
    const std::vector<StreamStage> stages = plan->stagesFor(*FindEncoding("BIG5"), &error);
    EXPECT_EQ(ConvertThrough(stages, "\xA4\xA4"), "\xE4\xB8\xAD");
}

TEST(Registry, EveryOperationsEncodingIsARowAndEveryPageTargetHasACharset) {
    for (const OperationInfo& operation : AllOperations()) {
        for (const EncodingCode code : {operation.source, operation.target}) {
            if (code == Encoding::kPinyin || code == Encoding::kComponents) {
                continue;
            }
            const EncodingInfo* row = FindEncoding(code, operation.bigEndian);
            ASSERT_NE(row, nullptr) << operation.text;
            // A row found for kGb may carry another code, so for it only the row's existence is
            // required.
            if (code != Encoding::kGb) {
                EXPECT_EQ(row->code, code) << operation.text;
            }
        }
    }
    // Both byte orders share the code kUnicode. The second argument picks the row: 1 for
    // big-endian, 0 for little-endian.
    EXPECT_STREQ(FindEncoding(Encoding::kUnicode, 1)->name, "UTF-16BE");
    EXPECT_STREQ(FindEncoding(Encoding::kUnicode, 0)->name, "UTF-16LE");
    for (const EncodingInfo& encoding : AllEncodings()) {
        // Comparing the two conditions checks both directions at once: a negative pageTarget goes
        // with a null charset, and any other pageTarget needs one.
        EXPECT_EQ(encoding.pageTarget < 0, encoding.pageCharset == nullptr) << encoding.name;
    }
}

TEST(Registry, TheManPageListsEveryEncodingAndNoOther) {
    const std::string page = ReadFileText(VARNISK_TEST_SOURCE_DIR "/man/varnisk.1.scd");
    const std::size_t start = page.find("\n# ENCODINGS\n");
    ASSERT_NE(start, std::string::npos);
    // The search for the next heading starts one past start, or it would find this heading again.
    // If no heading follows, find gives npos and substr stops at the end of the page.
    const std::string section = page.substr(start, page.find("\n# ", start + 1) - start);
    // An entry is a line of names, each in stars, aliases in brackets.
    std::set<std::string> listed;
    std::set<std::string> names;
    const std::regex entry(R"(\n(\*[^\n]+)\n\t)");
    const std::regex name(R"(\*([A-Za-z0-9-]+)\*)");
    for (auto line = std::sregex_iterator(section.begin(), section.end(), entry);
         line != std::sregex_iterator(); ++line) {
        // The iterator below keeps positions inside this string, so the match must be copied to a
        // named variable that outlives the loop.
        const std::string text = (*line)[1];
        for (auto word = std::sregex_iterator(text.begin(), text.end(), name);
             word != std::sregex_iterator(); ++word) {
            listed.insert((*word)[1]);
        }
    }
    // The page documents auto, but it is no row of the registry, so it is taken out before each
    // listed name is looked up.
    listed.erase("auto");
    for (const std::string& spelling : listed) {
        EXPECT_NE(FindEncoding(spelling), nullptr) << spelling << " is no encoding's name";
    }
    for (const EncodingInfo& encoding : AllEncodings()) {
        EXPECT_EQ(listed.count(encoding.name), 1U) << encoding.name << " is not in the man page";
    }
}

} // namespace
