// The command line in-process: arguments, messages on the right stream, files
// written, exit status.
#include "cli/VarniskCli.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/EngineTables.h"
#include "tests/ui/ShownOrder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr const char* kUtf8ToUnicode = "UTF8-->UNICODE-little-endian";
const std::string kSuccess = "编码转换成功，请查看输出文件：\n";

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class CliRun : public ::testing::Test {
protected:
    Outcome Run(const Args& args, const std::string& environmentConf = "") {
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunVarnisk(args, environmentConf, out, err);
        return {status, out.str(), err.str()};
    }

    // convert OPERATION INPUT with the test's own tables and the extra options.
    Outcome Convert(const std::string& input, const Args& options = {},
                    const std::string& operation = kUtf8ToUnicode) {
        Args args = {"convert", operation, input, "--conf", Tables()};
        args.insert(args.end(), options.begin(), options.end());
        return Run(args);
    }

    std::string Tables() const { return m_tables.Folder().string(); }
    std::set<std::string> Folder() const { return Entries(m_scratch.Path()); }

    ScratchFolder m_scratch;
    EngineTables m_tables{m_scratch.Path() / "tables"};
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST_F(CliRun, ListsTheOperationsAsTheDialogShowsThem) {
    const Outcome outcome = Run({"list"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Lines(kShownOrder));
    EXPECT_EQ(outcome.err, "");
}

TEST_F(CliRun, HelpGoesToStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        const Outcome outcome = Run({option});
        EXPECT_EQ(outcome.status, 0) << option;
        EXPECT_EQ(outcome.out.rfind("Usage: varnisk convert OPERATION INPUT", 0), 0u) << option;
        for (const char* named :
             {"list", "-o", "--hex", "--page", "--conf", "--version", "VARNISK_CONF"}) {
            EXPECT_NE(outcome.out.find(named), std::string::npos) << named;
        }
        EXPECT_EQ(outcome.err, "") << option;
    }
    // Help wins over everything else on the line.
    EXPECT_EQ(Run({"convert", "no such operation", "--help"}).status, 0);
}

TEST_F(CliRun, VersionGoesToStandardOutput) {
    const Outcome outcome = Run({"--version"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "varnisk " VARNISK_TEST_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(CliRun, UnknownOperationListsTheValidOnes) {
    const fs::path input = m_scratch.Write("in.txt", "A");
    const std::set<std::string> before = Folder();
    for (const char* operation : {"UTF8-->UNICODE", "utf8-->unicode-little-endian",
                                  "UTF8-->UNICODE-little-endian ", "UNICODE-little-endian"}) {
        const Outcome outcome = Convert(input.string(), {}, operation);
        EXPECT_EQ(outcome.status, 2) << operation;
        EXPECT_EQ(outcome.out, "") << operation;
        EXPECT_NE(outcome.err.find(operation), std::string::npos) << outcome.err;
        for (const std::string& valid : kShownOrder) {
            EXPECT_NE(outcome.err.find("  " + valid + "\n"), std::string::npos) << valid;
        }
    }
    EXPECT_EQ(Folder(), before);
}

class CliUsageError : public CliRun, public ::testing::WithParamInterface<Args> {};

TEST_P(CliUsageError, ExitsTwoWithUsageOnStandardError) {
    m_scratch.Write("in.txt", "A");
    const std::set<std::string> before = Folder();

    const Outcome outcome = Run(GetParam());

    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Usage:"), std::string::npos) << outcome.err;
    EXPECT_EQ(Folder(), before);
}

INSTANTIATE_TEST_SUITE_P(Lines, CliUsageError,
                         ::testing::Values(Args{}, Args{"convert"}, Args{"convert", kUtf8ToUnicode},
                                           Args{"convert", kUtf8ToUnicode, "in.txt", "extra"},
                                           Args{"list", "extra"}, Args{"frobnicate"},
                                           Args{"in.txt"}, Args{"--bogus"},
                                           Args{"convert", kUtf8ToUnicode, "in.txt", "--bogus"},
                                           Args{"convert", kUtf8ToUnicode, "in.txt", "-x"},
                                           Args{"convert", kUtf8ToUnicode, "in.txt", "-o"},
                                           Args{"convert", kUtf8ToUnicode, "in.txt", "--conf"},
                                           Args{"convert", kUtf8ToUnicode, "in.txt", "--hex=yes"}));

class CliOptionPlace : public CliRun, public ::testing::WithParamInterface<int> {};

TEST_P(CliOptionPlace, OptionsStandAnywhere) {
    m_scratch.Write("in.txt", "A");
    Args args = {"convert", kUtf8ToUnicode, "in.txt"};
    const Args options = {"--hex", "--conf", Tables(), "-o", "out.bin"};
    args.insert(args.begin() + GetParam(), options.begin(), options.end());

    const Outcome outcome = Run(args);

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kSuccess + "out.bin\n41 00 \n");
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "out.bin"), (Bytes{0x41, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(Places, CliOptionPlace, ::testing::Values(0, 1, 2, 3));

TEST_F(CliRun, ConvertsBesideTheInputAndSaysWhere) {
    const std::string text = "中文，ASCII\r\n末";
    const fs::path input = m_scratch.Write("in.txt", text);
    Bytes expected;
    ASSERT_TRUE(IcuConvert("UTF-8", "UTF-16LE", ToBytes(text), &expected));

    const Outcome outcome = Convert(input.string());

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kSuccess + input.string() + ".txt\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadFileBytes(input.string() + ".txt"), expected);
    // No page unless asked.
    EXPECT_EQ(Folder(), (std::set<std::string>{"in.txt", "in.txt.txt", "tables"}));
}

TEST_F(CliRun, OutputOptionWritesThereInstead) {
    m_scratch.Write("in.txt", "A");
    fs::create_directory(m_scratch.Path() / "sub");
    for (const Args& options :
         {Args{"-o", "sub/a.bin"}, Args{"--output", "sub/b.bin"}, Args{"--output=sub/c.bin"}}) {
        const std::string target = options.size() == 2 ? options[1] : options[0].substr(9);
        const Outcome outcome = Convert("in.txt", options);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, kSuccess + target + "\n");
        EXPECT_EQ(ReadFileBytes(m_scratch.Path() / target), (Bytes{0x41, 0x00}));
    }
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "in.txt.txt"));
}

TEST_F(CliRun, DoubleDashEndsTheOptions) {
    m_scratch.Write("-A.txt", "A");
    const Outcome outcome = Run({"--conf", Tables(), "convert", "--", kUtf8ToUnicode, "-A.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "-A.txt.txt"), (Bytes{0x41, 0x00}));
}

struct HexCase {
    std::string name;
    std::string text;
    std::string hex;
};

void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.name;
}

class CliHex : public CliRun, public ::testing::WithParamInterface<HexCase> {};

TEST_P(CliHex, PrintsTheHexViewAfterTheMessage) {
    m_scratch.Write("in.txt", GetParam().text);
    const Outcome outcome = Convert("in.txt", {"--hex"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kSuccess + "in.txt.txt\n" + GetParam().hex);
    EXPECT_EQ(outcome.err, "");
}

const std::string kTwentyBytes = "41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 \n";

INSTANTIATE_TEST_SUITE_P(
    Lengths, CliHex,
    ::testing::Values(HexCase{"OneUnit", "A", "41 00 \n"},
                      HexCase{"UpperCase", "中ÿ", "2D 4E FF 00 \n"},
                      HexCase{"TwoLines", "ABCDEFGHIJK", kTwentyBytes + "4B 00 \n"},
                      // Regression: a whole last line was followed by an empty one.
                      HexCase{"WholeLineEndsWithoutBlankLine", "ABCDEFGHIJ", kTwentyBytes}),
    [](const ::testing::TestParamInfo<HexCase>& param) { return param.param.name; });

TEST_F(CliRun, WithoutHexNothingButTheMessage) {
    m_scratch.Write("in.txt", "ABC");
    EXPECT_EQ(Convert("in.txt").out, kSuccess + "in.txt.txt\n");
}

TEST_F(CliRun, PageOptionWritesThePageIntoTheCurrentFolder) {
    m_scratch.Write("data/in.txt", "A");
    const Outcome outcome = Convert("data/in.txt", {"--page"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadText(m_scratch.Path() / "result.htm"),
              "<html><head><meta http-equiv=\"content-type\" "
              "content=\"text/html;charset=unicode\"></head><body>&#65;</body></html>");
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "data" / "result.htm"));
}

TEST_F(CliRun, ConfOptionAndEnvironmentChooseTheTables) {
    m_scratch.Write("in.txt", "A");
    const std::string missing = (m_scratch.Path() / "no-tables").string();

    Outcome outcome = Run({"convert", kUtf8ToUnicode, "in.txt"}, Tables());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(std::string(CMorvane::ConfigFolder()), Tables() + "/");

    outcome = Run({"convert", kUtf8ToUnicode, "in.txt"}, missing);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;

    outcome = Run({"convert", kUtf8ToUnicode, "in.txt", "--conf", missing}, Tables());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;

    // The option wins over the environment, even over a broken one.
    outcome = Run({"convert", kUtf8ToUnicode, "in.txt", "--conf=" + Tables()}, missing);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(std::string(CMorvane::ConfigFolder()), Tables() + "/");
    EXPECT_EQ(outcome.out, kSuccess + "in.txt.txt\n");
}

struct FailureCase {
    std::string name;
    int status;
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFailure : public CliRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, ReportsOnStandardErrorOnly) {
    const FailureCase& c = GetParam();
    std::string input = "in.txt";
    Args options;
    std::string operation = kUtf8ToUnicode;
    if (c.name == "MissingInput") {
        input = "missing.txt";
    } else if (c.name == "FolderAsInput") {
        fs::create_directory(m_scratch.Path() / "folder");
        input = "folder";
    } else if (c.name == "EmptyInput") {
        m_scratch.Write(input, "");
    } else if (c.name == "ConverterWithoutTables") {
        m_scratch.Write(input, "abc");
        operation = "GB-->BIG5";
    } else if (c.name == "TooLarge") {
        m_scratch.Write(input, "");
        ASSERT_EQ(::truncate(input.c_str(), 0x80000000LL), 0);
    }
    const std::set<std::string> before = Folder();

    const Outcome outcome = Convert(input, options, operation);

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(Folder(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(FailureCase{"MissingInput", 2, "无效的文件路径，请检查！\n"},
                      FailureCase{"FolderAsInput", 2, "无效的文件路径，请检查！\n"},
                      FailureCase{"EmptyInput", 1, "编码转换失败！\n"},
                      FailureCase{"ConverterWithoutTables", 1, "编码转换失败！\n"},
                      FailureCase{"TooLarge", 1, "文件太大，无法转换！\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(CliRun, OutputThatCannotBeCreatedIsNoSuccess) {
    m_scratch.Write("in.txt", "A");
    const Outcome outcome = Convert("in.txt", {"-o", "missing/out.bin"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "无法打开输出文件，请检查！\n");
    EXPECT_EQ(Folder(), (std::set<std::string>{"in.txt", "tables"}));
}

TEST_F(CliRun, PageThatCannotBeWrittenFailsAfterTheOutput) {
    m_scratch.Write("in.txt", "A");
    fs::create_directory(m_scratch.Path() / "result.htm");
    const Outcome outcome = Convert("in.txt", {"--page"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kSuccess + "in.txt.txt\n");
    EXPECT_NE(outcome.err, "");
    EXPECT_EQ(ReadFileBytes(m_scratch.Path() / "in.txt.txt"), (Bytes{0x41, 0x00}));
}

} // namespace
