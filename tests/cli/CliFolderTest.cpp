// varnisk convert OPERATION -r DIR --out-dir OUT [-j N]: a folder tree
// converted into a mirror, several files at once, in-process (so the threads
// run under the sanitizers) and as a whole process.
#include "cli/VarniskCli.h"
#include "engine/Encodings.h"
#include "engine/Plan.h"
#include "frontend/FolderConversion.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/EngineTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;

// Builds small folder trees in a scratch folder, converts them with varnisk's folder mode and
// compares the exit status, the stderr lines and the tree that results with what is expected. The
// CliFolder tests call RunVarnisk in-process; their expected mirrors come from converting the same
// texts as single files, and TreeOf flattens a folder into a map so that two trees compare with
// one EXPECT_EQ. One further test calls the folder planner and runner directly, to change files
// between the two, and the last one spawns the real program, which inherits this process's
// environ. Command lines name their folders relatively, so the scratch folder has to be the
// working directory while a test runs.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
// Relative path to content; a folder maps to "/".
using Tree = std::map<std::string, std::string>;

// One run's exit status and everything it wrote. The tests expect status 0 when no file failed, 1
// when at least one file failed while the others went on, and 2 when the request was refused
// before any conversion.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Makes the missing parent folders too, so a test can name a deep path at once. The stream is a
// temporary that closes at the end of its statement, so the text is in the file before the next
// step reads it.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file and folder under root, links and special files as such.
Tree TreeOf(const fs::path& root) {
    Tree tree;
    // The iterator lists a link to a folder but does not descend into it, which is its default, so
    // a tree with a looping link still ends.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The link test has to come first: is_directory and is_regular_file look through a link at
        // its target and would report the target's kind.
        if (entry.is_symlink()) {
            tree[name] = "link";
        } else if (entry.is_directory()) {
            tree[name] = "/";
        } else if (entry.is_regular_file()) {
            tree[name] = ReadFileText(entry.path());
        } else {
            tree[name] = "special";
        }
    }
    return tree;
}

// A final newline adds no empty last line, and empty text gives no lines at all, so the counts the
// tests check are counts of messages.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

constexpr const char* kOperation = "utf8toutf16le";

class CliFolder : public ::testing::Test {
protected:
    // Wraps the arguments as "convert utf8toutf16le ... --conf FOLDER", so a test states just what
    // differs. The environment passed is a default CliEnvironment.
    Outcome Run(Args args) {
        args.insert(args.begin(), {"convert", kOperation});
        args.insert(args.end(), {"--conf", m_tables.Folder().string()});
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunVarnisk(args, CliEnvironment{}, out, err);
        return {status, out.str(), err.str()};
    }

    // A tree of three levels, an empty folder, names with spaces and without
    // an extension, and one file of malformed UTF-8.
    void WriteTree(const fs::path& root) {
        WriteText(root / "top.txt", "顶层 top\n");
        WriteText(root / "no extension", "无扩展名\n");
        WriteText(root / "a" / "one.txt", "第一 one\n");
        WriteText(root / "a" / "two words.txt", "两个 词\n");
        // The 70000 letters put the one non-ASCII character past the first 64 KiB (65536 bytes) of
        // the file, so a conversion that lost or repeated text further in would show in the
        // comparison.
        WriteText(root / "a" / "deeper" / "three.txt", std::string(70000, 'x') + "深\n");
        // Two faults: \xC3 opens a two-byte sequence but a space follows it, and \xFF never occurs
        // in UTF-8. This is the "2 malformed sequences" the tests look for.
        WriteText(root / "b" / "malformed.txt", "good \xC3 bad \xFF end\n");
        fs::create_directories(root / "empty");
    }

    // The text as a single file's conversion gives it.
    std::string Converted(const std::string& text) {
        // Each call reuses the files single and single.txt in the scratch folder's root, outside
        // the trees under test, and returns the content before the next call overwrites it. The
        // status is checked with EXPECT because ASSERT can be used only in a function returning
        // void.
        WriteText(Path("single"), text);
        const Outcome outcome = Run({"single", "-o", "single.txt", "-q"});
        EXPECT_EQ(outcome.status, 0);
        return ReadFileText(Path("single.txt"));
    }

    // What the mirror of WriteTree's tree holds: each file as a single
    // file's conversion gives it.
    Tree MirrorOfTree() {
        // Ten entries: six files and four folders. ".txt" is appended to the whole name, so
        // top.txt becomes top.txt.txt and two inputs such as x and x.txt cannot meet on one
        // output. The empty folder is mirrored as well.
        return {
            {"top.txt.txt", Converted("顶层 top\n")},
            {"no extension.txt", Converted("无扩展名\n")},
            {"a", "/"},
            {"a/one.txt.txt", Converted("第一 one\n")},
            {"a/two words.txt.txt", Converted("两个 词\n")},
            {"a/deeper", "/"},
            {"a/deeper/three.txt.txt", Converted(std::string(70000, 'x') + "深\n")},
            {"b", "/"},
            {"b/malformed.txt.txt", Converted("good \xC3 bad \xFF end\n")},
            {"empty", "/"},
        };
    }

    fs::path Path(const std::string& name) const { return m_scratch.Path() / name; }

    // Declared before m_tables, whose initializer uses this path: members are built in order of
    // declaration and destroyed in reverse, so the tables never exist without their folder.
    ScratchFolder m_scratch;
    EngineTables m_tables{m_scratch.Path() / "tables"};
};

TEST_F(CliFolder, MirrorsTheTreeWithTxtAppendedAndSummarises) {
    WriteTree(Path("in"));
    const Outcome outcome = Run({"-r", "in", "--out-dir", "out"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(TreeOf(Path("out")), MirrorOfTree());
    // The substitutes are told for the one file that has them.
    const std::vector<std::string> lines = Lines(outcome.err);
    // One line for the faults and one for the summary: files converted without substitutes are not
    // mentioned unless -v is given. Substitutes alone leave the status at 0 and the file counted
    // as converted.
    ASSERT_EQ(lines.size(), 2u) << outcome.err;
    EXPECT_TRUE(lines[0].starts_with("varnisk: in/b/malformed.txt: 2 malformed sequences"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("became substitutes")) << lines[0];
    EXPECT_EQ(lines[1], "varnisk: converted 6 files, 0 failed");
}

TEST_F(CliFolder, OneThreadAndThreeGiveTheSameTreeAndTheSameLines) {
    WriteTree(Path("in"));
    for (int i = 0; i < 40; ++i) {
        WriteText(Path("in") / ("many/" + std::to_string(i)), "第 " + std::to_string(i) + "\n");
    }
    // A file whose output place is taken by a folder: it fails, the others go on.
    fs::create_directories(Path("out1/a/one.txt.txt"));
    // Both output trees get the same obstacle, so the runs differ in the number of threads alone
    // and their results can be compared whole.
    fs::create_directories(Path("out3/a/one.txt.txt"));
    const Outcome one = Run({"-r", "in", "--out-dir", "out1", "-j", "1"});
    const Outcome three = Run({"-r", "in", "--out-dir", "out3", "-j3"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(three.status, 1);
    const Tree tree = TreeOf(Path("out1"));
    // 10 entries of the usual mirror, 1 for the folder many and 40 for its files make 51. The
    // failed file does not lower the count, because the folder blocking its place is listed under
    // the same name.
    EXPECT_EQ(tree.size(), MirrorOfTree().size() + 1 + 40);
    EXPECT_EQ(tree.at("a/one.txt.txt"), "/");
    EXPECT_EQ(tree.at("many/39.txt"), Converted("第 39\n"));
    EXPECT_EQ(TreeOf(Path("out3")), tree);

    // The same lines, in an order of their own on three threads.
    auto sorted = [](const std::string& err, const std::string& out) {
        // The two runs name different output folders in their messages; replacing each with OUT
        // leaves lines that must match. Sorting then removes the order in which the threads
        // finished.
        std::vector<std::string> lines = Lines(std::regex_replace(err, std::regex(out), "OUT"));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sorted(one.err, "out1"), sorted(three.err, "out3"));
    // Files in name order on one thread: the failure before the substitutes
    // of b/malformed.txt.
    const std::vector<std::string> lines = Lines(one.err);
    ASSERT_EQ(lines.size(), 3u) << one.err;
    EXPECT_TRUE(lines[0].starts_with("varnisk: out1/a/one.txt.txt: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("varnisk: in/b/malformed.txt: ")) << lines[1];
    // 6 files of WriteTree and 40 under many are 46: 45 converted and the blocked one failed.
    EXPECT_EQ(lines[2], "varnisk: converted 45 files, 1 failed");
}

TEST_F(CliFolder, StrictFailsTheFileWithFaultsAndWritesNothingForIt) {
    WriteTree(Path("in"));
    const Outcome outcome = Run({"-r", "in", "--out-dir", "out", "--strict", "-j", "2"});
    EXPECT_EQ(outcome.status, 1);
    Tree expected = MirrorOfTree();
    // Just the file's entry goes. The folder b stays in the expected mirror, although its single
    // file was refused and it is therefore empty.
    expected.erase("b/malformed.txt.txt");
    EXPECT_EQ(TreeOf(Path("out")), expected);
    const std::vector<std::string> lines = Lines(outcome.err);
    ASSERT_EQ(lines.size(), 2u) << outcome.err;
    EXPECT_TRUE(lines[0].starts_with("varnisk: in/b/malformed.txt: 2 malformed sequences"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; --strict: nothing written")) << lines[0];
    EXPECT_EQ(lines[1], "varnisk: converted 5 files, 1 failed");
}

TEST_F(CliFolder, LinksAndSpecialFilesAreSkippedAndCounted) {
    WriteText(Path("in/file.txt"), "文件\n");
    WriteText(Path("elsewhere/outside.txt"), "外面\n");
    // Points from in back to the folder that holds it, so a walk that followed links would come to
    // in again and again.
    fs::create_directory_symlink("..", Path("in/loop"));
    fs::create_symlink("file.txt", Path("in/link-to-file"));
    fs::create_symlink("../elsewhere/outside.txt", Path("in/link-outside"));
    fs::create_symlink("missing", Path("in/dangling"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here: a run that
    // tried to read it would hang rather than fail.
    ASSERT_EQ(::mkfifo(Path("in/fifo").c_str(), 0600), 0);
    // A link given as the tree itself is followed.
    fs::create_directory_symlink("in", Path("tree"));

    const Outcome outcome = Run({"-r", "tree", "--out-dir", "out", "-v"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(TreeOf(Path("out")), (Tree{{"file.txt.txt", Converted("文件\n")}}));
    // The skipped entries come first, in name order, although file.txt sorts between fifo and
    // link-outside: they are reported before any conversion. The 6 bytes are the output's size,
    // three characters of two bytes each, against 7 bytes of UTF-8 input.
    EXPECT_EQ(Lines(outcome.err),
              (std::vector<std::string>{
                  "varnisk: tree/dangling: skipped, a symbolic link, not followed",
                  "varnisk: tree/fifo: skipped, a FIFO, not read",
                  "varnisk: tree/link-outside: skipped, a symbolic link, not followed",
                  "varnisk: tree/link-to-file: skipped, a symbolic link, not followed",
                  "varnisk: tree/loop: skipped, a symbolic link, not followed",
                  "varnisk: tree/file.txt -> out/file.txt.txt (6 bytes)",
                  "varnisk: converted 1 file, 0 failed, 5 skipped"}));
}

// Regression: the files of the output folder were neither converted nor
// counted: they are skipped as a whole, and said so.
TEST_F(CliFolder, AnOutputFolderInsideTheTreeIsSkippedAndCounted) {
    WriteTree(Path("in"));
    // The output folder does not exist yet when this run starts, so nothing is skipped and the
    // summary has no skipped count. The second run finds it inside the tree.
    const Outcome first = Run({"-r", "in", "--out-dir", "in/converted"});
    const Outcome second = Run({"-r", "in", "--out-dir", "in/converted", "-v"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(Lines(first.err).back(), "varnisk: converted 6 files, 0 failed");
    const std::vector<std::string> lines = Lines(second.err);
    EXPECT_EQ(lines.front(),
              "varnisk: in/converted: skipped, the output folder, not converted into itself");
    // Still 6 files: had the first run's results been walked as input, there would be 12, and the
    // mirror compared below would hold a copy of itself. The folder counts as one skipped entry,
    // whatever it contains.
    EXPECT_EQ(lines.back(), "varnisk: converted 6 files, 0 failed, 1 skipped");
    EXPECT_EQ(TreeOf(Path("in/converted")), MirrorOfTree());
}

TEST_F(CliFolder, AResultNeverReplacesAFileOfTheTree) {
    // The tree lies inside the output folder: the result of src/src/x lands
    // on src/x.txt, a file of the tree.
    WriteText(Path("work/src/x.txt"), "原文\n");
    WriteText(Path("work/src/src/x"), "另一个\n");
    const Outcome outcome = Run({"-r", "work/src", "--out-dir", "work", "-j", "1"});
    EXPECT_EQ(outcome.status, 1);
    // The input is intact, and the other result, work/x.txt.txt, is written as usual: the refusal
    // concerns one output path and does not stop the run.
    EXPECT_EQ(ReadFileText(Path("work/src/x.txt")), "原文\n");
    EXPECT_EQ(ReadFileText(Path("work/x.txt.txt")), Converted("原文\n"));
    EXPECT_EQ(Lines(outcome.err),
              (std::vector<std::string>{
                  "varnisk: work/src/x.txt: is a file of the input folder; not replaced",
                  "varnisk: converted 1 file, 1 failed"}));
}

// With a file in the place of the folder a, neither a nor a/deeper can be made. Their three files
// share one message instead of failing with one each, yet the summary counts them singly: 3
// converted, 3 failed.
TEST_F(CliFolder, AnOutputFolderThatCannotBeMadeFailsItsFilesOnce) {
    WriteTree(Path("in"));
    WriteText(Path("out/a"), "a file where the folder a should be");
    const Outcome outcome = Run({"-r", "in", "--out-dir", "out"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(ReadFileText(Path("out/a")), "a file where the folder a should be");
    const std::vector<std::string> lines = Lines(outcome.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "varnisk: out/a: cannot make the folder: not a folder (3 files not "
                             "converted)");
    EXPECT_EQ(lines.back(), "varnisk: converted 3 files, 3 failed");
}

// Without -q this run would also report the substitutes of b/malformed.txt and the summary. The
// blocked top.txt is a failure, so its line remains, and the status is still 1.
TEST_F(CliFolder, QuietKeepsTheFailuresAndDropsTheRest) {
    WriteTree(Path("in"));
    fs::create_directories(Path("out/top.txt.txt"));
    const Outcome outcome = Run({"-r", "in", "--out-dir", "out", "-q"});
    EXPECT_EQ(outcome.status, 1);
    const std::vector<std::string> lines = Lines(outcome.err);
    ASSERT_EQ(lines.size(), 1u) << outcome.err;
    EXPECT_TRUE(lines[0].starts_with("varnisk: out/top.txt.txt: ")) << lines[0];
}

// These requests are well formed but name unusable folders, so the message stands alone without
// the hint to --help. The case "in/." shows that the two folders are compared as folders and not
// by spelling, while the message keeps the spelling given.
TEST_F(CliFolder, TreesThatCannotBeConvertedAreRefusedBeforeAnythingIsWritten) {
    WriteText(Path("in/file.txt"), "x");
    WriteText(Path("a file"), "x");
    struct Case {
        Args args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-r", "in", "--out-dir", "in"}, "varnisk: in: the output folder is the input folder\n"},
        {{"-r", "in", "--out-dir", "in/."}, "varnisk: in/.: the output folder is the input folder\n"},
        {{"-r", "missing", "--out-dir", "out"}, "varnisk: missing: No such file or directory\n"},
        {{"-r", "a file", "--out-dir", "out"}, "varnisk: a file: not a folder\n"},
        {{"-r", "in", "--out-dir", "a file"}, "varnisk: a file: not a folder\n"},
    };
    for (const Case& c : cases) {
        // By position, args[1] is the input tree and args[3] the output folder; a new case has to
        // keep that order for the trace to name it properly.
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_FALSE(fs::exists(Path("out")));
        EXPECT_EQ(TreeOf(Path("in")), (Tree{{"file.txt", "x"}}));
    }
}

// Each case breaks a rule of the options themselves, and the message ends with the hint to --help.
// Job counts are read as decimal numbers from 1 to 64: 0065 is 65 and too large, 000 is zero, and
// --jobs=two is reported under the short name -j.
TEST_F(CliFolder, UsageErrors) {
    WriteText(Path("in/file.txt"), "x");
    struct Case {
        Args args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"in/file.txt", "-j", "2"},
         "-j applies to -r DIR, a folder converted several files at once"},
        {{"-r", "in", "--out-dir", "out", "in/file.txt"}, "-r DIR takes no INPUT beside it"},
        {{"-r", "in"}, "-r DIR needs --out-dir OUT, the folder its mirror goes to"},
        {{"-r", "in", "--out-dir", "out", "-o", "x"}, "-o, --hex and --page do not apply to -r DIR"},
        {{"-r", "in", "--out-dir", "out", "--hex"}, "-o, --hex and --page do not apply to -r DIR"},
        {{"-r", "in", "--out-dir", "out", "--page"},
         "-o, --hex and --page do not apply to -r DIR"},
        {{"-r", "in", "--out-dir", "out", "-j", "0"}, "-j 0: give a number from 1 to 64"},
        {{"-r", "in", "--out-dir", "out", "-j", "65"}, "-j 65: give a number from 1 to 64"},
        {{"-r", "in", "--out-dir", "out", "--jobs=two"}, "-j two: give a number from 1 to 64"},
        {{"-r", "in", "--out-dir", "out", "-j", "000"}, "-j 000: give a number from 1 to 64"},
        {{"-r", "in", "--out-dir", "out", "-j", "0065"}, "-j 0065: give a number from 1 to 64"},
        {{"-r", "in", "--out-dir", "out", "-j", "-1"}, "-j -1: give a number from 1 to 64"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  "varnisk: " + c.message + "\nTry 'varnisk --help' for more information.\n");
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

TEST_F(CliFolder, DefaultJobsAndLongFormsWork) {
    WriteTree(Path("in"));
    // 64 is the largest count accepted and far more than the six files, so threads without work
    // must not disturb the result.
    const Outcome outcome = Run({"--recursive=in", "--out-dir=out", "--jobs", "64"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(TreeOf(Path("out")), MirrorOfTree());
    const Outcome byDefault = Run({"-r", "in", "--out-dir", "out2"});
    EXPECT_EQ(byDefault.status, 0);
    EXPECT_EQ(TreeOf(Path("out2")), MirrorOfTree());
    // Leading zeros are decimal, however many (-j 08 was taken, -j 0004 refused).
    for (const char* jobs : {"08", "0004", "-j004"}) {
        // The last form has its number attached and is one argument; the others follow a separate
        // -j. All three runs write to out3, so the second and third also show that results of an
        // earlier run do not make a file fail.
        const Outcome zeros = std::string(jobs).starts_with("-j")
                                  ? Run({"-r", "in", "--out-dir", "out3", jobs})
                                  : Run({"-r", "in", "--out-dir", "out3", "-j", jobs});
        EXPECT_EQ(zeros.status, 0) << jobs << ": " << zeros.err;
    }
}

// A file whose name holds a line feed keeps its line of the run to itself.
TEST_F(CliFolder, ALineFeedInANameIsWrittenAsAnEscape) {
    WriteText(Path("in/two\nlines"), "x");
    // A folder in the output's place makes the file fail, which brings its name into a message.
    // Written raw, the line feed would split that message and Lines would return three lines
    // instead of two.
    fs::create_directories(Path("out/two\nlines.txt"));
    const Outcome outcome = Run({"-r", "in", "--out-dir", "out"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(Lines(outcome.err),
              (std::vector<std::string>{"varnisk: out/two\\nlines.txt: Is a directory",
                                        "varnisk: converted 0 files, 1 failed"}));
}

// With the shipped tables: encodings named by -f and -t, and -f auto, which
// decides file by file on the conversions' threads.
TEST_F(CliFolder, EncodingPairsAndDetectionServeTreesToo) {
    const std::string text = "中文编码转换，头发干燥。Chinese text, 第二行。\n";
    std::string gbk;
    {
        Bytes converted;
        ASSERT_TRUE(IconvConvert("UTF-8", "GBK", ToBytes(text), &converted));
        gbk.assign(converted.begin(), converted.end());
    }
    for (int i = 0; i < 6; ++i) {
        std::string gbkText;
        std::string utf8Text;
        // File i holds 11 + 40 * i copies of the text, from 11 copies for file 0 to 211 for file
        // 5, so the conversions running side by side differ much in length. The GBK and UTF-8
        // files of one number hold the same text.
        for (int k = 0; k <= 10 + i * 40; ++k) {
            gbkText += gbk;
            utf8Text += text;
        }
        WriteText(Path("in/gbk/" + std::to_string(i)), gbkText);
        WriteText(Path("in/utf8/" + std::to_string(i)), utf8Text);
    }
    WriteText(Path("in/undecidable"), std::string("\xA4\xA4", 2));
    const std::string conf = VARNISK_TEST_SOURCE_CONF_DIR;
    // The fixture's Run would insert its operation and its own tables; this one leaves the
    // conversion to -f and -t and reads the tables of the source tree.
    auto run = [&](Args args) {
        args.insert(args.begin(), "convert");
        args.insert(args.end(), {"--conf", conf});
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunVarnisk(args, CliEnvironment{}, out, err);
        return Outcome{status, out.str(), err.str()};
    };

    const Outcome pair = run({"-f", "GBK", "-t", "UTF-8", "-r", "in/gbk", "--out-dir", "pair", "-j", "3"});
    EXPECT_EQ(pair.status, 0);
    // The whole of stderr is compared, so a single substitute in any file would fail the test.
    EXPECT_EQ(pair.err, "varnisk: converted 6 files, 0 failed\n");
    EXPECT_EQ(ReadFileText(Path("pair/0.txt")), ReadFileText(Path("in/utf8/0")));
    EXPECT_EQ(ReadFileText(Path("pair/5.txt")), ReadFileText(Path("in/utf8/5")));

    const Outcome automatic = run({"-f", "auto", "-t", "UTF-8", "--to-traditional", "-r", "in",
                                   "--out-dir", "auto", "-j", "3", "-v"});
    EXPECT_EQ(automatic.status, 1);
    // The sample needs conversion by phrase: 发 becomes 髮 in 头发 (hair) but 發 in other words, and 干
    // becomes 乾 in 干燥 (dry). A table of single characters could not choose between them.
    const std::string traditional = "中文編碼轉換，頭髮乾燥。Chinese text, 第二行。\n";
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::to_string(i) + ".txt";
        EXPECT_EQ(ReadFileText(Path("auto/gbk/" + name)).substr(0, traditional.size()), traditional);
        // Equal results from both encodings show that each file was decoded by its own detection:
        // one encoding applied to the whole tree would spoil one of the two halves.
        EXPECT_EQ(ReadFileText(Path("auto/gbk/" + name)), ReadFileText(Path("auto/utf8/" + name)));
    }
    EXPECT_FALSE(fs::exists(Path("auto/undecidable.txt")));
    // Whole lines, whichever thread wrote them: a decision for each file,
    // what was written, the one failure, the summary.
    std::size_t decisions = 0;
    for (const std::string& line : Lines(automatic.err)) {
        EXPECT_TRUE(line.starts_with("varnisk: ")) << line;
        if (line.find(": read as ") != std::string::npos) {
            ++decisions;
        }
    }
    // Six GBK and six UTF-8 files. The undecidable one gets no decision line; it appears as the
    // one failure instead.
    EXPECT_EQ(decisions, 12u) << automatic.err;
    EXPECT_NE(automatic.err.find("varnisk: in/undecidable: cannot tell the encoding"),
              std::string::npos)
        << automatic.err;
    EXPECT_TRUE(automatic.err.ends_with("varnisk: converted 12 files, 1 failed\n"))
        << automatic.err;

    const Outcome extra = run({"-f", "GBK", "-t", "UTF-8", "-r", "in", "--out-dir", "x", "in/undecidable"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.err, "varnisk: -r DIR takes no INPUT beside it\nTry 'varnisk --help' for "
                         "more information.\n");
}

// Regression: a file replaced by a FIFO between the walk and its turn hung
// the run; by a link, the link's target was copied into the mirror. Each is
// read only if it is still the file the walk found.
TEST(FolderConversionRace, AFileReplacedAfterTheWalkIsNotRead) {
    ScratchFolder scratch;
    EngineTables tables{scratch.Path() / "tables"};
    for (const char* name : {"fifo", "link", "other", "kept"}) {
        WriteText(scratch.Path() / "in" / name, name);
    }
    WriteText(scratch.Path() / "secret.txt", "secret");
    WriteText(scratch.Path() / "newer", "newer");
    FolderPlan plan;
    std::string error;
    // Planning lists the tree and running reads it, as two separate calls. Replacing the files
    // between them gives the race the same outcome on each run, without threads or timing.
    ASSERT_TRUE(PlanFolderConversion("in", "out", &plan, &error)) << error;

    fs::remove(scratch.Path() / "in/fifo");
    ASSERT_EQ(::mkfifo((scratch.Path() / "in/fifo").c_str(), 0600), 0);
    fs::remove(scratch.Path() / "in/link");
    fs::create_symlink("../secret.txt", scratch.Path() / "in/link");
    // The replacement is an ordinary file under the old name, so neither its type nor its path
    // gives it away. It was created while the old file still existed, so the two cannot share an
    // inode number.
    fs::rename(scratch.Path() / "newer", scratch.Path() / "in/other");

    FolderRunOptions options;
    options.prototype.stages = PlanConversion("UTF-8", "UTF-16LE", &error);
    ASSERT_FALSE(options.prototype.stages.empty()) << error;
    std::map<std::string, std::string> reasons;
    options.onEvent = [&](const FolderEvent& event) {
        // Keyed by input path, so the order in which files finish does not matter. A converted
        // file reports an empty reason, as in/kept does below.
        reasons[event.file->input] = event.report.reason;
    };
    const FolderSummary summary = RunFolderConversion(plan, options);
    EXPECT_EQ(summary.converted, 1u);
    EXPECT_EQ(summary.failed, 3u);
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                           {"in/fifo", "is no longer a regular file (it was replaced after the "
                                       "tree was listed); not read"},
                           {"in/kept", ""},
                           {"in/link", "became a symbolic link after the tree was listed; not "
                                       "followed"},
                           {"in/other", "was replaced after the tree was listed; not read"}}));
    // No output is left for the three refused files, not even an empty one. The length 8 is given
    // because the text contains zero bytes, at the first of which a string built from the bare
    // literal would end.
    EXPECT_EQ(TreeOf(scratch.Path() / "out"),
              (Tree{{"kept.txt", std::string("k\0e\0p\0t\0", 8)}}));
}

// The program itself on the shipped tables: a GBK tree to BIG5, as a user
// converts an archive, on one thread and on four.
int Spawn(const char* program, std::vector<std::string> args, const fs::path& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stderr to the file, emptied at each start, so that what a test reads there
    // comes from the latest run alone.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    args.insert(args.begin(), program);
    args.insert(args.end(), {"--conf", VARNISK_TEST_SOURCE_CONF_DIR});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they are taken after both inserts, which may
    // move the strings, and args must live until the child is spawned. The list has to end with a
    // null pointer.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    int status = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    // A child ended by a signal gives -1, as does one that could not be started, so a crash cannot
    // pass for an exit status, which lies between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliFolderProcess, ConvertsATreeWithTheShippedTablesAsSingleFilesAre) {
    const char* program = std::getenv("VARNISK_BIN");
    if (program == nullptr || *program == '\0') {
        GTEST_SKIP() << "VARNISK_BIN names no program; run through ctest";
    }
    ScratchFolder scratch;
    const Bytes sample = ReadFileBytes(VARNISK_TEST_SAMPLE_GBK);
    const std::string text(sample.begin(), sample.end());
    for (int i = 0; i < 30; ++i) {
        std::string content;
        // File i repeats the sample 7 * i times: f0 is empty, f29 has 203 copies. The folder is i
        // % 4, which puts f7 in 3 and f29 in 1.
        for (int k = 0; k < i * 7; ++k) {
            content += text;
        }
        WriteText(scratch.Path() / "in" / std::to_string(i % 4) / ("f" + std::to_string(i)),
                  content);
    }
    const fs::path errors = scratch.Path() / "stderr";
    EXPECT_EQ(Spawn(program, {"convert", "gb2big5", "-r", "in", "--out-dir", "one", "-j", "1"},
                    errors),
              0);
    EXPECT_EQ(ReadFileText(errors), "varnisk: converted 30 files, 0 failed\n");
    EXPECT_EQ(Spawn(program, {"convert", "gb2big5", "-r", "in", "--out-dir", "four", "-j4"},
                    errors),
              0);
    EXPECT_EQ(ReadFileText(errors), "varnisk: converted 30 files, 0 failed\n");
    const Tree tree = TreeOf(scratch.Path() / "one");
    // 30 files and the 4 folders that hold them.
    EXPECT_EQ(tree.size(), 34u);
    EXPECT_EQ(TreeOf(scratch.Path() / "four"), tree);
    // A small, the largest and the empty file stand for the tree. at() throws when a name is
    // missing, so an empty input that produced no output file would fail the test too.
    for (const std::string name : {"3/f7", "1/f29", "0/f0"}) {
        EXPECT_EQ(Spawn(program, {"convert", "gb2big5", "in/" + name, "-o", "single"}, errors), 0);
        EXPECT_EQ(tree.at(name + ".txt"), ReadFileText(scratch.Path() / "single")) << name;
    }
}

} // namespace
