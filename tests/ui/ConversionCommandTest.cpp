// The "开始转换" command driven through a recording platform, against the real
// engine with a table folder of the test's own. Only the UTF-8 converter needs
// no tables, so it carries the conversions that succeed.
#include "tests/support/TestSupport.h"
#include "tests/ui/EngineTables.h"
#include "tests/ui/RecordingPlatform.h"
#include "ui/DialogTexts.h"
#include "frontend/ResultRendering.h"
#include "ui/VarniskDlgLogic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

namespace fs = std::filesystem;

// Run's default operation. UTF-16LE spends two bytes on a plane-0 character, so an input of "A" is
// expected as 41 00 in the output file and in the hex view.
constexpr const char* kUtf8ToUnicode = "UTF8-->UNICODE-little-endian";
const std::string kSuccessPrefix = "编码转换成功，请查看输出文件：\r\n";
const ShownMessage kInvalidPath{MessageKind::Error, "无效的文件路径，请检查！"};
// Only the text of this one is compared: a failing conversion adds a line break and the reason, so
// the full message is put together in the test.
const ShownMessage kFailed{MessageKind::Error, "编码转换失败！"};

// Every plane-0 length of UTF-8, a zero byte and both kinds of line break.
const std::string kMixedText = std::string("中文 ASCII ÿé€龍\r\n第二行\n") + '\0' + "末尾。";

// The page for a UNICODE target, built from the expected bytes.
std::string UnicodePage(const Bytes& bytes) {
    // Each byte pair becomes one decimal reference, low byte first: 2D 4E gives 45 + 256 * 78 =
    // 20013, so "&#20013;". Testing i + 1 keeps the loop from reading past an odd last byte and
    // skips it for empty input.
    std::string body;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        body += "&#" + std::to_string(bytes[i] + 256u * bytes[i + 1]) + ";";
    }
    // Tests compare this markup with the whole of result.htm, so a change to the wording of the
    // page has to be made here too.
    return "<html><head><meta http-equiv=\"content-type\" "
           "content=\"text/html;charset=unicode\"></head>"
           "<body style=\"white-space: pre-wrap\">" +
           body + "</body></html>";
}

// The fixture runs the dialog logic against a real folder and a platform that records its calls. A
// test puts files in the scratch folder, starts the command through Run, then checks the outcome,
// the recorded calls and the files left behind. GoogleTest builds a new fixture for each test, so
// options changed on m_logic don't leak into the next one.
class UiConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // Initialising makes the current folder the startup folder, so it has to come before a
        // conversion.
        m_logic.OnInitDialog();
        // Drops what initialising recorded, so that event positions and message counts in the
        // tests start at the command itself.
        m_platform.Forget();
    }

    fs::path Input(const std::string& name, const std::string& content) const {
        return m_scratch.Write(name, content);
    }

    // Fills the fields as a user would and presses the button. It doesn't clear the recording: a
    // test that converts twice and counts messages has to call Forget in between.
    ConversionOutcome Run(const std::string& path, const std::string& operation = kUtf8ToUnicode) {
        m_platform.pathField = path;
        m_platform.ChooseOperation(operation);
        return m_logic.OnStartConversion();
    }

    // The tables folder lies inside the scratch folder, so "tables" is part of the listings that
    // tests compare.
    std::set<std::string> Folder() const { return FolderEntries(m_scratch.Path()); }

public:
    // Public because the reason functions of the failure cases are plain lambdas outside the class
    // and get the fixture only by reference.
    std::string TablesFolder() const { return m_tables.Folder().string(); }

protected:
    // The declaration order matters: the tables folder is made from the scratch path, and the
    // logic is handed the platform, so both must come after what they are built from.
    ScratchFolder m_scratch;
    EngineTables m_tables{m_scratch.Path() / "tables"};
    RecordingPlatform m_platform;
    CVarniskDlgLogic m_logic{m_platform};
};

TEST_F(UiConversion, WritesWhatIcuGivesForUtf16LittleEndian) {
    const fs::path input = Input("in.txt", kMixedText);
    // An older, longer page must not show through.
    m_scratch.Write("result.htm", std::string(5000, 'x'));
    Bytes expected;
    // ICU supplies the expected bytes, so the engine is checked against an independent converter
    // and not against itself.
    ASSERT_TRUE(IcuConvert("UTF-8", "UTF-16LE", ToBytes(kMixedText), &expected));

    EXPECT_EQ(Run(input.string()), ConversionOutcome::Converted);

    const fs::path output = input.string() + ".txt";
    EXPECT_EQ(ToHex(ReadFileBytes(output)), ToHex(expected));
    EXPECT_EQ(
        m_platform.Messages(),
        (std::vector<ShownMessage>{{MessageKind::Information, kSuccessPrefix + output.string()}}));
    const fs::path page = m_scratch.Path() / "result.htm";
    // A comparison of the whole file, so any remainder of the 5000 older characters would fail it.
    EXPECT_EQ(ReadFileText(page), UnicodePage(expected));
    ASSERT_FALSE(m_platform.Navigations().empty());
    EXPECT_EQ(m_platform.Navigations().back(), FileAddress(page));
    // Converting must leave the path the user entered as it was.
    EXPECT_EQ(m_platform.pathField, input.string());
}

TEST_F(UiConversion, HexViewIsUpperCaseTwentyBytesALine) {
    // Eleven characters give 22 bytes, so the view needs a second line for the last two. The FF of
    // the second character shows that the digits are upper case.
    const fs::path input = Input("in.txt", "中ÿABCDEFGHI");
    ASSERT_EQ(Run(input.string()), ConversionOutcome::Converted);
    // A space follows each byte, even the last of a line, and the line break comes only after a
    // full twenty.
    EXPECT_EQ(m_platform.hexField,
              "2D 4E FF 00 41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 \r\n49 00 ");
    EXPECT_EQ(m_logic.m_hexText, m_platform.hexField);
}

TEST_F(UiConversion, HexViewBeyondItsLimitShowsTheFirstBytesUnderANote) {
    // Twenty-one letters make 42 bytes. With a limit of 20 the view holds the note and one full
    // line, 41 to 4A, that still ends in a line break.
    const fs::path input = Input("in.txt", "ABCDEFGHIJKLMNOPQRSTU");
    m_logic.m_options.hexViewLimit = 20;
    ASSERT_EQ(Run(input.string()), ConversionOutcome::Converted);
    EXPECT_EQ(m_platform.hexField,
              "仅显示前 20 字节（共 42 字节），完整结果见输出文件。\r\n"
              "41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 \r\n");
    // The limit cuts the view only; the output file still has its 42 bytes.
    EXPECT_EQ(ReadFileBytes(input.string() + ".txt").size(), 42u);

    // A limit equal to the size cuts nothing, so the view must start with the first byte and not
    // with the note.
    m_logic.m_options.hexViewLimit = 42;
    ASSERT_EQ(Run(input.string()), ConversionOutcome::Converted);
    EXPECT_EQ(m_platform.hexField.substr(0, 3), "41 ");
}

TEST_F(UiConversion, ClearsFirstAndShowsTheMessageBeforeTheResults) {
    const fs::path input = Input("in.txt", "abc");
    ASSERT_EQ(Run(input.string()), ConversionOutcome::Converted);

    const std::vector<Event>& events = m_platform.Events();
    ASSERT_GE(events.size(), 4u);
    // The fields are read first and the startup folder is restored next, so that relative paths no
    // longer depend on where the process was.
    EXPECT_EQ(events[0].call, Call::FieldsToStrings);
    EXPECT_EQ(events[1].call, Call::SetCurrentFolder);
    EXPECT_EQ(events[1].text, m_scratch.Path().string());
    const auto cleared = static_cast<std::size_t>(m_platform.PositionOf(
        [](const Event& e) { return e.call == Call::Navigate || e.call == Call::ShowMessage; }));
    ASSERT_LT(cleared + 1, events.size());
    // This is the first event that is either a navigation or a message, so a blank page here
    // proves that old results go before anything is reported.
    EXPECT_EQ(events[cleared].call, Call::Navigate);
    EXPECT_EQ(events[cleared].text, "about:blank");
    EXPECT_EQ(events[cleared + 1].call, Call::StringsToFields);
    EXPECT_EQ(events[cleared + 1].hexText, "");

    const long message =
        m_platform.PositionOf([](const Event& e) { return e.call == Call::ShowMessage; });
    // Skips the transfer that clears the field, which carries an empty hex text, to find the one
    // that shows the result.
    const long hexShown = m_platform.PositionOf(
        [](const Event& e) { return e.call == Call::StringsToFields && !e.hexText.empty(); });
    const long pageShown = m_platform.PositionOf(
        [](const Event& e) { return e.call == Call::Navigate && e.text != "about:blank"; });
    // A missing message would be at -1 and pass both comparisons below. A missing hex view or page
    // needs no such check: its own -1 already fails them.
    ASSERT_NE(message, -1);
    EXPECT_LT(message, hexShown);
    EXPECT_LT(message, pageShown);
}

TEST_F(UiConversion, PageLandsInStartupFolderAfterBrowseChangedFolder) {
    const fs::path data = m_scratch.Path() / "data";
    const fs::path input = m_scratch.Write("data/in.txt", "中");
    // Makes the file chooser leave the process in another folder, which the assertion after
    // OnBrowse confirms.
    m_platform.folderAfterChoosing = data;
    m_platform.choices.push_back({input.string()});
    m_logic.OnBrowse();
    ASSERT_EQ(fs::current_path(), data);

    // Run isn't used here because it would overwrite the path that browsing put into the field.
    m_platform.ChooseOperation(kUtf8ToUnicode);
    EXPECT_EQ(m_logic.OnStartConversion(), ConversionOutcome::Converted);

    EXPECT_EQ(fs::current_path(), m_scratch.Path());
    EXPECT_TRUE(fs::exists(m_scratch.Path() / "result.htm"));
    EXPECT_FALSE(fs::exists(data / "result.htm"));
    EXPECT_EQ(m_platform.Navigations().back(), FileAddress(m_scratch.Path() / "result.htm"));
    // The converted file stays beside its input; only the page belongs to the startup folder.
    EXPECT_EQ(ReadFileBytes(data / "in.txt.txt"), (Bytes{0x2D, 0x4E}));
}

TEST_F(UiConversion, RelativePathResolvesAgainstStartupFolder) {
    m_scratch.Write("in.txt", "A");
    const fs::path elsewhere = m_scratch.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    // No choice is queued, so the chooser returns nothing while the current folder still moves.
    m_platform.folderAfterChoosing = elsewhere;
    m_logic.OnBrowse(); // cancelled, but the folder changed
    ASSERT_EQ(fs::current_path(), elsewhere);

    EXPECT_EQ(Run("in.txt"), ConversionOutcome::Converted);

    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "in.txt.txt"), (Bytes{0x41, 0x00}));
    EXPECT_TRUE(FolderEntries(elsewhere).empty());
    // The message names the output as derived from the typed path, relative and not made absolute.
    EXPECT_EQ(m_platform.Messages(), (std::vector<ShownMessage>{{MessageKind::Information,
                                                                 kSuccessPrefix + "in.txt.txt"}}));
}

// What became substitutes, and a byte-order mark that overruled the
// operation's byte order, are told on lines under the success message.
struct NotesCase {
    const char* name;
    const char* operation;
    // A std::string, because UTF-16 inputs can hold zero bytes; such a case passes its length
    // explicitly.
    std::string input;
    std::string notes; // after the output path
};

class UiConversionNotes : public UiConversion, public ::testing::WithParamInterface<NotesCase> {};

// With substitutes, the headline says so.
TEST_P(UiConversionNotes, FollowTheSuccessMessage) {
    const NotesCase& c = GetParam();
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before Run loads it. The given pair maps U+4E2D, stored low byte first, to its GBK
    // code.
    std::ofstream(m_tables.Folder() / "UNI2GBK.txt") << CompletePairList("2d4e d6d0\n");
    const fs::path input = Input("in.txt", c.input);
    ASSERT_EQ(Run(input.string(), c.operation), ConversionOutcome::Converted);
    // Only substitutes raise the message to a warning. A note about the byte-order mark alone
    // leaves it an information message with the usual headline.
    const bool substitutes = c.notes.find("替代字符") != std::string::npos;
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {substitutes ? MessageKind::Warning : MessageKind::Information,
                   (substitutes ? "转换完成，但有替换字符，请查看输出文件：\r\n" : kSuccessPrefix) +
                       input.string() + ".txt" + c.notes}}));
}

// Offsets count bytes from the start of the file. In Malformed, FF, C0 and AF are three separate
// faults, the first at offset 1. In Both, U+4E01 at offset 2 has no table entry, and 00 DC at
// offset 4 is a lone surrogate; the explicit length 6 keeps its zero byte. In the last case the
// unmappable character is at offset 2 because the mark itself takes up offsets 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, UiConversionNotes,
    ::testing::Values(
        NotesCase{"NoneForCleanText", kUtf8ToUnicode, "中文", ""},
        NotesCase{"Malformed", kUtf8ToUnicode, "a\xFF\xC0\xAF",
                  "\r\n输入中有 3 处无效字节序列（首处偏移 1），已替换为替代字符。"},
        NotesCase{"Unmappable", "UNICODE-little-endian-->GBK", std::string("-N\x01N\x02N", 6),
                  "\r\n有 2 个字符无法用 GBK 表示（首个偏移 2），已替换为替代字符。"},
        NotesCase{"Both", "UNICODE-little-endian-->GBK", std::string("-N\x01N\x00\xDC", 6),
                  "\r\n输入中有 1 处无效字节序列（首处偏移 4），另有 1 个字符无法用 GBK "
                  "表示（首个偏移 2），已替换为替代字符。"},
        NotesCase{"MarkOrder", "UNICODE-little-endian-->GBK", "\xFE\xFFN-",
                  "\r\n文件开头的字节顺序标记与所选操作不符，已按标记读作 UNICODE-big-endian。"},
        NotesCase{"MarkOrderAndUnmappable", "UNICODE-big-endian-->GBK", "\xFF\xFE\x01N",
                  "\r\n文件开头的字节顺序标记与所选操作不符，已按标记读作 UNICODE-little-endian。"
                  "\r\n有 1 个字符无法用 GBK 表示（首个偏移 2），已替换为替代字符。"}),
    [](const ::testing::TestParamInfo<NotesCase>& c) { return c.param.name; });

enum class BadPath { Empty, Missing, Folder };

class UiInvalidPath : public UiConversion, public ::testing::WithParamInterface<BadPath> {};

TEST_P(UiInvalidPath, ReportsAndClearsEarlierResults) {
    // A successful conversion comes first, so that there is a hex text and a page for the failure
    // to clear.
    const fs::path earlier = Input("earlier.txt", "abc");
    ASSERT_EQ(Run(earlier.string()), ConversionOutcome::Converted);
    ASSERT_FALSE(m_platform.hexField.empty());
    fs::create_directory(m_scratch.Path() / "folder");
    // Taken after the first conversion, so its output and page are in the set: the refused path
    // must neither add files nor remove these.
    const std::set<std::string> before = Folder();
    m_platform.Forget();

    std::string path;
    switch (GetParam()) {
    case BadPath::Empty:
        break;
    case BadPath::Missing:
        path = (m_scratch.Path() / "missing.txt").string();
        break;
    case BadPath::Folder:
        path = (m_scratch.Path() / "folder").string();
        break;
    }
    EXPECT_EQ(Run(path), ConversionOutcome::InvalidPath);

    EXPECT_EQ(m_platform.Messages(), std::vector<ShownMessage>{kInvalidPath});
    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(Folder(), before);
    EXPECT_TRUE(FolderEntries(m_scratch.Path() / "folder").empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, UiInvalidPath,
                         ::testing::Values(BadPath::Empty, BadPath::Missing, BadPath::Folder));

class UiConversion;

struct FailureCase {
    std::string name;
    std::string content;
    std::string operation;
    // A function instead of a string, because a reason can contain the path of the tables folder,
    // which exists only once the fixture has been built.
    std::string (*reason)(const UiConversion& test);
};

// GoogleTest finds this by the type's namespace and prints the name; without it a failing case
// would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class UiConversionFails : public UiConversion, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UiConversionFails, ReportsFailureWithTheReasonAndWritesNothing) {
    const fs::path input = Input("in.txt", GetParam().content);
    // Listed after the input was written, so the input is in both sets and anything more in the
    // later one was left by the conversion.
    const std::set<std::string> before = Folder();

    EXPECT_EQ(Run(input.string(), GetParam().operation), ConversionOutcome::ConversionFailed);

    const ShownMessage expected{MessageKind::Error,
                                kFailed.text + "\r\n" + GetParam().reason(*this)};
    EXPECT_EQ(m_platform.Messages(), std::vector<ShownMessage>{expected});
    EXPECT_EQ(Folder(), before);
    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
}

INSTANTIATE_TEST_SUITE_P(Cases, UiConversionFails,
                         ::testing::Values(
                             FailureCase{"NoSuchOperation", "abc", "BIG5-->UTF7",
                                         [](const UiConversion&) {
                                             return std::string(
                                                 "no converter serves this conversion");
                                         }},
                             // The table folder holds no table for this converter.
                             FailureCase{"ConverterWithoutTables", "abc", "GB-->BIG5",
                                         [](const UiConversion& test) {
                                             // The reason carries the full path of the table and
                                             // the system's own text for a file that doesn't
                                             // exist.
                                             return test.TablesFolder() +
                                                    "/GBK2BIG5.txt: cannot open the table (No "
                                                    "such file or directory)";
                                         }}),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                             return param.param.name;
                         });

TEST_F(UiConversion, EmptyFileGivesEmptyOutputHexAndBody) {
    const fs::path input = Input("in.txt", "");
    EXPECT_EQ(Run(input.string()), ConversionOutcome::Converted);

    const fs::path output = input.string() + ".txt";
    // Asserted before the size is read, since file_size throws when the file is missing.
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(fs::file_size(output), 0u);
    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "result.htm"), UnicodePage({}));
    EXPECT_EQ(m_platform.Messages().size(), 1u);
}

// Loading a table logs, and a log past its reset size is emptied before the
// line: converting the log itself must not empty it first.
TEST_F(UiConversion, ConvertingTheLogDoesNotEmptyItFirst) {
    const std::string content(10'000'100, 'a');
    const fs::path log = Input("log/Morvane.log", content);
    // The log path is relative to the current folder, so the file above is the real log only if
    // this holds.
    ASSERT_EQ(fs::current_path(), m_scratch.Path());

    Run(log.string(), "GB-->BIG5"); // its table is missing: the load fails and logs

    // An exact size also rules out that the failure's log line was appended to the file being
    // converted.
    EXPECT_EQ(fs::file_size(log), content.size());
}

// The dialog's engine logs to ./log/Morvane.log, as it always did.
TEST_F(UiConversion, ATableThatCannotBeReadIsLogged) {
    // Starts the log empty, so that whatever it holds afterwards was written by this run.
    const fs::path log = Input("log/Morvane.log", "");
    const fs::path input = Input("in.txt", "\xD6\xD0");

    Run(input.string(), "GB-->BIG5"); // its table is missing: the load fails and logs

    EXPECT_NE(ReadFileText(log), "");
}

TEST_F(UiConversion, OverwritesExistingOutputAndKeepsItsPermissions) {
    const fs::path input = Input("in.txt", "A");
    const fs::path output = m_scratch.Write("in.txt.txt", "an older and longer output");
    // Mode 0640 differs from the 0644 that a new file gets under the common mask 022, so a
    // replaced file that lost its permissions would show.
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The output already exists, so the question about it is answered with replace.
    m_platform.answers = {Answer::kReplace};

    EXPECT_EQ(Run(input.string()), ConversionOutcome::Converted);

    EXPECT_EQ(ReadFileBytes(output), (Bytes{0x41, 0x00}));
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(UiConversion, NewOutputGetsUsualPermissionsNotThoseOfATemporaryFile) {
    const fs::path input = Input("in.txt", "A");
    // The mask belongs to the whole process. With 022 a new file should get 0666 less 022, which
    // is 0644, whereas mkstemp would leave 0600. The old mask is put back before the assertions,
    // since a failing ASSERT returns at once.
    const mode_t saved = ::umask(022);
    const ConversionOutcome outcome = Run(input.string());
    ::umask(saved);

    ASSERT_EQ(outcome, ConversionOutcome::Converted);
    EXPECT_EQ(fs::status(input.string() + ".txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(UiConversion, SecondConversionReplacesTheResults) {
    ASSERT_EQ(Run(Input("first.txt", "AB").string()), ConversionOutcome::Converted);
    const fs::path second = Input("second.txt", "C");
    m_platform.Forget();

    EXPECT_EQ(Run(second.string()), ConversionOutcome::Converted);

    // Exactly the two new bytes: nothing of the first result, 41 00 42 00, may remain.
    EXPECT_EQ(m_platform.hexField, "43 00 ");
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "result.htm"), UnicodePage({0x43, 0x00}));
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Information, kSuccessPrefix + second.string() + ".txt"}}));
}

// Regression guard for the fixed 1024-byte path areas of the first design.
TEST_F(UiConversion, StartupFolderLongerThanOldPathAreaWorks) {
    fs::path deep = m_scratch.Path();
    // Seven names, a to g, of 200 characters each add 1407 with their separators, while each stays
    // below the usual limit of 255 for a single name.
    for (char c = 'a'; c < 'h'; ++c) {
        deep /= std::string(200, c);
    }
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 1400u);
    // The startup folder is taken in OnInitDialog, and the fixture's own logic has already been
    // through that, so this test moves first and then builds a second platform and logic.
    fs::current_path(deep);
    RecordingPlatform platform;
    CVarniskDlgLogic logic(platform);
    logic.OnInitDialog();
    const fs::path input = deep / "in.txt";
    std::ofstream(input, std::ios::binary) << "A";
    platform.pathField = input.string();
    platform.ChooseOperation(kUtf8ToUnicode);

    EXPECT_EQ(logic.OnStartConversion(), ConversionOutcome::Converted);

    EXPECT_EQ(g_startupFolder, deep);
    EXPECT_EQ(ReadFileBytes(input.string() + ".txt"), (Bytes{0x41, 0x00}));
    EXPECT_EQ(ReadFileText(deep / "result.htm"), UnicodePage({0x41, 0x00}));
    EXPECT_EQ(platform.Navigations().back(), FileAddress(deep / "result.htm"));
}

// A folder where the file should be: the message names the output.
TEST_F(UiConversion, OutputThatCannotBeCreatedIsNoSuccess) {
    const fs::path input = Input("in.txt", "A");
    const fs::path output = m_scratch.Path() / "out.bin";
    fs::create_directory(output);
    // A set output path replaces the name derived from the input, so no in.txt.txt may appear,
    // even after the failure.
    m_logic.m_options.outputPath = output;

    EXPECT_EQ(Run(input.string()), ConversionOutcome::OutputFailed);

    ASSERT_EQ(m_platform.Messages().size(), 1u);
    EXPECT_EQ(m_platform.Messages()[0].kind, MessageKind::Error);
    // Searching backwards from position 0 tests for a prefix; the system's reason after the colon
    // is left open.
    EXPECT_EQ(m_platform.Messages()[0].text.rfind(
                  "无法打开输出文件，请检查！\r\n" + output.string() + "：", 0),
              0u)
        << m_platform.Messages()[0].text;
    EXPECT_FALSE(fs::exists(input.string() + ".txt"));
    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(Folder(), (std::set<std::string>{"in.txt", "out.bin", "tables"}));
}

// Makes writes past a size fail with EFBIG instead of raising SIGXFSZ; works
// for root too, unlike a folder without write permission.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Ignored before the limit is set, because the signal's default action ends the process;
        // with it ignored, write returns EFBIG.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // A copy would restore the limit and the handler a second time, possibly while the other
    // object still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // The handler comes back only after the limit is lifted, so no write in between can raise
        // the signal with its old action.
        std::signal(SIGXFSZ, m_handler);
    }
    bool Active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

TEST_F(UiConversion, FailedWriteLeavesTargetAsItWasAndIsNoSuccess) {
    // 3000 letters become 6000 bytes, past the 4096 allowed below, so the write fails partway and
    // not at opening.
    const fs::path input = Input("in.txt", std::string(3000, 'A'));
    const fs::path output = m_scratch.Write("out.bin", "previous content");
    m_logic.m_options.outputPath = output;
    m_logic.m_options.writePage = false;
    ConversionOutcome outcome;
    {
        // The block ends the limit before the checks, so reading files and reporting results run
        // without it.
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        outcome = Run(input.string());
    }

    EXPECT_EQ(outcome, ConversionOutcome::OutputFailed);
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Error,
                   "无法写入输出文件，请检查！\r\n" + output.string() + "：File too large"}}));
    // The old content must survive a write that broke off partway, so the target can't be
    // truncated before the new content is complete.
    EXPECT_EQ(ReadFileText(output), "previous content");
    // Also shows that no partial or temporary file stays behind in the folder.
    EXPECT_EQ(Folder(), (std::set<std::string>{"in.txt", "out.bin", "tables"}));
}

TEST_F(UiConversion, WithoutPageNothingIsNavigatedButHexIsShown) {
    const fs::path input = Input("in.txt", "A");
    m_logic.m_options.writePage = false;

    EXPECT_EQ(Run(input.string()), ConversionOutcome::Converted);

    EXPECT_FALSE(fs::exists(m_scratch.Path() / "result.htm"));
    // The one navigation is the clearing at the start.
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(m_platform.hexField, "41 00 ");
}

TEST_F(UiConversion, WithoutHexViewThePageIsStillShown) {
    const fs::path input = Input("in.txt", "A");
    m_logic.m_options.renderHexView = false;

    EXPECT_EQ(Run(input.string()), ConversionOutcome::Converted);

    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "result.htm"), UnicodePage({0x41, 0x00}));
    EXPECT_EQ(m_platform.Navigations().back(), FileAddress(m_scratch.Path() / "result.htm"));
}

TEST_F(UiConversion, PageThatCannotBeWrittenIsReportedAndNotShown) {
    const fs::path input = Input("in.txt", "A");
    // A folder of the page's name makes it impossible to open the page for writing, while the
    // conversion itself can still succeed.
    fs::create_directory(m_scratch.Path() / "result.htm");

    EXPECT_EQ(Run(input.string()), ConversionOutcome::PageFailed);

    const std::vector<ShownMessage> messages = m_platform.Messages();
    // The success message comes before the page is written, so a page failure adds a second
    // message instead of replacing the first.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, MessageKind::Information);
    EXPECT_EQ(messages[1], (ShownMessage{MessageKind::Error, Message::kCannotWritePage}));
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    // The converted file is kept although the outcome is PageFailed.
    EXPECT_EQ(ReadFileBytes(input.string() + ".txt"), (Bytes{0x41, 0x00}));
}

} // namespace
