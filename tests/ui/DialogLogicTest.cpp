// The dialog's logic apart from the conversion itself: start-up, the
// operation list, the name-to-code map, clearing, browsing, the system menu
// and the exit button.
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/EngineTables.h"
#include "tests/ui/RecordingPlatform.h"
#include "tests/ui/ShownOrder.h"
#include "ui/VarniskDlgLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace morvane;

namespace {

// The map OnInitDialog is expected to build, and the base to which the parse tests add unknown
// names. Both UNICODE names share code 5, so the code alone can't tell the byte orders apart;
// ParseOperation's return value does that.
const std::map<std::string, EncodingCode> kNames = {
    {"GB", 0},
    {"BIG5", 1},
    {"拼音", 2},
    {"字体拆分", 3},
    {"HZ", 4},
    {"UNICODE-little-endian", 5},
    {"UNICODE-big-endian", 5},
    {"UTF8", 6},
    {"UTF7", 7},
    {"GBK", 8},
};

// Member order matters: m_logic is built on m_platform, so the platform has to be constructed
// first and destroyed last. Nothing here calls OnInitDialog; each test does so itself, after any
// set-up that must come before it.
class UiDialog : public ::testing::Test {
protected:
    ScratchFolder m_scratch;
    RecordingPlatform m_platform;
    CVarniskDlgLogic m_logic{m_platform};
};

// The list holds every operation of the engine's table, so operations added
// there appear in the dialog, all in the order of their GB bytes, as ICU
// encodes them; the eleven a user of the first version knew keep their order.
TEST_F(UiDialog, StartsWithTheTablesOperationsSortedAndGbToBig5Selected) {
    m_logic.OnInitDialog();

    std::vector<std::string> table;
    for (const OperationInfo& operation : AllOperations()) {
        table.emplace_back(operation.text);
    }
    // Sorts a copy, because the checks further down still need m_platform.list in the order shown.
    std::vector<std::string> listed = m_platform.list;
    std::sort(listed.begin(), listed.end());
    std::sort(table.begin(), table.end());
    // With both sides sorted, a missing, extra or doubled operation fails here whatever the order
    // of the list.
    EXPECT_EQ(listed, table);
    EXPECT_EQ(CVarniskDlgLogic::SortedOperations(), m_platform.list);

    std::vector<std::string> eleven;
    // copy_if keeps the relative order, so one comparison finds a swapped, missing or doubled
    // entry among the eleven, while newer operations may stand between them.
    std::copy_if(m_platform.list.begin(), m_platform.list.end(), std::back_inserter(eleven),
                 [](const std::string& text) {
                     return std::find(kShownOrder.begin(), kShownOrder.end(), text) !=
                            kShownOrder.end();
                 });
    EXPECT_EQ(eleven, kShownOrder);
    // Compares neighbours by their GBK bytes, as UTF-8 order differs: 拼 is C6 B4 and 字 is D7 D6 in
    // GBK, so 拼音 comes first, but in UTF-8 they start with E6 and E5, which would reverse them.
    // The strict comparison also rejects equal neighbours.
    for (std::size_t i = 1; i < m_platform.list.size(); ++i) {
        Bytes before;
        Bytes after;
        ASSERT_TRUE(IcuConvert("UTF-8", "GBK", ToBytes(m_platform.list[i - 1]), &before));
        ASSERT_TRUE(IcuConvert("UTF-8", "GBK", ToBytes(m_platform.list[i]), &after));
        EXPECT_LT(before, after) << m_platform.list[i - 1] << " before " << m_platform.list[i];
    }

    ASSERT_EQ(m_platform.EventsOf(Call::SelectOperation).size(), 1u);
    EXPECT_EQ(m_platform.CurrentOperation(), "GB-->BIG5");
    // Selected only once the list is complete.
    const std::vector<Event>& events = m_platform.Events();
    // The selection is made by index, so an entry inserted later at or before that index would
    // shift what it refers to.
    const auto select = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return e.call == Call::SelectOperation;
    });
    EXPECT_TRUE(std::none_of(select, events.end(),
                             [](const Event& e) { return e.call == Call::InsertOperation; }));
}

TEST_F(UiDialog, StartsWithBlankViewEmptyFieldsAndAboutEntry) {
    m_logic.OnInitDialog();

    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(m_platform.pathField, "");
    EXPECT_EQ(m_platform.hexField, "");
    const std::vector<Event> about = m_platform.EventsOf(Call::AddAboutEntry);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].text, "关于 Varnisk(&A)...");
    EXPECT_TRUE(m_platform.Messages().empty());
    EXPECT_TRUE(m_platform.EventsOf(Call::RunAboutBox).empty());
}

TEST_F(UiDialog, StartsWithExactlyTheTenNames) {
    m_logic.OnInitDialog();
    EXPECT_EQ(m_logic.m_codeByName, kNames);
}

TEST_F(UiDialog, RecordsTheCurrentFolderAsStartupFolder) {
    // The folder is a global that outlives a test, so it is emptied first; a value left by an
    // earlier test could otherwise pass for this one's.
    g_startupFolder.clear();
    m_logic.OnInitDialog();
    EXPECT_EQ(g_startupFolder, std::filesystem::current_path());
    EXPECT_EQ(g_startupFolder, m_scratch.Path());
}

// One operation text with what ParseOperation should make of it. namesAdded lists the names not in
// kNames, which the parse enters in the map with code 0.
struct ParseCase {
    std::string operation;
    EncodingCode source;
    EncodingCode target;
    std::int32_t flag;
    std::vector<std::string> namesAdded;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase; a failure then shows the operation text.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.operation << '"';
}

class UiParseOperation : public UiDialog, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(UiParseOperation, GivesCodesAndByteOrderFlag) {
    const ParseCase& c = GetParam();
    m_logic.OnInitDialog();
    m_platform.ChooseOperation(c.operation);

    // This call has to come first, since it sets the two codes and the map entries checked below.
    EXPECT_EQ(m_logic.ParseOperation(), c.flag);
    EXPECT_EQ(m_logic.m_sourceCode, c.source);
    EXPECT_EQ(m_logic.m_targetCode, c.target);

    std::map<std::string, EncodingCode> expected = kNames;
    for (const std::string& name : c.namesAdded) {
        // Code 0 is also GB's, so an unknown name can be told from GB only by its new entry in the
        // map.
        expected.emplace(name, 0);
    }
    EXPECT_EQ(m_logic.m_codeByName, expected);
}

// The flag is 0 only for the little-endian source. The big-endian source has the same code 5 but
// gives 1, and a little-endian target gives 1 as well.
INSTANTIATE_TEST_SUITE_P(Operations, UiParseOperation,
                         ::testing::Values(ParseCase{"GB-->BIG5", 0, 1, 1, {}},
                                           ParseCase{"GBK-->BIG5", 8, 1, 1, {}},
                                           ParseCase{"GB-->UTF8", 0, 6, 1, {}},
                                           ParseCase{"GBK-->UNICODE-little-endian", 8, 5, 1, {}},
                                           ParseCase{"UNICODE-little-endian-->GBK", 5, 8, 0, {}},
                                           ParseCase{"UNICODE-big-endian-->GBK", 5, 8, 1, {}},
                                           ParseCase{"UTF7-->UNICODE-little-endian", 7, 5, 1, {}},
                                           ParseCase{"UTF8-->UNICODE-little-endian", 6, 5, 1, {}},
                                           ParseCase{"HZ-->GB", 4, 0, 1, {}},
                                           ParseCase{"GB-->拼音", 0, 2, 1, {}},
                                           ParseCase{"GB-->字体拆分", 0, 3, 1, {}}));

// In "GB->BIG5" the ">" is at position 3, so cutting two characters leaves "G", an unknown name
// with code 0. In "A>B" it is at position 1, too early to cut two, so "A>B" itself becomes the
// source. The trailing space in the last case makes the target unknown and also turns the flag
// from 0 to 1.
INSTANTIATE_TEST_SUITE_P(
    OddTexts, UiParseOperation,
    ::testing::Values(
        // No ">": the whole text is both names.
        ParseCase{"GBK", 8, 8, 1, {}}, ParseCase{"Latin1", 0, 0, 1, {"Latin1"}},
        // ">" before position 2: the source is the whole text.
        ParseCase{"A>B", 0, 0, 1, {"A>B", "B"}}, ParseCase{">GBK", 0, 8, 1, {">GBK"}},
        // The two characters before ">" are cut whatever they are.
        ParseCase{"GBK==>BIG5", 8, 1, 1, {}}, ParseCase{"GB->BIG5", 0, 1, 1, {"G"}},
        ParseCase{"HZ~~>GB", 4, 0, 1, {}},
        // Byte for byte: another case or a space is another name.
        ParseCase{"unicode-little-endian-->GBK", 0, 8, 1, {"unicode-little-endian"}},
        ParseCase{"UNICODE-little-endian-->GBK ", 5, 0, 1, {"GBK "}}));

TEST_F(UiDialog, AddedNamesStayAcrossRuns) {
    m_logic.OnInitDialog();
    m_platform.ChooseOperation("X-->Y");
    m_logic.ParseOperation();
    m_platform.ChooseOperation("GB-->BIG5");
    m_logic.ParseOperation();
    // The second parse finds both its names present and adds nothing, so the ten names grow to
    // twelve.
    EXPECT_EQ(m_logic.m_codeByName.size(), kNames.size() + 2);
    EXPECT_EQ(m_logic.m_codeByName.at("X"), 0);
    EXPECT_EQ(m_logic.m_codeByName.at("Y"), 0);
}

TEST_F(UiDialog, ClearingPutsBackThePathOfTheLastBrowse) {
    m_logic.OnInitDialog();
    // Queues the answer for the next file chooser; the path need not exist.
    m_platform.choices.push_back({"/some/where/chosen.txt"});
    m_logic.OnBrowse();
    EXPECT_EQ(m_platform.pathField, "/some/where/chosen.txt");

    m_platform.pathField = "typed since then";
    m_platform.hexField = "41 00 ";
    // Drops the events recorded so far, so that start-up's own about:blank isn't counted below.
    m_platform.Forget();
    m_logic.OnClearResults();

    EXPECT_EQ(m_platform.pathField, "/some/where/chosen.txt");
    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
}

TEST_F(UiDialog, ClearingBeforeAnyBrowseEmptiesTypedPath) {
    m_logic.OnInitDialog();
    m_platform.pathField = "typed";
    m_logic.OnClearResults();
    EXPECT_EQ(m_platform.pathField, "");
}

TEST_F(UiDialog, CancelledBrowseLeavesThePath) {
    m_logic.OnInitDialog();
    m_platform.choices.push_back({"/first.txt"});
    m_logic.OnBrowse();
    m_platform.Forget();

    // An empty choice stands for a cancelled chooser.
    m_platform.choices.push_back({});
    m_logic.OnBrowse();

    EXPECT_EQ(m_platform.pathField, "/first.txt");
    EXPECT_EQ(m_logic.m_inputPath, "/first.txt");
    // The fields must not be written at all; an unchanged path alone would also fit a rewrite with
    // the same value.
    EXPECT_TRUE(m_platform.EventsOf(Call::StringsToFields).empty());
}

struct SysCommandCase {
    unsigned id;
    bool about;
};

// Prints the id in decimal, so 0xF060 appears as 61536.
void PrintTo(const SysCommandCase& c, std::ostream* os) {
    *os << c.id;
}

class UiSysCommand : public UiDialog, public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(UiSysCommand, OpensAboutBoxOnlyForItsEntry) {
    m_logic.OnInitDialog();
    m_platform.Forget();
    EXPECT_EQ(m_logic.OnSysCommand(GetParam().id), GetParam().about);
    EXPECT_EQ(m_platform.EventsOf(Call::RunAboutBox).size(), GetParam().about ? 1u : 0u);
    // Holds for the close id 0xF060 too: OnSysCommand leaves it alone and returns false.
    EXPECT_TRUE(m_platform.EventsOf(Call::EndDialog).empty());
}

// The low four bits of a system command id are ignored, so 0x10 to 0x1F all count as the about
// entry (0x1F without them is 0x10). The higher bits do count: 0x110 stays 0x110 and is refused.
INSTANTIATE_TEST_SUITE_P(Ids, UiSysCommand,
                         ::testing::Values(SysCommandCase{16, true}, SysCommandCase{0x1F, true},
                                           SysCommandCase{0x11, true}, SysCommandCase{0, false},
                                           SysCommandCase{0x0F, false}, SysCommandCase{0x20, false},
                                           SysCommandCase{0x110, false},
                                           SysCommandCase{0xF060, false},   // close
                                           SysCommandCase{0xF020, false})); // minimise

TEST_F(UiDialog, ExitBeforeAnyConversionEndsTheDialog) {
    // Declared before the logic runs, so the engine starts out destroyed and is destroyed again
    // when the test ends, leaving no converters to the next test.
    const EngineTables tables(m_scratch.Path() / "tables");
    m_logic.OnInitDialog();
    m_logic.OnExit();
    EXPECT_EQ(m_platform.EventsOf(Call::EndDialog).size(), 1u);
}

TEST_F(UiDialog, ExitDestroysTheEngineSoTheNextUseLoadsAgain) {
    const EngineTables tables(m_scratch.Path() / "tables");
    m_logic.OnInitDialog();
    ASSERT_NE(CMorvane::GetInstance(), nullptr);
    ASSERT_EQ(RunEngine(Encoding::kUtf8, Encoding::kUnicode, ToBytes("A")).status, 0);
    // Shows that a converter was loaded; without it, the empty slots after OnExit would prove
    // nothing.
    ASSERT_NE(LoadedConverters()[ConverterType::kUtf8ToUni], nullptr);

    m_logic.OnExit();

    EXPECT_EQ(m_platform.EventsOf(Call::EndDialog).size(), 1u);
    for (CConverter* slot : LoadedConverters()) {
        EXPECT_EQ(slot, nullptr);
    }
    const EngineOutput again = RunEngine(Encoding::kUtf8, Encoding::kUnicode, ToBytes("A"));
    EXPECT_EQ(again.status, 0);
    // "A" is U+0041, written low byte first and without a byte-order mark.
    EXPECT_EQ(again.bytes, (Bytes{0x41, 0x00}));
    EXPECT_NE(LoadedConverters()[ConverterType::kUtf8ToUni], nullptr);
}

} // namespace
