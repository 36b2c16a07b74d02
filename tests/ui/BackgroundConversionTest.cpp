// The start command as the window runs it: the conversion in the background,
// the window busy meanwhile, cancelling, closing during a conversion, several
// files waiting for the start and then converted one after another with
// their summary, the questions before results are replaced or where a folder
// cannot be written, the progress, and the page in the cache folder when the
// start-up folder cannot take it. The recording platform holds the background
// work until the test runs it.
#include "tests/support/TestSupport.h"
#include "tests/ui/EngineTables.h"
#include "tests/ui/RecordingPlatform.h"
#include "ui/DialogTexts.h"
#include "ui/VarniskDlgLogic.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace morvane;

namespace {

namespace fs = std::filesystem;

constexpr const char* kUtf8ToUnicode = "UTF8-->UNICODE-little-endian";
const std::string kSuccessPrefix = "编码转换成功，请查看输出文件：\r\n";
// A recorded question is its text followed by the answers in brackets, so comparing it also checks
// the labels and their order.
const std::string kReplaceAnswers = " [替换] [总是替换] [另选输出文件夹...] [取消]";

// Gives each test a dialog that is ready to convert UTF-8 to UTF-16 in a scratch folder. A start
// only queues the work in the recording platform, so a test can look at the state, cancel or
// change files before it calls RunBackground.
class UiBackground : public ::testing::Test {
protected:
    // The cache folder is named but not created. Forget comes last, so that what the
    // initialisation recorded does not show up in the tests' own comparisons of events.
    void SetUp() override {
        m_platform.cacheFolder = m_scratch.Path() / "cache" / "varnisk";
        m_logic.OnInitDialog();
        m_platform.ChooseOperation(kUtf8ToUnicode);
        m_platform.Forget();
    }

    fs::path Input(const std::string& name, const std::string& content) const {
        return m_scratch.Write(name, content);
    }

    // Does what a user does: fills the path field, then presses start. When it returns the
    // conversion is pending at most, and it may have been refused or ignored.
    void Start(const std::string& path) {
        m_platform.pathField = path;
        m_logic.OnStart();
    }

    // The busy state goes through the event's index, 1 for busy and 0 for idle, so one complete
    // run gives {1, 0}.
    std::vector<int> BusyChanges() const {
        std::vector<int> changes;
        for (const Event& event : m_platform.EventsOf(Call::ShowBusy)) {
            changes.push_back(event.index);
        }
        return changes;
    }

    // The order of the members matters. The tables are made inside the scratch folder, and the
    // logic is given the platform, so each must be constructed after what it uses and destroyed
    // before it.
    ScratchFolder m_scratch;
    EngineTables m_tables{m_scratch.Path() / "tables"};
    RecordingPlatform m_platform;
    CVarniskDlgLogic m_logic{m_platform};
};

TEST_F(UiBackground, ConvertsOnlyInTheBackgroundAndThenShowsWhatTheCommandShows) {
    const fs::path input = Input("in.txt", "中A");
    const fs::path output = input.string() + ".txt";

    // The test has two halves: what holds as soon as the start returns, and what holds after the
    // background work and its follow-up have run.
    Start(input.string());

    // The window's part is done, the conversion's not yet.
    EXPECT_TRUE(m_logic.Busy());
    EXPECT_TRUE(m_platform.busy);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(m_platform.Messages().empty());
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(m_platform.EventsOf(Call::RunInBackground).size(), 1u);

    EXPECT_EQ(m_platform.RunBackground(), 1);

    EXPECT_FALSE(m_logic.Busy());
    EXPECT_EQ(BusyChanges(), (std::vector<int>{1, 0}));
    // "中" is U+4E2D and "A" is U+0041, written low byte first and without a byte order mark.
    EXPECT_EQ(ReadFileBytes(output), (Bytes{0x2D, 0x4E, 0x41, 0x00}));
    EXPECT_EQ(
        m_platform.Messages(),
        (std::vector<ShownMessage>{{MessageKind::Information, kSuccessPrefix + output.string()}}));
    EXPECT_EQ(m_platform.hexField, "2D 4E 41 00 ");
    EXPECT_EQ(m_platform.Navigations().back(), FileAddress(m_scratch.Path() / "result.htm"));
    EXPECT_TRUE(m_logic.LastRunSucceeded());
    // The window is no longer busy when the message shows.
    const long idle = m_platform.PositionOf(
        [](const Event& e) { return e.call == Call::ShowBusy && e.index == 0; });
    const long message =
        m_platform.PositionOf([](const Event& e) { return e.call == Call::ShowMessage; });
    // A message shown while still busy would leave the window blocked behind it, so the order of
    // the two events is checked and not just that both are there.
    EXPECT_LT(idle, message);
}

TEST_F(UiBackground, FailuresShowTheCommandsMessages) {
    // The file does not exist, yet the failure takes the same path as a success: it must end the
    // busy state and leave exactly one message.
    Start((m_scratch.Path() / "missing.txt").string());
    m_platform.RunBackground();
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{{MessageKind::Error, Message::kInvalidPath}}));
    EXPECT_FALSE(m_logic.LastRunSucceeded());
    EXPECT_FALSE(m_platform.busy);
}

TEST_F(UiBackground, StartWhileBusyIsIgnored) {
    const fs::path first = Input("first.txt", "A");
    const fs::path second = Input("second.txt", "B");
    Start(first.string());
    // This does change the path field, but the pending conversion took its path when it was
    // started, so the first file is still the one converted. Files chosen while busy are ignored
    // in the same way.
    Start(second.string());
    m_logic.OnFilesChosen({first.string(), second.string()});

    // A second entry here would mean that the ignored start had been queued after all.
    EXPECT_EQ(m_platform.EventsOf(Call::RunInBackground).size(), 1u);
    m_platform.RunBackground();
    EXPECT_TRUE(fs::exists(first.string() + ".txt"));
    EXPECT_FALSE(fs::exists(second.string() + ".txt"));
    EXPECT_EQ(m_platform.Messages().size(), 1u);
}

// The window may change the current folder while the conversion runs (a file
// dialog does); the conversion's paths are the start-up folder's.
TEST_F(UiBackground, RelativePathsDoNotFollowTheCurrentFolderDuringTheRun) {
    Input("in.txt", "A");
    const fs::path elsewhere = m_scratch.Path() / "elsewhere";
    fs::create_directory(elsewhere);

    // The relative path works because the scratch folder is the current folder at this moment. The
    // change of folder on the next line falls between the start and the work.
    Start("in.txt");
    fs::current_path(elsewhere);
    m_platform.RunBackground();

    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "in.txt.txt"), (Bytes{0x41, 0x00}));
    EXPECT_TRUE(fs::exists(m_scratch.Path() / "result.htm"));
    EXPECT_TRUE(FolderEntries(elsewhere).empty());
    // The message keeps the path as it was typed, although the file was written to the start-up
    // folder.
    EXPECT_EQ(m_platform.Messages(), (std::vector<ShownMessage>{{MessageKind::Information,
                                                                 kSuccessPrefix + "in.txt.txt"}}));
}

TEST_F(UiBackground, CancelledConversionWritesNothingAndKeepsOlderResults) {
    const fs::path input = Input("in.txt", "ABC");
    const fs::path output = Input("in.txt.txt", "older output");
    Input("result.htm", "older page");
    // The names in the folder before the start. Comparing them afterwards finds a leftover of
    // whatever name, without the test having to know how temporary files are called.
    const std::set<std::string> before = FolderEntries(m_scratch.Path());

    Start(input.string());
    // The cancel comes before any work has run, so the conversion must notice it by itself once it
    // starts.
    m_logic.OnCancelConversion();
    m_platform.RunBackground();

    EXPECT_EQ(ReadFileText(output), "older output");
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "result.htm"), "older page");
    EXPECT_EQ(FolderEntries(m_scratch.Path()), before); // no temporary file left either
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Information,
                   "转换已取消，原有的输出文件未被改动：\r\n" + output.string()}}));
    // The start blanks the page, and a cancelled run puts nothing in its place: the page stays
    // blank and the hex field empty.
    EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(m_platform.hexField, "");
    EXPECT_FALSE(m_logic.Busy());
    EXPECT_FALSE(m_logic.LastRunSucceeded());

    // The next start is not cancelled.
    m_platform.Forget();
    // The output exists by now, so this run also shows that a cancelled conversion does not keep a
    // later one from replacing it.
    Start(input.string());
    m_platform.RunBackground();
    EXPECT_EQ(ReadFileBytes(output), (Bytes{0x41, 0x00, 0x42, 0x00, 0x43, 0x00}));
}

TEST_F(UiBackground, CancelWhenIdleDoesNotStopTheNextStart) {
    const fs::path input = Input("in.txt", "A");
    // With nothing running there is nothing to cancel, and the request must not be remembered, or
    // it would stop the start that follows.
    m_logic.OnCancelConversion();
    Start(input.string());
    m_platform.RunBackground();
    EXPECT_TRUE(fs::exists(input.string() + ".txt"));
}

TEST_F(UiBackground, CancelledWithoutAnOlderOutputSaysNothingWasWritten) {
    const fs::path input = Input("in.txt", "ABC");
    Start(input.string());
    m_logic.OnCancelConversion();
    m_platform.RunBackground();
    // Without an output from before, the message must not speak of an older file left unchanged.
    // That is why its text differs from the one in the test with older results.
    EXPECT_FALSE(fs::exists(input.string() + ".txt"));
    EXPECT_EQ(
        m_platform.Messages(),
        (std::vector<ShownMessage>{{MessageKind::Information, "转换已取消，没有写入输出文件。"}}));
}

// Asked once per start, listing the results that exist; "always replace"
// holds until the dialog closes.
TEST_F(UiBackground, ReplacingExistingResultsIsAskedFirst) {
    const fs::path a = Input("a.txt", "A");
    const fs::path b = Input("b.txt", "B");
    const fs::path c = Input("c.txt", "C");
    m_scratch.Write("a.txt.txt", "older a");
    m_scratch.Write("c.txt.txt", "older c");
    // Lists a and c but not b, because only those two have an output already. The order is that of
    // the chosen files.
    const std::string question = "以下输出文件已存在，转换会替换它们：\r\n" + a.string() +
                                 ".txt\r\n" + c.string() + ".txt\r\n要替换吗？" + kReplaceAnswers;

    // Kept: nothing is converted, nothing is said, the views stay.
    Start(Input("earlier.txt", "E").string());
    m_platform.RunBackground();
    m_platform.Forget();
    m_logic.OnFilesChosen({a.string(), b.string(), c.string()});
    // The answer must be in place before the start, as the question is asked during OnStart and
    // not in the background.
    m_platform.answers = {Answer::kKeepExisting};
    m_logic.OnStart();
    EXPECT_EQ(m_platform.Questions(), std::vector<std::string>{question});
    EXPECT_FALSE(m_logic.Busy());
    EXPECT_FALSE(m_platform.BackgroundPending());
    EXPECT_EQ(ReadFileText(a.string() + ".txt"), "older a");
    EXPECT_FALSE(fs::exists(b.string() + ".txt"));
    EXPECT_TRUE(m_platform.Messages().empty());
    // Still the bytes of "E" (U+0045) from the earlier run: a start that the user turns down must
    // not clear the views.
    EXPECT_EQ(m_platform.hexField, "45 00 ");
    EXPECT_TRUE(m_platform.Navigations().empty());

    // Replaced, once.
    m_platform.Forget();
    m_platform.answers = {Answer::kReplace};
    // The files are not chosen again. The refused start left them in the path field, so the same
    // three are asked about and converted.
    m_logic.OnStart();
    m_platform.RunBackground();
    EXPECT_EQ(m_platform.Questions(), std::vector<std::string>{question});
    for (const fs::path& input : {a, b, c}) {
        // One ASCII character gives 2 bytes, while "older a" and "older c" have 7, so the size
        // tells a new output from an old one.
        EXPECT_EQ(ReadFileBytes(input.string() + ".txt").size(), 2u) << input;
    }

    // Asked again; then "always replace" ends the asking.
    for (const bool asked : {true, false}) {
        m_platform.Forget();
        m_platform.answers = {Answer::kAlwaysReplace};
        Start(a.string());
        m_platform.RunBackground();
        // The plain "replace" given before was for that start only, so the first pass asks again.
        // Its answer "always replace" then holds, and the second pass must not ask, although an
        // answer is ready for it.
        EXPECT_EQ(m_platform.Questions().size(), asked ? 1u : 0u);
        EXPECT_EQ(m_platform.Messages().size(), 1u);
    }
    // A new dialog asks again.
    RecordingPlatform platform;
    // The choice belongs to the dialog object: a second one made in the same process starts
    // without it.
    CVarniskDlgLogic logic(platform);
    logic.OnInitDialog();
    platform.ChooseOperation(kUtf8ToUnicode);
    platform.pathField = a.string();
    platform.answers = {Answer::kKeepExisting};
    logic.OnStart();
    EXPECT_EQ(platform.Questions().size(), 1u);
    EXPECT_FALSE(platform.BackgroundPending());
}

// "Another folder" puts the whole run there, asked again about what exists
// there; a name that two inputs share in it fails the second.
TEST_F(UiBackground, ExistingResultsCanGoToAnotherFolder) {
    const fs::path a = Input("a.txt", "A");
    // Beside their inputs the two outputs would be different files. In one common folder both are
    // called a.txt.txt, which is the clash this test needs.
    const fs::path sameName = Input("sub/a.txt", "S");
    m_scratch.Write("a.txt.txt", "older a");
    const fs::path elsewhere = m_scratch.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    m_scratch.Write("elsewhere/a.txt.txt", "older elsewhere");
    // The answers are used in turn: the first sends the results elsewhere, the second is for the
    // file that exists in the new folder.
    m_platform.answers = {Answer::kReplaceElsewhere, Answer::kReplace};
    m_platform.folderChoices = {elsewhere};

    m_logic.OnFilesChosen({a.string(), sameName.string()});
    m_logic.OnStart();
    m_platform.RunBackground();

    const std::vector<std::string> questions = m_platform.Questions();
    ASSERT_EQ(questions.size(), 2u);
    // The second question must name the file in the chosen folder, not the one beside the input
    // that was asked about first.
    EXPECT_NE(questions[1].find((elsewhere / "a.txt.txt").string()), std::string::npos);
    EXPECT_EQ(ReadFileText(a.string() + ".txt"), "older a");
    EXPECT_EQ(ReadFileBytes(elsewhere / "a.txt.txt"), (Bytes{0x41, 0x00}));
    // The input that came second is not written beside itself either. It counts as failed, which
    // makes the summary an error although the other file was converted.
    EXPECT_FALSE(fs::exists(sameName.string() + ".txt"));
    EXPECT_EQ(
        m_platform.Messages(),
        (std::vector<ShownMessage>{
            {MessageKind::Error,
             "编码转换完成：共 2 个文件，成功 1 个，失败 1 个。\r\n输出文件在 " +
                 elsewhere.string() + " 中，文件名后加 .txt。\r\n" + a.string() + "：已转换\r\n" +
                 sameName.string() + "：失败，输出文件与前面的 " + a.string() + " 相同，未转换"}}));

    // The folder is for that run only.
    m_platform.Forget();
    // Nothing was replaced beside the input in the run before, so this start meets the older
    // output there and asks once more.
    m_platform.answers = {Answer::kReplace};
    Start(a.string());
    m_platform.RunBackground();
    EXPECT_EQ(ReadFileBytes(a.string() + ".txt"), (Bytes{0x41, 0x00}));
}

// A removed folder cannot be written by root either.
TEST_F(UiBackground, OutputFolderThatCannotBeWrittenIsNamedWithTheOfferOfAnother) {
    const fs::path input = Input("in.txt", "A");
    const fs::path gone = m_scratch.Path() / "gone";
    // Sends the output into a folder that is not there. The start must find this out before it
    // queues any work.
    m_logic.m_options.outputPath = gone / "out.bin";
    const std::string question = "无法在以下文件夹中写入输出文件：\r\n" + gone.string() +
                                 "：No such file or directory\r\n要为这次转换另选输出文件夹吗？"
                                 " [另选输出文件夹...] [取消]";

    // Both ways of backing out: giving up at once, and asking for another folder but then choosing
    // none. Neither may start a conversion or show a message, and only the second opens the folder
    // choice.
    for (const int answer : {Answer::kGiveUp, Answer::kChooseFolder}) {
        m_platform.Forget();
        m_platform.answers = {answer}; // and no folder chosen
        Start(input.string());
        EXPECT_EQ(m_platform.Questions(), std::vector<std::string>{question});
        EXPECT_FALSE(m_platform.BackgroundPending());
        EXPECT_TRUE(m_platform.Messages().empty());
        EXPECT_EQ(m_platform.EventsOf(Call::ChooseOutputFolder).size(),
                  answer == Answer::kChooseFolder ? 1u : 0u);
    }

    m_platform.Forget();
    const fs::path chosen = m_scratch.Path() / "chosen";
    fs::create_directory(chosen);
    m_platform.answers = {Answer::kChooseFolder};
    m_platform.folderChoices = {chosen};
    Start(input.string());
    m_platform.RunBackground();
    // Only the folder is replaced. The file name from the output option, out.bin, is kept.
    EXPECT_EQ(ReadFileBytes(chosen / "out.bin"), (Bytes{0x41, 0x00}));
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Information, kSuccessPrefix + (chosen / "out.bin").string()}}));
}

TEST_F(UiBackground, ExitDuringAConversionCancelsItAndWaitsForIt) {
    const fs::path input = Input("in.txt", "ABC");
    Start(input.string());

    // The conversion has not run when the dialog is told to end. Exit must ask it to stop and wait
    // for it, or it could go on using a dialog that is gone.
    m_logic.OnExit();

    const long waited =
        m_platform.PositionOf([](const Event& e) { return e.call == Call::WaitForBackground; });
    const long ended =
        m_platform.PositionOf([](const Event& e) { return e.call == Call::EndDialog; });
    ASSERT_NE(waited, -1);
    // PositionOf gives -1 for an event that did not happen. The assertion above rules that out for
    // the wait, and a missing end of the dialog fails this comparison.
    EXPECT_LT(waited, ended);
    EXPECT_FALSE(m_platform.BackgroundPending());
    EXPECT_FALSE(fs::exists(input.string() + ".txt"));
    // What normally follows a conversion, its message included, must not reach a window that is
    // closing.
    EXPECT_TRUE(m_platform.Messages().empty());
    EXPECT_FALSE(m_logic.Busy());
}

TEST_F(UiBackground, ProgressOfOneFileIsItsInputRead) {
    const fs::path input = Input("in.txt", std::string(10000, 'A'));
    Start(input.string());
    m_logic.OnProgressTick();
    EXPECT_EQ(m_platform.progress, (std::vector<int>{0}));

    // Runs the work but not what follows it, so the dialog is still busy and a tick still shows
    // progress. All 10000 bytes have been read by then, which gives 1000 of 1000.
    m_platform.RunBackgroundWorkOnly();
    m_logic.OnProgressTick();
    EXPECT_EQ(m_platform.progress.back(), 1000);

    m_platform.RunBackground();
    m_platform.progress.clear();
    m_logic.OnProgressTick(); // idle: nothing to show
    EXPECT_TRUE(m_platform.progress.empty());
}

TEST_F(UiBackground, OneFileChosenFillsThePathField) {
    // The file does not exist, and that does no harm here: choosing only fills the field, and the
    // path is looked at when the conversion starts.
    m_platform.choices.push_back({"/some/where/one.txt"});
    m_logic.OnBrowse();
    EXPECT_EQ(m_platform.pathField, "/some/where/one.txt");
    EXPECT_FALSE(m_platform.BackgroundPending());
    m_logic.OnFilesChosen({"/dropped.txt"});
    EXPECT_EQ(m_platform.pathField, "/dropped.txt");
    // An empty list, as from a cancelled file dialog, must leave the field as it was.
    m_logic.OnFilesChosen({});
    EXPECT_EQ(m_platform.pathField, "/dropped.txt");
    EXPECT_FALSE(m_platform.BackgroundPending());
    EXPECT_TRUE(m_platform.EventsOf(Call::ShowBusy).empty());
}

// One batch and all that it should leave behind. The names are relative to the scratch folder, and
// a file listed under converted must have its output with ".txt" added while the others must have
// none.
struct BatchCase {
    std::string name;
    std::string operation;
    // Each file: its name, and its content or "<folder>" or "<missing>".
    std::vector<std::pair<std::string, std::string>> files;
    // Also decides what the page should be: with an empty list it must have stayed blank.
    std::vector<std::string> converted; // the files with an output after
    // An error as soon as one file fails, a warning when all were converted but with substitutes,
    // otherwise information.
    MessageKind kind;
    std::string summary; // "%" stands for the scratch folder
    std::string hex;     // the last result's
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of BatchCase.
// Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes over the set-up of UiBackground. That chooses an operation of its own, so the test has to
// choose the case's operation afterwards.
class UiBatch : public UiBackground, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(UiBatch, ConvertsOneAfterAnotherAndSumsUp) {
    const BatchCase& c = GetParam();
    m_platform.ChooseOperation(c.operation);
    std::vector<std::string> paths;
    for (const auto& [name, content] : c.files) {
        const fs::path path = m_scratch.Path() / name;
        if (content == "<folder>") {
            // A folder in place of a file is one way to make an input fail, and a name for which
            // nothing is created is the other.
            fs::create_directory(path);
        } else if (content != "<missing>") {
            m_scratch.Write(name, content);
        }
        paths.push_back(path.string());
    }
    m_platform.choices.push_back(paths);

    // Chosen, they wait for the start.
    m_logic.OnBrowse();
    EXPECT_FALSE(m_logic.Busy());
    EXPECT_FALSE(m_platform.BackgroundPending());
    // Several files are shown in the one path field in quoted form, which the start then reads
    // back.
    EXPECT_EQ(m_platform.pathField, QuotedPaths(paths));
    m_logic.OnStart();
    EXPECT_TRUE(m_logic.Busy());
    // Each file is a background job of its own, failing ones included, so SomeFail runs 4 jobs and
    // a failure does not end the batch.
    EXPECT_EQ(m_platform.RunBackground(), static_cast<int>(paths.size()));

    for (const auto& [name, content] : c.files) {
        const bool expected =
            std::find(c.converted.begin(), c.converted.end(), name) != c.converted.end();
        EXPECT_EQ(fs::is_regular_file(m_scratch.Path() / (name + ".txt")), expected) << name;
    }
    std::string summary = c.summary;
    // Each search begins at the front again, so the scratch folder's own path must not contain a
    // '%', or the loop would keep finding it.
    for (std::size_t at = summary.find('%'); at != std::string::npos; at = summary.find('%')) {
        summary.replace(at, 1, m_scratch.Path().string());
    }
    EXPECT_EQ(m_platform.Messages(), (std::vector<ShownMessage>{{c.kind, summary}}));
    EXPECT_EQ(m_platform.hexField, c.hex);
    if (c.converted.empty()) {
        EXPECT_EQ(m_platform.Navigations(), std::vector<std::string>{"about:blank"});
    } else {
        EXPECT_EQ(m_platform.Navigations().back(), FileAddress(m_scratch.Path() / "result.htm"));
    }
    // While several files were chosen the field held all of them. After the batch it holds the
    // last one's path, even if that file failed, as "dir" does in SomeFail.
    EXPECT_EQ(m_platform.pathField, paths.back());
    // Busy once for the whole batch. The window must not become idle between two files, as a start
    // could then slip in.
    EXPECT_EQ(BusyChanges(), (std::vector<int>{1, 0}));
    // A warning still counts as success, so substitutes alone do not make the run a failed one.
    EXPECT_EQ(m_logic.LastRunSucceeded(), c.kind != MessageKind::Error);
}

// The line that says where the outputs are. It is part of a summary only when at least one file
// was converted, so NoneConverted goes without it.
const std::string kAllDone = "\r\n输出文件在输入文件旁，文件名后加 .txt。";

// The hex field shows the last file that was converted: in SomeFail that is b.txt with 42 00,
// although "dir" comes after it. In SomeWithSubstitutes the bytes FF, C0 and AF after the "a" are
// three invalid sequences, the first at offset 1, and the lone FF of worse.txt becomes U+FFFD,
// written FD FF. NoneConverted picks an operation whose table cannot be opened in the tests'
// folder, so both files fail for the same reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiBatch,
    ::testing::Values(
        BatchCase{"AllConverted",
                  kUtf8ToUnicode,
                  {{"a.txt", "A"}, {"b.txt", "BC"}, {"c.txt", "中"}},
                  {"a.txt", "b.txt", "c.txt"},
                  MessageKind::Information,
                  "编码转换完成：共 3 个文件，成功 3 个，失败 0 个。" + kAllDone +
                      "\r\n%/a.txt：已转换\r\n%/b.txt：已转换\r\n%/c.txt：已转换",
                  "2D 4E "},
        // The views show the last result that there is.
        BatchCase{"SomeFail",
                  kUtf8ToUnicode,
                  {{"a.txt", "A"}, {"gone.txt", "<missing>"}, {"b.txt", "B"}, {"dir", "<folder>"}},
                  {"a.txt", "b.txt"},
                  MessageKind::Error,
                  "编码转换完成：共 4 个文件，成功 2 个，失败 2 个。" + kAllDone +
                      "\r\n%/a.txt：已转换\r\n%/gone.txt：失败，无效的文件路径，请检查！"
                      "\r\n%/b.txt：已转换\r\n%/dir：失败，无效的文件路径，请检查！",
                  "42 00 "},
        // The headline says so, and each file's line what became substitutes.
        BatchCase{"SomeWithSubstitutes",
                  kUtf8ToUnicode,
                  {{"bad.txt", "a\xFF\xC0\xAF"}, {"good.txt", "B"}, {"worse.txt", "\xFF"}},
                  {"bad.txt", "good.txt", "worse.txt"},
                  MessageKind::Warning,
                  "转换完成，但有替换字符：共 3 个文件，成功 3 个（其中 2 个有替换字符），失败 0 "
                  "个。" +
                      kAllDone +
                      "\r\n%/bad.txt：已转换，输入中有 3 处无效字节序列（首处偏移 "
                      "1），已替换为替代字符。\r\n%/good.txt：已转换\r\n%/"
                      "worse.txt：已转换，输入中有 1 处无效字节序列（首处偏移 "
                      "0），已替换为替代字符。",
                  "FD FF "},
        BatchCase{"NoneConverted",
                  "GB-->BIG5",
                  {{"a.txt", "A"}, {"b.txt", "B"}},
                  {},
                  MessageKind::Error,
                  "编码转换完成：共 2 个文件，成功 0 个，失败 2 个。"
                  "\r\n%/a.txt：失败，编码转换失败！ %/tables/GBK2BIG5.txt: cannot open the table "
                  "(No such file or directory)\r\n%/b.txt：失败，编码转换失败！ "
                  "%/tables/GBK2BIG5.txt: cannot open the table (No such file or directory)",
                  ""}),
    [](const ::testing::TestParamInfo<BatchCase>& param) { return param.param.name; });

TEST_F(UiBackground, BatchProgressCountsEachFileAsAnEqualShare) {
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        paths.push_back(Input(name, std::string(100, 'x')).string());
    }
    m_logic.OnFilesChosen(paths);
    m_logic.OnStart();
    // Each turn stops after a file's work and before its end, the one moment at which its input is
    // fully read and it is still the current file. With b read that gives 250 for a and 250 for b,
    // so 500.
    while (m_platform.BackgroundPending()) {
        m_platform.RunBackgroundWorkOnly();
        m_logic.OnProgressTick();
        m_platform.RunBackground(1); // this file's end, which starts the next
    }
    // When each file starts, and when its input has been read.
    EXPECT_EQ(m_platform.progress, (std::vector<int>{0, 250, 250, 500, 500, 750, 750, 1000}));
}

TEST_F(UiBackground, BatchCancelledBetweenFilesStopsBeforeTheNextAndSaysSo) {
    const fs::path a = Input("a.txt", "A");
    const fs::path b = Input("b.txt", "B");
    const fs::path c = Input("c.txt", "C");
    m_logic.OnFilesChosen({a.string(), b.string(), c.string()});
    m_logic.OnStart();
    // The follow-up of a has not run yet, so the cancel below falls between two files. The
    // finished output of a stays and counts as converted.
    m_platform.RunBackgroundWorkOnly(); // a is converted
    m_logic.OnCancelConversion();
    m_platform.RunBackground();

    EXPECT_TRUE(fs::exists(a.string() + ".txt"));
    EXPECT_FALSE(fs::exists(b.string() + ".txt"));
    EXPECT_FALSE(fs::exists(c.string() + ".txt"));
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Information, "转换已取消：共 3 个文件，已转换 1 个，其余未转换。" +
                                                 kAllDone + "\r\n" + a.string() + "：已转换"}}));
    // What was converted is shown.
    EXPECT_EQ(m_platform.hexField, "41 00 ");
    // A cancelled batch is reported as information and not as an error, yet it does not count as a
    // successful run, even with one file converted.
    EXPECT_FALSE(m_logic.Busy());
    EXPECT_FALSE(m_logic.LastRunSucceeded());
}

TEST_F(UiBackground, BatchCancelledDuringAFileNamesItAndKeepsItsOlderOutput) {
    const fs::path a = Input("a.txt", "A");
    const fs::path b = Input("b.txt", "B");
    m_scratch.Write("a.txt.txt", "older a");
    m_logic.OnFilesChosen({a.string(), b.string()});
    m_logic.OnStart();
    // Here the cancel comes before the work on a has run, so a is the file in progress. The
    // summary names it and says what became of its older output, while b is only among the rest.
    m_logic.OnCancelConversion();
    m_platform.RunBackground();

    EXPECT_EQ(ReadFileText(a.string() + ".txt"), "older a");
    // Cancelling ends the whole batch and not just the current file, so b must not be started.
    EXPECT_FALSE(fs::exists(b.string() + ".txt"));
    EXPECT_EQ(m_platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Information,
                   "转换已取消：共 2 个文件，已转换 0 个，其余未转换。\r\n正在转换的 " +
                       a.string() + " 没有写入，原有的输出文件未被改动。"}}));
}

// What the path field shows of several files is what the start converts;
// typed over, it is one path again.
TEST_F(UiBackground, SeveralFilesInThePathFieldAreWhatStartConverts) {
    // The space in the name is what makes the quotes necessary: split at spaces alone, this path
    // would fall apart.
    const fs::path a = Input("a b.txt", "A");
    const fs::path b = Input("b.txt", "B");
    // Written straight into the field without choosing files first, so the start has only this
    // text to go by.
    m_platform.pathField =
        std::string("\"").append(a.string()).append("\" \"").append(b.string()).append("\"");
    m_logic.OnStart();
    m_platform.RunBackground();
    EXPECT_TRUE(fs::exists(a.string() + ".txt"));
    EXPECT_TRUE(fs::exists(b.string() + ".txt"));

    m_logic.OnFilesChosen({a.string(), b.string()});
    // The two files were chosen, but the field now holds other text. The field decides, and the
    // earlier choice must not bring a back.
    m_platform.pathField = b.string();
    m_platform.Forget();
    // The output of b exists since the first half of the test, so the start asks before it
    // converts.
    m_platform.answers = {Answer::kReplace};
    m_logic.OnStart();
    EXPECT_EQ(m_platform.RunBackground(), 1);
    EXPECT_EQ(m_platform.Messages().size(), 1u);
    EXPECT_EQ(m_platform.Messages()[0].text, kSuccessPrefix + b.string() + ".txt");
}

TEST(UiQuotedPaths, SplitOnlyWhatQuotingMade) {
    const std::vector<std::string> paths = {"/a b/c.txt", "d.txt", "/中文/e f"};
    EXPECT_EQ(SplitQuotedPaths(QuotedPaths(paths)), paths);
    // Extra spaces before, between and after the quoted paths are accepted.
    EXPECT_EQ(SplitQuotedPaths(" \"x\"  \"y\" "), (std::vector<std::string>{"x", "y"}));
    // Anything not made up entirely of quoted paths gives an empty list: no text, a plain path, a
    // quote left open, two paths with no space between them, an empty path, and unquoted text
    // after a quoted one.
    for (const char* text : {"", "a.txt", "\"a", "\"a\"b", "\"\"", "\"a\" b"}) {
        EXPECT_TRUE(SplitQuotedPaths(text).empty()) << text;
    }
}

TEST_F(UiBackground, BatchOutputsBesideEachInputWhateverTheOutputOption) {
    // The option names one file, which cannot hold the results of two inputs. A single conversion
    // does use it, but a batch must leave it alone.
    m_logic.m_options.outputPath = m_scratch.Path() / "one-output.bin";
    const fs::path a = Input("a.txt", "A");
    const fs::path b = Input("b.txt", "B");
    m_logic.OnFilesChosen({a.string(), b.string()});
    m_logic.OnStart();
    m_platform.RunBackground();
    EXPECT_TRUE(fs::exists(a.string() + ".txt"));
    EXPECT_TRUE(fs::exists(b.string() + ".txt"));
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "one-output.bin"));
}

// A launcher may start the program in a folder it cannot write. Removing the
// start-up folder makes one for any user, root included.
TEST_F(UiBackground, PageGoesToTheCacheFolderWhenTheStartupFolderTakesNone) {
    const fs::path data = m_scratch.Path() / "data";
    const fs::path input = m_scratch.Write("data/in.txt", "A");
    const fs::path gone = m_scratch.Path() / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // The fixture's dialog was already initialised in the scratch folder. A second one is needed
    // whose start-up folder is the one about to vanish.
    RecordingPlatform platform;
    platform.cacheFolder = m_scratch.Path() / "cache" / "varnisk"; // not there yet
    CVarniskDlgLogic logic(platform);
    logic.OnInitDialog();
    // The dialog has taken its start-up folder by now. Leaving the folder before it is removed
    // gives the process a valid current folder again.
    fs::current_path(m_scratch.Path());
    fs::remove(gone);

    platform.pathField = input.string();
    platform.ChooseOperation(kUtf8ToUnicode);
    logic.OnStart();
    platform.RunBackground();

    // The cache folder did not exist, so finding the page in it shows that it was created on the
    // way.
    const fs::path page = platform.cacheFolder / "result.htm";
    EXPECT_EQ(platform.Messages(),
              (std::vector<ShownMessage>{
                  {MessageKind::Information, kSuccessPrefix + input.string() + ".txt"}}));
    // The page holds the text as numeric character references, and "A" is 65.
    EXPECT_NE(ReadFileText(page).find("&#65;"), std::string::npos);
    EXPECT_EQ(platform.Navigations().back(), FileAddress(page));
    EXPECT_TRUE(logic.LastRunSucceeded());
    EXPECT_EQ(ReadFileBytes(input.string() + ".txt"), (Bytes{0x41, 0x00}));

    // Without a cache folder the page is missed as before.
    platform.cacheFolder.clear();
    // The same dialog runs again, now with neither folder able to take the page.
    platform.Forget();
    logic.OnStart();
    platform.RunBackground();
    // The conversion itself still succeeds and reports so first. The page that could not be
    // written is a second message of its own.
    ASSERT_EQ(platform.Messages().size(), 2u);
    EXPECT_EQ(platform.Messages()[1],
              (ShownMessage{MessageKind::Error, Message::kCannotWritePage}));
}

TEST_F(UiBackground, PageStaysInTheStartupFolderWhenItTakesIt) {
    const fs::path input = Input("in.txt", "A");
    Start(input.string());
    m_platform.RunBackground();
    EXPECT_TRUE(fs::exists(m_scratch.Path() / "result.htm"));
    // The cache folder is only a fallback, so it must not even be created when the start-up folder
    // takes the page.
    EXPECT_FALSE(fs::exists(m_platform.cacheFolder));
}

// The platform as a window runs it: the work on a thread of its own, what
// follows it handed back to the test's thread, which plays the window's.
// Built for ThreadSanitizer too.
class ThreadedPlatform final : public CDialogPlatform {
public:
    // Destroying a std::thread that is still joinable ends the program, so the worker is joined
    // first, also when a test stops early on a failed assertion.
    ~ThreadedPlatform() override { WaitForBackground(); }

    void FieldsToStrings(std::string& inputPath, std::string& hexText) override {
        inputPath = pathField;
        hexText = hexField;
    }
    void StringsToFields(const std::string& inputPath, const std::string& hexText) override {
        pathField = inputPath;
        hexField = hexText;
    }
    void InsertOperation(int, const std::string& text) override { list.push_back(text); }
    void SelectOperation(int) override {}
    // The operation is fixed, so the tests on threads need not select one, and selecting has no
    // effect.
    std::string CurrentOperation() override { return kUtf8ToUnicode; }
    void ShowMessage(MessageKind, const std::string& text) override { messages.push_back(text); }
    int Ask(const std::string&, const std::vector<std::string>&) override { return 0; }
    std::vector<std::string> ChooseInputFiles() override { return {}; }
    std::filesystem::path ChooseOutputFolder() override { return {}; }
    void Navigate(const std::string& address) override { navigations.push_back(address); }
    std::filesystem::path CurrentFolder() override { return fs::current_path(); }
    bool SetCurrentFolder(const std::filesystem::path&) override { return true; }
    std::filesystem::path CacheFolder() override { return {}; }
    // The work runs on the new thread, while the follow-up is only stored: it runs on the test's
    // thread, in RunUntilIdle. The dialog's state is thus changed by the follow-up on one thread
    // only.
    void RunInBackground(std::function<void()> work, std::function<void()> finished) override {
        // Assigning to a thread that is still joinable would end the program. This also clears the
        // flag and the follow-up left from an earlier job.
        WaitForBackground();
        m_finished = std::move(finished);
        m_worker = std::thread([this, work = std::move(work)] {
            work();
            // The lock covers just the flag and the notification. The work runs without it, so a
            // waiting thread is not kept from checking the flag during a long conversion.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_endedChanged.notify_all();
        });
    }
    // Drops the follow-up without running it, which is why nothing is shown when the dialog closes
    // during a conversion. The flag needs no lock here, because the only other thread that touches
    // it has been joined.
    void WaitForBackground() override {
        if (m_worker.joinable()) {
            m_worker.join();
        }
        m_ended = false;
        m_finished = nullptr;
    }
    void ShowBusy(bool) override {}
    void ShowProgress(int permille) override { progress.push_back(permille); }
    void AddAboutEntry(const std::string&) override {}
    void RunAboutBox() override {}
    void EndDialog() override {}

    // Waits for the work in the background to end and runs what follows it
    // here, until none is left.
    void RunUntilIdle() {
        // A joinable worker means that a job is still to be finished, even if its thread has
        // already run to its end.
        while (m_worker.joinable()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The condition also covers work that ended before this wait began. Its
                // notification is long gone then, but the flag is still set.
                m_endedChanged.wait(lock, [this] { return m_ended; });
                m_ended = false;
            }
            m_worker.join();
            // Moved out before it is called, since the follow-up of one file in a batch starts the
            // next and so stores a new function in m_finished. Clearing the member after the call
            // would lose that one.
            std::function<void()> finished = std::move(m_finished);
            m_finished = nullptr;
            if (finished) {
                finished();
            }
        }
    }

    std::string pathField;
    std::string hexField;
    std::vector<std::string> list;
    std::vector<std::string> messages;
    std::vector<std::string> navigations;
    std::vector<int> progress;

private:
    std::thread m_worker;
    std::function<void()> m_finished;
    std::mutex m_mutex;
    std::condition_variable m_endedChanged;
    // Set by the worker and read by the waiting thread, under m_mutex while both are running.
    bool m_ended = false;
};

// The same arrangement as UiBackground but with a real thread behind the platform. Each test has
// to end with RunUntilIdle or OnExit, so that no conversion is left running when the members are
// destroyed.
class UiThreaded : public ::testing::Test {
protected:
    void SetUp() override { m_logic.OnInitDialog(); }

    ScratchFolder m_scratch;
    EngineTables m_tables{m_scratch.Path() / "tables"};
    ThreadedPlatform m_platform;
    CVarniskDlgLogic m_logic{m_platform};
};

TEST_F(UiThreaded, ConvertsOnItsThreadWhileTheWindowAsksForProgress) {
    const fs::path input = m_scratch.Write("in.txt", std::string(3 << 20, 'a'));
    m_platform.pathField = input.string();
    m_logic.OnStart();
    // The ticks read the progress while the worker may be writing it, which is what
    // ThreadSanitizer is to watch. The follow-up cannot run before RunUntilIdle, so it is the
    // count of 100 that bounds the loop.
    for (int i = 0; i < 100 && m_logic.Busy(); ++i) {
        m_logic.OnProgressTick();
    }
    m_platform.RunUntilIdle();

    // 3 MiB of ASCII become 6 MiB, as each byte turns into a 2-byte unit.
    EXPECT_EQ(fs::file_size(input.string() + ".txt"), std::uintmax_t{6} << 20);
    EXPECT_EQ(m_platform.messages,
              std::vector<std::string>{kSuccessPrefix + input.string() + ".txt"});
    EXPECT_EQ(m_platform.hexField.substr(0, 6), "61 00 ");
    // How far the worker has come at each tick depends on timing, so only the range can be checked
    // here and not the values.
    for (const int permille : m_platform.progress) {
        EXPECT_GE(permille, 0);
        EXPECT_LE(permille, 1000);
    }
}

TEST_F(UiThreaded, SeveralFilesOneThreadAfterAnother) {
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        paths.push_back(m_scratch.Write(name, std::string(100000, 'z')).string());
    }
    m_logic.OnFilesChosen(paths);
    m_logic.OnStart();
    m_logic.OnProgressTick();
    // Each follow-up starts the next file on a new thread, so this one call goes through all three
    // before it returns.
    m_platform.RunUntilIdle();

    for (const std::string& path : paths) {
        EXPECT_EQ(fs::file_size(path + ".txt"), 200000u);
    }
    ASSERT_EQ(m_platform.messages.size(), 1u);
    // rfind with position 0 matches at the very start only, so the one message must begin with the
    // batch's headline.
    EXPECT_EQ(m_platform.messages[0].rfind(Message::kBatchTotal, 0), 0u);
}

TEST_F(UiThreaded, CancelFromTheWindowsThread) {
    const fs::path input = m_scratch.Write("in.txt", std::string(3 << 20, 'a'));
    m_platform.pathField = input.string();
    m_logic.OnStart();
    // The worker may not have begun or may be in the middle of the file, and the result must be
    // the same. The large input gives the cancel time to arrive before the end.
    m_logic.OnCancelConversion();
    m_platform.RunUntilIdle();

    EXPECT_FALSE(fs::exists(input.string() + ".txt"));
    EXPECT_EQ(m_platform.messages, std::vector<std::string>{"转换已取消，没有写入输出文件。"});
    // Besides the input and the tables nothing may be left: no output, no page and no temporary
    // file.
    EXPECT_EQ(FolderEntries(m_scratch.Path()), (std::set<std::string>{"in.txt", "tables"}));
}

TEST_F(UiThreaded, ExitWaitsForTheConversion) {
    const fs::path input = m_scratch.Write("in.txt", std::string(3 << 20, 'a'));
    m_platform.pathField = input.string();
    m_logic.OnStart();
    // OnExit joins the worker through WaitForBackground, so the checks below need no waiting of
    // their own.
    m_logic.OnExit();

    // The follow-up was dropped and will not run, so the dialog has to leave the busy state as
    // part of the exit itself.
    EXPECT_FALSE(m_logic.Busy());
    EXPECT_FALSE(fs::exists(input.string() + ".txt"));
    EXPECT_TRUE(m_platform.messages.empty());
}

} // namespace
