// The command line in-process: arguments, what goes to which stream, the
// files written, the exit status.
#include "cli/VarniskCli.h"
#include "engine/Encodings.h"
#include "engine/Operations.h"
#include "frontend/Files.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/EngineTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace morvane;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The operation the tests fall back on. It works with an empty tables folder, and its results are
// easy to write by hand: 'A', U+0041, comes out as the two bytes 41 00, low byte first. Its '>'
// needs no quoting here, because arguments reach the program as a vector and pass through no
// shell.
constexpr const char* kUtf8ToUnicode = "UTF8-->UNICODE-little-endian";

struct Outcome {
    // In these tests 0 is success. 2 stands for a wrong command line, an input that cannot be
    // read, a tables folder that is missing or an encoding that cannot be told. 1 stands for a
    // result, page or table that fails or is refused.
    int status;
    std::string out;
    std::string err;
};

// Lists folders as well as files, at every depth, by path relative to the folder. Only names are
// compared, so two equal sets prove that nothing was added or removed, not that contents stayed
// the same; tests that care about contents read the files too.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

// Each test gets a fresh scratch folder and runs the program inside this process. Input and output
// names such as "in.txt" are relative, so the tests depend on the scratch folder being the current
// one while they run.
class CliRun : public ::testing::Test {
protected:
    // The folder from the environment is handed over in CliEnvironment, so a test can choose it
    // without touching the variables of the process, and one test's choice cannot reach the next.
    // Both streams are captured whole, which lets tests demand that a stream stayed empty.
    Outcome Run(const Args& args, const std::string& environmentConf = "") {
        std::ostringstream out;
        std::ostringstream err;
        CliEnvironment environment;
        environment.conf = environmentConf;
        const int status = RunVarnisk(args, environment, out, err);
        return {status, out.str(), err.str()};
    }

    // convert OPERATION INPUT... with the test's own tables and the extra options.
    Outcome Convert(const Args& inputs, const Args& options = {},
                    const std::string& operation = kUtf8ToUnicode) {
        // The tables go after the inputs and the extra options go last. A test that needs an exact
        // line, a "--" or an option without its value must call Run instead, since the appended
        // --conf would change the meaning of such a line.
        Args args = {"convert", operation};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"--conf", Tables()});
        args.insert(args.end(), options.begin(), options.end());
        return Run(args);
    }

    std::string Tables() const { return m_tables.Folder().string(); }
    // Includes "tables", the fixture's own folder, so every expected set written out in full has
    // to name it.
    std::set<std::string> Folder() const { return Entries(m_scratch.Path()); }

    // Must stay declared before m_tables: members are initialised in the order of declaration, and
    // the tables folder is placed inside this one.
    ScratchFolder m_scratch;
    EngineTables m_tables{m_scratch.Path() / "tables"};
};

TEST_F(CliRun, ListsEveryOperationAndEncodingWithItsAliases) {
    const Outcome outcome = Run({"list"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    std::string operations;
    for (const OperationInfo& operation : AllOperations()) {
        operations += std::string(operation.text) + "\t" + operation.alias + "\n";
    }
    // Finding the text at position 0 pins the whole first section: heading, order, aliases and the
    // blank line before "Encodings". An operation that is missing, added or moved makes the search
    // fail.
    EXPECT_EQ(outcome.out.find("Operations (varnisk convert OPERATION), with their aliases:\n" +
                               operations + "\nEncodings"),
              0u)
        << outcome.out;
    for (const EncodingInfo& encoding : AllEncodings()) {
        // The line feed before and the tab after tie the match to a whole first column, so a name
        // that is only part of a longer one does not count.
        EXPECT_NE(outcome.out.find(std::string("\n") + encoding.name + "\t"), std::string::npos)
            << encoding.name;
    }
}

TEST_F(CliRun, HelpAndVersionGoToStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        const Outcome outcome = Run({option});
        EXPECT_EQ(outcome.status, 0) << option;
        // rfind with position 0 looks at the start of the text only, so this is a test for a
        // prefix.
        EXPECT_EQ(outcome.out.rfind("Usage: varnisk convert OPERATION [INPUT...]", 0), 0u);
        for (const char* named : {"list", "-o", "--out-dir", "--strict", "--hex", "--page",
                                  "--conf", "-v", "-q", "--version", "VARNISK_CONF"}) {
            EXPECT_NE(outcome.out.find(named), std::string::npos) << named;
        }
        EXPECT_EQ(outcome.err, "") << option;
    }
    // Help wins over everything else on the line.
    EXPECT_EQ(Run({"convert", "no such operation", "--help"}).status, 0);
    const Outcome version = Run({"--version"});
    // The literals on either side are joined to the macro by the preprocessor's string
    // concatenation, so VARNISK_TEST_VERSION has to be defined as a quoted string.
    EXPECT_EQ(version.out, "varnisk " VARNISK_TEST_VERSION "\n");
}

TEST_F(CliRun, OperationsGoByTextOrByAliasInAnyCase) {
    m_scratch.Write("in.txt", "A");
    // The second and third runs find in.txt.txt already there from the first and must still
    // succeed; an existing output is no error.
    for (const char* name : {kUtf8ToUnicode, "utf8toutf16le", "UTF8toUTF16LE"}) {
        const Outcome outcome = Convert({"in.txt"}, {}, name);
        EXPECT_EQ(outcome.status, 0) << name << outcome.err;
        EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "in.txt.txt"), (Bytes{0x41, 0x00})) << name;
    }
}

// Regression: a mistyped operation listed all of them instead of naming the
// one meant; an operation the shell cut at its '>' gave no hint to quote it.
TEST_F(CliRun, UnknownOperationNamesTheNearestOrHowToQuote) {
    m_scratch.Write("in.txt", "A");
    // Taken after the input is written, so that the comparison at the end shows only what the runs
    // themselves left behind.
    const std::set<std::string> before = Folder();
    const struct {
        const char* operation;
        const char* said;
    } cases[] = {
        {"gb2utf", "unknown operation \"gb2utf\"; did you mean gb2utf8 ('GB-->UTF8')?"},
        {"UTF8-->UNICODE-little-endian ",
         "unknown operation \"UTF8-->UNICODE-little-endian \"; did you mean utf8toutf16le "
         "('UTF8-->UNICODE-little-endian')?"},
        {"utf8-->unicode-little-endian", "did you mean utf8toutf16le"},
        {"UTF8-->UNICODE", "did you mean utf8toutf16le"},
        {"frobnicate", "unknown operation \"frobnicate\"; 'varnisk list' shows them all"},
        {"HZ--", "unknown operation \"HZ--\"; the shell took '>' for a redirection: quote the "
                 "operation, 'HZ-->GB', or give its alias, hz2gb"},
        {"GB--", "quote the operation: 'GB-->BIG5', 'GB-->UTF8', "},
    };
    // The expected texts are looked for inside the message, since some cases give only the part
    // that matters. "HZ--" is what a shell passes on for an unquoted HZ-->GB: it takes the '>' and
    // the GB as a redirection, and the program sees only the rest.
    for (const auto& c : cases) {
        const Outcome outcome = Convert({"in.txt"}, {}, c.operation);
        EXPECT_EQ(outcome.status, 2) << c.operation;
        EXPECT_EQ(outcome.out, "") << c.operation;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with("\nTry 'varnisk --help' for more information.\n"))
            << outcome.err;
        // Exactly two line feeds, one ending the message and one ending the pointer to the help,
        // show that the list of operations was not printed in between.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
    }
    EXPECT_EQ(Folder(), before);
}

struct UsageCase {
    Args args;
    // The message without the leading "varnisk: " and without the pointer to the help; the test
    // adds both and compares the whole stream.
    std::string said;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase. The brackets make empty arguments and stray spaces visible: an empty name prints as
// [].
void PrintTo(const UsageCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << '[' << arg << "] ";
    }
}

class CliUsageError : public CliRun, public ::testing::WithParamInterface<UsageCase> {};

// The inputs named in the cases exist, so a status of 2 cannot come from a missing file. Run is
// used rather than Convert because the line must stay as written: after a trailing "-o", an
// appended "--conf" could be taken for the missing value.
TEST_P(CliUsageError, ExitsTwoWithOneLineAndAPointerToTheHelp) {
    m_scratch.Write("in.txt", "A");
    m_scratch.Write("b.txt", "B");
    const std::set<std::string> before = Folder();

    const Outcome outcome = Run(GetParam().args);

    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "varnisk: " + GetParam().said +
                               "\nTry 'varnisk --help' for more information.\n");
    EXPECT_EQ(Folder(), before);
}

// The cases also fix how a faulty option is quoted. "-vx" is read as -v and -x, and only -x is
// named; "--out-dri=x" is repeated with its value, but the suggestion leaves the value out;
// "-tGBK" counts as a first -t, so a later --to is a second one.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsageError,
    ::testing::Values(
        UsageCase{{}, "expected a command: convert or list"},
        UsageCase{{"convert"}, "convert needs an OPERATION, or -f FROM -t TO"},
        UsageCase{{"list", "extra"}, "list takes no arguments (\"extra\" given)"},
        UsageCase{{"frobnicate"}, "unknown command \"frobnicate\"; the commands are convert and list"},
        UsageCase{{"conver", "gb2utf8", "in.txt"}, "unknown command \"conver\"; did you mean convert?"},
        UsageCase{{"gb2utf8", "in.txt"},
                  "unknown command \"gb2utf8\"; an operation follows convert: varnisk convert "
                  "gb2utf8 ..."},
        UsageCase{{"in.txt"}, "unknown command \"in.txt\"; the commands are convert and list"},
        UsageCase{{"--bogus"}, "unknown option --bogus"},
        UsageCase{{"--hlep"}, "unknown option --hlep; did you mean --help?"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-verbose"},
                  "unknown option -verbose; did you mean --verbose?"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "--out-dri=x"},
                  "unknown option --out-dri=x; did you mean --out-dir?"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-x"}, "unknown option -x"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-vx"}, "unknown option -x"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-o"}, "option -o needs a value"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "--conf"}, "option --conf needs a value"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "--hex=yes"}, "option --hex takes no value"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "b.txt", "-o", "out.txt"},
                  "-o FILE takes one input; use --out-dir for several"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-o", "x", "--out-dir", "d"},
                  "-o and --out-dir exclude each other"},
        UsageCase{{"convert", kUtf8ToUnicode, "-", "--out-dir", "d"},
                  "--out-dir needs named inputs, not standard input"},
        // An unset variable gives an empty name: nothing would be written.
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-o", ""},
                  "option -o/--output needs a file (\"-\" for standard output), not an empty name"},
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "--out-dir="},
                  "option --out-dir needs a folder, not an empty name"},
        UsageCase{{"convert", kUtf8ToUnicode, "-r", "", "--out-dir", "d"},
                  "option -r/--recursive needs a folder, not an empty name"},
        // The last of several was taken silently.
        UsageCase{{"convert", kUtf8ToUnicode, "in.txt", "-o", "a", "--output=b"},
                  "option -o/--output is given twice (\"a\" and \"b\"); give it once"},
        UsageCase{{"convert", "-f", "UTF-8", "-t", "GBK", "-f", "BIG5", "in.txt"},
                  "option -f/--from is given twice (\"UTF-8\" and \"BIG5\"); give it once"},
        UsageCase{{"convert", "-f", "UTF-8", "-tGBK", "--to", "BIG5", "in.txt"},
                  "option -t/--to is given twice (\"GBK\" and \"BIG5\"); give it once"},
        // Regression: read as the unknown operation "in.txt".
        UsageCase{{"convert", "-t", "UTF-8", "in.txt"},
                  "-t UTF-8 needs -f FROM, the encoding of the input (-f auto decides it), or an "
                  "operation before the inputs"},
        UsageCase{{"convert", "-f", "utf-88", "-t", "GBK", "in.txt"},
                  "unknown encoding \"utf-88\"; did you mean UTF-8? ('varnisk list' shows them "
                  "all)"},
        UsageCase{{"convert", "-f", "UTF-8", "-t", "auto", "in.txt"},
                  "-t auto: auto names an input's encoding, not a result's"}),
    [](const ::testing::TestParamInfo<UsageCase>& param) {
        // Test names may hold only letters, digits and underscores, which the command lines do not
        // fit, so the cases go by index, Case0 being the empty line. A case inserted in the middle
        // renumbers those after it.
        return "Case" + std::to_string(param.index);
    });

class CliOptionPlace : public CliRun, public ::testing::WithParamInterface<int> {};

TEST_P(CliOptionPlace, OptionsStandAnywhere) {
    m_scratch.Write("in.txt", "A");
    Args args = {"convert", kUtf8ToUnicode, "in.txt"};
    const Args options = {"--hex", "--conf", Tables(), "-o", "out.bin"};
    // The options go in as one block, so each value stays behind its option. Place 0 is before
    // "convert", place 3 is after the input and equals end(); a larger parameter would step
    // outside the vector.
    args.insert(args.begin() + GetParam(), options.begin(), options.end());

    const Outcome outcome = Run(args);

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // With --hex and -o together the two outputs are separate: the dump goes to standard output
    // and the raw bytes still go to the file.
    EXPECT_EQ(outcome.out, "41 00 \n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "out.bin"), (Bytes{0x41, 0x00}));
}

// One value for each gap in a line of three arguments, both ends included. The range has to follow
// the length of args in the test.
INSTANTIATE_TEST_SUITE_P(Places, CliOptionPlace, ::testing::Values(0, 1, 2, 3));

TEST_F(CliRun, ConvertsBesideTheInputSilently) {
    // Mixes characters of three bytes and of one byte in UTF-8, a CR LF that must survive
    // unchanged, and a last line without a line end.
    const std::string text = "中文，ASCII\r\n末";
    const fs::path input = m_scratch.Write("in.txt", text);
    Bytes expected;
    // The expected bytes come from ICU, not from the engine under test, so the two would have to
    // make the same mistake for an error to pass. ASSERT stops the test here, because without
    // expected bytes the rest means nothing.
    ASSERT_TRUE(IcuConvert("UTF-8", "UTF-16LE", ToBytes(text), &expected));

    const Outcome outcome = Convert({input.string()});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadFileBytes(input.string() + ".txt"), expected);
    // No page unless asked, and no temporary file left.
    EXPECT_EQ(Folder(), (std::set<std::string>{"in.txt", "in.txt.txt", "tables"}));
}

TEST_F(CliRun, VerboseSaysWhatWasWrittenAndQuietSaysNothing) {
    m_scratch.Write("in.txt", "AB");
    // The size is that of the result, not of the input: the two bytes "AB" become two units of two
    // bytes each.
    EXPECT_EQ(Convert({"in.txt"}, {"-v"}).err, "varnisk: in.txt -> in.txt.txt (4 bytes)\n");
    // Shows that -q, given after --verbose, silences the message.
    EXPECT_EQ(Convert({"in.txt"}, {"--verbose", "-q"}).err, "");
}

TEST_F(CliRun, OutputOptionWritesThereInstead) {
    m_scratch.Write("in.txt", "A");
    fs::create_directory(m_scratch.Path() / "sub");
    for (const Args& options :
         {Args{"-o", "sub/a.bin"}, Args{"--output", "sub/b.bin"}, Args{"--output=sub/c.bin"}}) {
        // A pair of arguments carries the target in the second one. The joined form has it after
        // "--output=", which is 9 characters long, so "--output=sub/c.bin" gives "sub/c.bin".
        const std::string target = options.size() == 2 ? options[1] : options[0].substr(9);
        const Outcome outcome = Convert({"in.txt"}, options);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadFileBytes(m_scratch.Path() / target), (Bytes{0x41, 0x00}));
    }
    // Checked once after all three runs: with a target named, the default output beside the input
    // must not appear as well.
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "in.txt.txt"));
}

TEST_F(CliRun, SeveralInputsEachGetTheirOwnOutputAndOneFailureStopsNoOther) {
    m_scratch.Write("a.txt", "A");
    m_scratch.Write("c.txt", "C");
    fs::create_directory(m_scratch.Path() / "out");

    // The missing input stands between two good ones, so the check on c.txt proves that the run
    // went on after the failure. The status still reports the failure although two files were
    // converted.
    Outcome outcome = Convert({"a.txt", "missing.txt", "c.txt"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "varnisk: missing.txt: No such file or directory\n");
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "a.txt.txt"), (Bytes{0x41, 0x00}));
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "c.txt.txt"), (Bytes{0x43, 0x00}));

    outcome = Convert({"a.txt", "c.txt"}, {"--out-dir", "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "out" / "a.txt.txt"), (Bytes{0x41, 0x00}));
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "out" / "c.txt.txt"), (Bytes{0x43, 0x00}));

    // The folder is made, as -r makes its own.
    outcome = Convert({"a.txt", "c.txt"}, {"--out-dir", "new/deeper"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "new/deeper/a.txt.txt"), (Bytes{0x41, 0x00}));
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "new/deeper/c.txt.txt"), (Bytes{0x43, 0x00}));

    // A regular file where a folder is needed, which makes creating "file/sub" fail for any user,
    // whatever the permissions.
    m_scratch.Write("file", "");
    outcome = Convert({"a.txt"}, {"--out-dir", "file/sub"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "varnisk: file/sub: cannot make the folder: Not a directory\n");
}

// One check of every output against every input of the run and against the
// other outputs, before anything is written.
TEST_F(CliRun, NoResultReplacesAnInputOrAnotherResult) {
    // The default output is the input's name plus ".txt", so "notes" aims at "notes.txt". In
    // LaterInput that one result is refused while notes.txt itself is still converted to
    // notes.txt.txt. Its expected content is given with length 16, since a string built from the
    // pointer alone would end at the first zero byte. When two results share a name, neither is
    // written and each is reported with the other as its rival.
    const struct {
        const char* name;
        Args inputs;
        Args options;
        int status;
        std::string err;
        std::map<std::string, std::string> files; // after the run; "" for none
    } cases[] = {
        // Regression: notes.txt was replaced by the result of notes before
        // it was read.
        {"LaterInput",
         {"notes", "notes.txt"},
         {},
         1,
         "varnisk: notes.txt: is also an input of this run; not replaced by the result of notes\n",
         {{"notes.txt", "original"}, {"notes.txt.txt", std::string("o\0r\0i\0g\0i\0n\0a\0l\0", 16)}}},
        // Regression: the second replaced the first.
        {"TwoInputsOfOneName",
         {"x/a", "y/a"},
         {"--out-dir", "out"},
         1,
         "varnisk: out/a.txt: is also the result of y/a; none of them is written (give them "
         "different names)\n"
         "varnisk: out/a.txt: is also the result of x/a; none of them is written (give them "
         "different names)\n",
         {{"out/a.txt", ""}}},
        {"OneInputTwice",
         {"notes", "./notes"},
         {},
         1,
         "varnisk: notes.txt: is also the result of ./notes; none of them is written (give them "
         "different names)\n"
         "varnisk: ./notes.txt: is also the result of notes; none of them is written (give them "
         "different names)\n",
         {{"notes.txt", "original"}}},
        // A name with a line feed stays on one line of its own.
        {"LineFeedInAName",
         {"no\nsuch"},
         {},
         2,
         "varnisk: no\\nsuch: No such file or directory\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for every case, so that all cases start from the same four files and
        // no result of one is seen by the next. The relative inputs are looked up here, while the
        // tables still come from the fixture.
        ScratchFolder scratch;
        scratch.Write("notes", "n");
        scratch.Write("notes.txt", "original");
        scratch.Write("x/a", "x");
        scratch.Write("y/a", "y");
        // Built by hand in the order Convert uses, ending in the case's own options.
        Args args = {"convert", kUtf8ToUnicode};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.insert(args.end(), {"--conf", Tables()});
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        for (const auto& [name, content] : c.files) {
            // An empty expected content means the file must not exist, so this table cannot
            // express a file that is present but empty.
            if (content.empty()) {
                EXPECT_FALSE(fs::exists(scratch.Path() / name)) << name;
            } else {
                EXPECT_EQ(ReadFileText(scratch.Path() / name), content) << name;
            }
        }
    }
}

// Where a file system has no nameless files, the temporary file has a name
// from the start; it takes the output's place, or goes, all the same.
TEST_F(CliRun, NamedTemporaryFilesServeAsNamelessOnes) {
    // The switch belongs to no object of this test, so it would stay on for later tests in the
    // process. The checks before it is turned off are all EXPECT, which carry on after a failure;
    // an ASSERT would leave the function and skip the reset.
    UseNamedTemporaries(true);
    m_scratch.Write("in.txt", "A");
    m_scratch.Write("bad.txt", "\xFF");
    m_scratch.Write("old.bin", "older");
    // A mode set on purpose, to prove that the file put in place of old.bin takes over the
    // permissions of the one it replaces.
    fs::permissions(m_scratch.Path() / "old.bin", fs::perms(0640));
    Outcome outcome = Convert({"in.txt"}, {"-o", "old.bin"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "old.bin"), (Bytes{0x41, 0x00}));
    EXPECT_EQ(fs::status(m_scratch.Path() / "old.bin").permissions(), fs::perms(0640));
    // The byte FF occurs nowhere in valid UTF-8, so --strict refuses the input. The refusal must
    // leave old.bin with the result of the run before.
    outcome = Convert({"bad.txt"}, {"-o", "old.bin", "--strict"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "old.bin"), (Bytes{0x41, 0x00}));
    UseNamedTemporaries(false);
    // After one success and one refusal no temporary name is left, and neither run wrote its
    // default output.
    EXPECT_EQ(Folder(), (std::set<std::string>{"bad.txt", "in.txt", "old.bin", "tables"}));
}

TEST_F(CliRun, DoubleDashEndsTheOptions) {
    m_scratch.Write("-A.txt", "A");
    // After "--" the operation and "-A.txt" are both plain arguments; without it the file name
    // would be read as an option. The tables have to come before it, which is why Convert, adding
    // --conf at the end, does not serve here.
    const Outcome outcome = Run({"--conf", Tables(), "convert", "--", kUtf8ToUnicode, "-A.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "-A.txt.txt"), (Bytes{0x41, 0x00}));
}

struct HexCase {
    std::string name;
    std::string text;
    // The whole of standard output, including the space after the last byte of each line and the
    // line feed.
    std::string hex;
};

void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.name;
}

class CliHex : public CliRun, public ::testing::WithParamInterface<HexCase> {};

TEST_P(CliHex, PrintsTheResultAsAHexDump) {
    m_scratch.Write("in.txt", GetParam().text);
    const Outcome outcome = Convert({"in.txt"}, {"--hex"});
    EXPECT_EQ(outcome.status, 0);
    // Compares everything printed, so a blank line too many or a missing last line feed fails the
    // case.
    EXPECT_EQ(outcome.out, GetParam().hex);
    EXPECT_EQ(outcome.err, "");
}

// One full line of the dump: the ten letters A to J, two bytes each, make the 20 bytes that a line
// holds.
const std::string kTwentyBytes = "41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 \n";

// The lengths sit around that limit of 20 bytes: ten letters fill one line exactly, and an
// eleventh starts a second line with "4B 00". UpperCase uses 中 (U+4E2D, 2D 4E) and ÿ (U+00FF, FF
// 00) because their bytes have letters among the hex digits. An empty result prints nothing, not
// even a line feed.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CliHex,
    ::testing::Values(HexCase{"OneUnit", "A", "41 00 \n"},
                      HexCase{"UpperCase", "中ÿ", "2D 4E FF 00 \n"},
                      HexCase{"TwoLines", "ABCDEFGHIJK", kTwentyBytes + "4B 00 \n"},
                      // Regression: a whole last line was followed by an empty one.
                      HexCase{"WholeLineEndsWithoutBlankLine", "ABCDEFGHIJ", kTwentyBytes},
                      HexCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<HexCase>& param) { return param.param.name; });

// Regression: the hex dump took quadratic time (4 MiB: 22 s).
TEST_F(CliRun, HexDumpOfAFewMebibytesIsWhole) {
    m_scratch.Write("in.txt", std::string(4 << 20, 'a'));
    const Outcome outcome = Convert({"in.txt"}, {"--hex"});
    EXPECT_EQ(outcome.status, 0);
    const std::size_t bytes = 8u << 20;
    // Three characters for each byte and one line feed for each line, a partial last line
    // included. The 8388608 bytes give 25165824 characters; 419430 full lines and one of 8 bytes
    // add 419431, in all 25585255.
    EXPECT_EQ(outcome.out.size(), bytes * 3 + bytes / 20 + (bytes % 20 != 0 ? 1 : 0));
}

TEST_F(CliRun, PageOptionWritesThePageIntoTheCurrentFolder) {
    // The input lies in a subfolder to tell the current folder from the input's folder. The '<'
    // has to come out as &#60;, or a browser would take it for the start of a tag.
    m_scratch.Write("data/in.txt", "A<");
    const Outcome outcome = Convert({"data/in.txt"}, {"--page"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "result.htm"),
              "<html><head><meta http-equiv=\"content-type\" "
              "content=\"text/html;charset=unicode\"></head>"
              "<body style=\"white-space: pre-wrap\">&#65;&#60;</body></html>");
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "data" / "result.htm"));
}

// The page is written beside the conversion: it must never replace what the
// conversion reads or writes, and a link of its name is replaced, not followed.
TEST_F(CliRun, PageNeverReplacesTheInputOrOutputNorFollowsALink) {
    // First conflict: the page's fixed name is the input itself. The run is refused as a whole, so
    // the ordinary result is missing afterwards too.
    m_scratch.Write("result.htm", "the input");
    Outcome outcome = Convert({"result.htm"}, {"--page"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varnisk: result.htm: it is an input or an output of this run; nothing converted\n");
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "result.htm"), "the input");
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "result.htm.txt"));

    // Regression: the page replaced the result it was asked beside.
    m_scratch.Write("in.txt", "A");
    // Clears the name for the second conflict, where result.htm does not exist yet but is the
    // output asked for. The check therefore has to compare names and cannot rely on finding a
    // file.
    fs::remove(m_scratch.Path() / "result.htm");
    outcome = Convert({"in.txt"}, {"--page", "-o", "result.htm"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varnisk: result.htm: it is an input or an output of this run; nothing converted\n");
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "result.htm"));

    m_scratch.Write("target.txt", "kept");
    fs::create_symlink("target.txt", m_scratch.Path() / "link.htm");
    // Renaming moves the link itself and not its target, so result.htm becomes a link to
    // target.txt. Had the page been written through the link, target.txt would have lost its text.
    fs::rename(m_scratch.Path() / "link.htm", m_scratch.Path() / "result.htm");
    outcome = Convert({"in.txt"}, {"--page"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(fs::is_symlink(m_scratch.Path() / "result.htm"));
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "target.txt"), "kept");
}

TEST_F(CliRun, ConfOptionAndEnvironmentChooseTheTables) {
    m_scratch.Write("in.txt", "A");
    const std::string missing = (m_scratch.Path() / "no-tables").string();

    Outcome outcome = Run({"convert", kUtf8ToUnicode, "in.txt"}, Tables());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The engine keeps its folder in static state, which still shows after the run which tables
    // were chosen. It reports the folder with a slash at the end.
    EXPECT_EQ(std::string(CMorvane::ConfigFolder()), Tables() + "/");

    outcome = Run({"convert", kUtf8ToUnicode, "in.txt"}, missing);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;

    // A bad folder in the option is an error even though the environment names a good one; there
    // is no falling back.
    outcome = Run({"convert", kUtf8ToUnicode, "in.txt", "--conf", missing}, Tables());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;

    // The option wins over the environment, even over a broken one.
    outcome = Run({"convert", kUtf8ToUnicode, "in.txt", "--conf=" + Tables()}, missing);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Success alone would not tell which folder was used, so the engine is asked again.
    EXPECT_EQ(std::string(CMorvane::ConfigFolder()), Tables() + "/");
}

struct FailureCase {
    std::string name;
    std::string input;
    std::string operation;
    Args options;
    int status;
    std::string err; // {} stands for the scratch folder
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFailure : public CliRun, public ::testing::WithParamInterface<FailureCase> {};

// The starting set is taken after the setup, so the last comparison catches a stray output or
// temporary file. Cases that name a folder or an existing file as output rely on the entries made
// here.
TEST_P(CliFailure, SaysWhichFileAndWhyOnStandardErrorOnly) {
    const FailureCase& c = GetParam();
    fs::create_directory(m_scratch.Path() / "folder");
    m_scratch.Write("in.txt", "A");
    const std::set<std::string> before = Folder();

    const Outcome outcome = Convert({c.input}, c.options, c.operation);

    std::string err = c.err;
    // The path of the tables is known only at run time, while the cases are fixed in advance. The
    // first "{}" in a message is therefore replaced by that path here; messages without one are
    // compared as they stand.
    if (const std::size_t at = err.find("{}"); at != std::string::npos) {
        err.replace(at, 2, Tables());
    }
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(Folder(), before);
}

// TableMissing has a tables folder that exists but is empty, so the run gets as far as opening the
// table and ends with 1; a tables folder that is itself missing gives 2. OutputFolderMissing shows
// that -o makes no folders, unlike --out-dir.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(
        FailureCase{"MissingInput", "missing.txt", kUtf8ToUnicode, {}, 2,
                    "varnisk: missing.txt: No such file or directory\n"},
        FailureCase{"FolderAsInput", "folder", kUtf8ToUnicode, {}, 2,
                    "varnisk: folder: Is a directory\n"},
        FailureCase{"TableMissing", "in.txt", "GB-->BIG5", {}, 1,
                    "varnisk: {}/GBK2BIG5.txt: cannot open the table (No such file or "
                    "directory)\n"},
        FailureCase{"OutputIsTheInput", "in.txt", kUtf8ToUnicode, {"-o", "in.txt"}, 1,
                    "varnisk: in.txt: the output is the input file itself\n"},
        FailureCase{"OutputFolderMissing", "in.txt", kUtf8ToUnicode, {"-o", "missing/out.bin"},
                    1, "varnisk: missing/out.bin: No such file or directory\n"},
        FailureCase{"OutputIsAFolder", "in.txt", kUtf8ToUnicode, {"-o", "folder"}, 1,
                    "varnisk: folder: Is a directory\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(CliRun, EmptyInputGivesAnEmptyOutput) {
    m_scratch.Write("empty.txt", "");
    const Outcome outcome = Convert({"empty.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // ASSERT, because file_size throws when the file does not exist.
    ASSERT_TRUE(fs::exists(m_scratch.Path() / "empty.txt.txt"));
    EXPECT_EQ(fs::file_size(m_scratch.Path() / "empty.txt.txt"), 0u);
}

TEST_F(CliRun, PageThatCannotBeWrittenFailsBeforeAnythingIsWritten) {
    m_scratch.Write("in.txt", "A");
    // A folder in the page's place cannot be replaced by a file. The missing in.txt.txt afterwards
    // shows that this is found out before the conversion writes its result.
    fs::create_directory(m_scratch.Path() / "result.htm");
    const Outcome outcome = Convert({"in.txt"}, {"--page"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "varnisk: result.htm: Is a directory\n");
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "in.txt.txt"));
}

// ---------------------------------------------------------------- faults

struct FaultCase {
    const char* name;
    const char* operation;
    // Bytes as they stand in the file. Inputs in UTF-16 can hold zero bytes and are then built
    // with an explicit length. "\xFE\xFFN-" is a big-endian byte-order mark followed by 4E 2D,
    // which is 中 with the high byte first.
    std::string input;
    Args options;
    int status;
    // The whole of standard error. Positions count input bytes from 0: in "a\xFF" the bad byte is
    // at 1. In "a\xFF\xC0\xAF\n" each of the three bad bytes is a sequence of its own, hence 3
    // malformed and three substitutes.
    std::string err;
    std::string output; // hex; "none" when no output file may exist
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFaults : public CliRun, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Runs after the fixture has made the tables folder and before the test body. The stream is a
    // temporary that closes at the end of the statement, so the table is complete on disk when the
    // program opens it. Keys are UTF-16 bytes, low byte first: 2d4e is U+4E2D.
    void SetUp() override {
        // A whole pair list whose keys write 中 and one more character of the tests.
        std::ofstream(m_tables.Folder() / "UNI2GBK.txt")
            << CompletePairList("2d4e d6d0\n874e bbd5\n");
    }
};

// Without --strict a fault is only a message and the status stays 0. With it the status is 1 and
// no output may appear, and -q does not hide the reason.
TEST_P(CliFaults, SayWhatBecameSubstitutesAndStrictRefuses) {
    const FaultCase& c = GetParam();
    m_scratch.Write("in.txt", c.input);
    const Outcome outcome = Convert({"in.txt"}, c.options, c.operation);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    const fs::path output = m_scratch.Path() / "in.txt.txt";
    if (c.output == "none") {
        EXPECT_FALSE(fs::exists(output));
        // Looks at the whole folder, since a refused conversion must not leave a temporary file
        // either.
        EXPECT_EQ(Folder(), (std::set<std::string>{"in.txt", "tables", "tables/UNI2GBK.txt"}));
    } else {
        EXPECT_EQ(ToHex(ReadFileBytes(output)), c.output);
    }
}

// Substitutes are FD FF (U+FFFD) in UTF-16 and A1 F5 in GBK. In Unmappable, 3D D8 00 DE is one
// surrogate pair, so it counts as one character and gives one substitute; with U+4E01 before it
// that makes 2, the first at byte 2. In MalformedAndUnmappable, 00 DC is half a pair alone and
// counts as malformed. StrictRefusesMalformed sets its bad bytes 5000 letters apart, so the count
// of 2 shows that the whole input is examined before the refusal.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliFaults,
    ::testing::Values(
        FaultCase{"CleanTextSaysNothing", "utf8toutf16le", "ab", {}, 0, "", "61 00 62 00"},
        FaultCase{"OneMalformed",
                  "utf8toutf16le",
                  "a\xFF",
                  {},
                  0,
                  "varnisk: in.txt: 1 malformed sequence (first at byte 1) became a substitute\n",
                  "61 00 FD FF"},
        FaultCase{"SeveralMalformed",
                  "utf8toutf16le",
                  "a\xFF\xC0\xAF\n",
                  {},
                  0,
                  "varnisk: in.txt: 3 malformed sequences (first at byte 1) became substitutes\n",
                  "61 00 FD FF FD FF FD FF 0A 00"},
        FaultCase{"Unmappable",
                  "utf16le2gbk",
                  std::string("-N\x01N=\xD8\x00\xDE", 8),
                  {},
                  0,
                  "varnisk: in.txt: 2 characters GBK cannot hold (first at byte 2) became "
                  "substitutes\n",
                  "D6 D0 A1 F5 A1 F5"},
        FaultCase{"MalformedAndUnmappable",
                  "utf16le2gbk",
                  std::string("\x01N-N\x00\xDC", 6),
                  {},
                  0,
                  "varnisk: in.txt: 1 malformed sequence (first at byte 4) and 1 character GBK "
                  "cannot hold (first at byte 0) became substitutes\n",
                  "A1 F5 D6 D0 A1 F5"},
        FaultCase{"QuietSaysNothing", "utf8toutf16le", "a\xFF", {"-q"}, 0, "", "61 00 FD FF"},
        FaultCase{"StrictRefusesMalformed",
                  "utf8toutf16le",
                  "a\xFF" + std::string(5000, 'b') + "\xFF",
                  {"--strict"},
                  1,
                  "varnisk: in.txt: 2 malformed sequences (first at byte 1); --strict: nothing "
                  "written\n",
                  "none"},
        FaultCase{"StrictRefusesUnmappable",
                  "utf16le2gbk",
                  std::string("-N\x01N", 4),
                  {"--strict"},
                  1,
                  "varnisk: in.txt: 1 character GBK cannot hold (first at byte 2); --strict: "
                  "nothing written\n",
                  "none"},
        FaultCase{"StrictRefusesEvenWhenQuiet",
                  "utf8toutf16le",
                  "\xFF",
                  {"--strict", "-q"},
                  1,
                  "varnisk: in.txt: 1 malformed sequence (first at byte 0); --strict: nothing "
                  "written\n",
                  "none"},
        FaultCase{
            "StrictPassesCleanText", "utf8toutf16le", "ab", {"--strict"}, 0, "", "61 00 62 00"},
        FaultCase{"MarkOverrulesTheOperationsOrder",
                  "utf16le2gbk",
                  "\xFE\xFFN-",
                  {},
                  0,
                  "varnisk: in.txt: its byte-order mark says big-endian, so it was read as "
                  "UNICODE-big-endian\n",
                  "D6 D0"},
        FaultCase{"MarkOfTheOperationsOrderSaysNothing",
                  "utf16be2gbk",
                  "\xFE\xFFN-",
                  {},
                  0,
                  "",
                  "D6 D0"}),
    [](const ::testing::TestParamInfo<FaultCase>& c) { return c.param.name; });

} // namespace

namespace {

// Encodings by name, with the shipped tables.
class CliEncodings : public ::testing::Test {
protected:
    Outcome Run(const Args& args) {
        std::ostringstream out;
        std::ostringstream err;
        Args withTables = args;
        // The tables are added at the end of the line, so the arguments must not contain "--" nor
        // end in an option that still waits for its value.
        withTables.insert(withTables.end(), {"--conf", VARNISK_TEST_SOURCE_CONF_DIR});
        const int status = RunVarnisk(withTables, CliEnvironment{}, out, err);
        return {status, out.str(), err.str()};
    }

    // A corpus's first few kilobytes, as GBK (simplified) or CP950
    // (traditional) holds them.
    static std::string Text(bool traditional = false) {
        std::string corpus = VARNISK_TEST_CORPUS;
        if (traditional) {
            // Relies on the corpus path containing "zh-cn"; if it did not, replace would throw
            // std::out_of_range.
            corpus.replace(corpus.find("zh-cn"), 5, "zh-tw");
        }
        Bytes text = ReadFileBytes(corpus);
        // The cut may fall inside a character, and a shorter file would be filled up with zero
        // bytes. The loop below drops everything after the last line feed and so removes both.
        text.resize(6000);
        while (!text.empty() && text.back() != '\n') {
            text.pop_back();
        }
        const char* legacy = traditional ? "CP950" : "GBK";
        Bytes held;
        // Going to the legacy encoding and back leaves only characters it can hold, because
        // //TRANSLIT has iconv put something similar in place of the others. Later conversions of
        // this text lose nothing and can be compared byte for byte. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_TRUE(IconvConvert("UTF-8", (std::string(legacy) + "//TRANSLIT").c_str(), text, &held));
        Bytes back;
        EXPECT_TRUE(IconvConvert(legacy, "UTF-8", held, &back));
        return std::string(back.begin(), back.end());
    }

    ScratchFolder m_scratch;
};

TEST_F(CliEncodings, AnyPairConvertsAsIconvDoes) {
    const struct {
        // Names in several spellings and cases, to show that they are all accepted. The iconv
        // names beside them say which encoding is really meant: BIG5 is compared with CP950, and
        // cp936 and gb2312 with GBK.
        const char* from; // our name
        const char* to;
        const char* iconvFrom;
        const char* iconvTo;
    } pairs[] = {{"gbk", "UTF-8", "GBK", "UTF-8"},         {"utf8", "gb18030", "UTF-8", "GB18030"},
                 {"UTF-8", "BIG5", "UTF-8", "CP950"},       {"cp936", "utf-16be", "GBK", "UTF-16BE"},
                 {"UTF-16LE", "gb2312", "UTF-16LE", "GBK"}, {"GB18030", "UTF-32LE", "GB18030", "UTF-32LE"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.from) + " -> " + pair.to);
        // Traditional text only where the target is CP950, which could not hold many simplified
        // characters.
        const std::string text = Text(std::string(pair.iconvTo) == "CP950");
        Bytes input;
        Bytes expected;
        ASSERT_TRUE(IconvConvert("UTF-8", pair.iconvFrom, ToBytes(text), &input));
        // Starts from the same input bytes as the program, so the comparison covers reading the
        // source encoding as well as writing the target.
        ASSERT_TRUE(IconvConvert(pair.iconvFrom, pair.iconvTo, input, &expected));
        m_scratch.Write("in.txt", input);
        const Outcome outcome = Run({"convert", "-f", pair.from, "-t", pair.to, "in.txt"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // Compared inside EXPECT_TRUE so that a failure does not print kilobytes of bytes; the
        // trace above names the pair.
        EXPECT_TRUE(ReadFileBytes(m_scratch.Path() / "in.txt.txt") == expected);
    }
}

TEST_F(CliEncodings, TextFormsGoBetweenAnyPairAndBig5ToGbIsSimplified) {
    // Every phrase has a character with more than one traditional form: 发 may be 發 or 髮, and 只 may
    // stay or become 隻. Converting character by character, without looking at the words, would not
    // reliably give the expected line.
    m_scratch.Write("s.txt", "头发干净，一只钟表。\n");
    Outcome outcome =
        Run({"convert", "-f", "UTF-8", "-t", "UTF-8", "--to-traditional", "s.txt", "-o", "t.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileText(m_scratch.Path() / "t.txt"), "頭髮乾淨，一隻鐘錶。\n");
    outcome = Run({"convert", "-f", "UTF-8", "-t", "GBK", "--to-simplified", "t.txt", "-o", "g.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    Bytes simplified;
    // Decoded with iconv, so the check on the simplified text does not depend on the engine's own
    // GBK reading.
    ASSERT_TRUE(IconvConvert("GBK", "UTF-8", ReadFileBytes(m_scratch.Path() / "g.txt"), &simplified));
    EXPECT_EQ(std::string(simplified.begin(), simplified.end()), "头发干净，一只钟表。\n");

    Bytes big5;
    ASSERT_TRUE(IconvConvert("UTF-8", "CP950", ToBytes("頭髮乾淨，一隻鐘錶。\n"), &big5));
    m_scratch.Write("t.big5", big5);
    outcome = Run({"convert", "BIG5-->GB", "t.big5", "-o", "g2.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The named operation simplifies without being asked, so it must give the same bytes as the
    // pair of encodings with --to-simplified did above.
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "g2.txt"), ReadFileBytes(m_scratch.Path() / "g.txt"));
}

TEST_F(CliEncodings, AutoDecidesFromTheTextOrRefusesWithTheCandidates) {
    // The names serve iconv for making the input; the program is told only "auto". iconv writes no
    // byte-order mark for UTF-16BE, so the decision has to come from the text itself.
    for (const char* encoding : {"GBK", "CP950", "UTF-16BE", "UTF-8"}) {
        const std::string text = Text(std::string(encoding) == "CP950");
        Bytes input;
        ASSERT_TRUE(IconvConvert("UTF-8", encoding, ToBytes(text), &input));
        m_scratch.Write("in.txt", input);
        const Outcome outcome =
            Run({"convert", "-f", "auto", "-t", "UTF-8", "in.txt", "-o", "out.txt", "-v"});
        EXPECT_EQ(outcome.status, 0) << encoding << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("in.txt: read as "), std::string::npos) << outcome.err;
        // The decoded text is the real proof of the decision, as a wrong guess would give other
        // characters. The message is only checked for being there.
        EXPECT_EQ(ReadFileText(m_scratch.Path() / "out.txt"), text) << encoding;
    }
    // Three bytes are too little evidence to choose by. The run must then refuse with 2 and write
    // nothing, rather than take the likeliest encoding.
    m_scratch.Write("short.txt", "\xB0\xA1\xB0");
    const Outcome outcome = Run({"convert", "-f", "auto", "-t", "UTF-8", "short.txt"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("varnisk: short.txt: cannot tell the encoding", 0), 0u)
        << outcome.err;
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "short.txt.txt"));
}

TEST_F(CliEncodings, EncodingOptionsThatDoNotFitAreUsageErrors) {
    // The input exists, because a missing one would also end with 2 and hide whether the options
    // were refused.
    m_scratch.Write("in.txt", "A");
    // Each line breaks one rule: a source without a target, an unknown source, an unknown target,
    // a change of form with a named operation, pinyin with a pair of encodings, both directions at
    // once, and a page for a UTF-32 result.
    const Args wrong[] = {
        {"convert", "-f", "GBK", "in.txt"},
        {"convert", "-f", "klingon", "-t", "UTF-8", "in.txt"},
        {"convert", "-f", "GBK", "-t", "EBCDIC", "in.txt"},
        {"convert", "gb2utf8", "--to-traditional", "in.txt"},
        {"convert", "-f", "GBK", "-t", "UTF-8", "--pinyin", "marks", "in.txt"},
        {"convert", "-f", "GBK", "-t", "UTF-8", "--to-traditional", "--to-simplified", "in.txt"},
        {"convert", "-f", "GBK", "-t", "UTF-32BE", "--page", "in.txt"},
    };
    for (const Args& args : wrong) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 2) << args[2];
        EXPECT_EQ(outcome.err.rfind("varnisk: ", 0), 0u) << outcome.err;
    }
    // One check after the loop is enough, since every line names the same input and none may have
    // written beside it.
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "in.txt.txt"));
}

} // namespace
