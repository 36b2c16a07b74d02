// The built varnisk program run as a user runs it: from a folder of its own,
// with its standard streams and exit status observed from outside.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kUtf8ToUnicode = "UTF8-->UNICODE-little-endian";
const std::string kSuccess = "编码转换成功，请查看输出文件：\n";

struct ProcessResult {
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the program in folder, without VARNISK_CONF unless environment sets it;
// its output streams go to files in capture.
ProcessResult RunProgram(const fs::path& program, const fs::path& folder, const fs::path& capture,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {},
                         const std::string& stdoutPath = "") {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "VARNISK_CONF=", 13) != 0) {
            variables.emplace_back(*variable);
        }
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string outPath = stdoutPath.empty() ? (capture / "stdout").string() : stdoutPath;
    const std::string errPath = (capture / "stderr").string();

    const pid_t child = ::fork();
    if (child == 0) {
        const int out =
            ::open(outPath.c_str(), O_WRONLY | O_CREAT | (stdoutPath.empty() ? O_TRUNC : 0), 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ProcessResult result;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return result;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty()) {
        result.out = ReadText(outPath);
    }
    result.err = ReadText(errPath);
    return result;
}

void AppendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Valid UTF-8 of plane-0 characters only: mostly Han and ASCII, line breaks,
// and every other length of sequence.
std::string RandomText(std::uint32_t seed, int characters) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 99);
    std::string text;
    for (int i = 0; i < characters; ++i) {
        const int k = kind(random);
        char32_t c;
        if (k < 35) {
            c = std::uniform_int_distribution<char32_t>(0x20, 0x7E)(random);
        } else if (k < 40) {
            text += (k % 2 == 0) ? "\r\n" : "\n";
            continue;
        } else if (k < 80) {
            c = std::uniform_int_distribution<char32_t>(0x4E00, 0x9FFF)(random);
        } else if (k < 90) {
            c = std::uniform_int_distribution<char32_t>(0x80, 0x7FF)(random);
        } else {
            do {
                c = std::uniform_int_distribution<char32_t>(0x800, 0xFFFF)(random);
            } while (c >= 0xD800 && c <= 0xDFFF);
        }
        AppendUtf8(text, c);
    }
    return text;
}

class CliProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const char* program = std::getenv("VARNISK_BIN");
        if (program == nullptr || *program == '\0') {
            GTEST_SKIP() << "VARNISK_BIN names no program; run through ctest";
        }
        m_program = program;
        // The program runs in a folder without conf/ and apart from the
        // captured streams.
        m_work = m_scratch.Path() / "work";
        m_capture = m_scratch.Path() / "capture";
        fs::create_directory(m_work);
        fs::create_directory(m_capture);
    }

    ProcessResult Run(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {},
                      const std::string& stdoutPath = "") const {
        return RunProgram(m_program, m_work, m_capture, args, environment, stdoutPath);
    }

    ScratchFolder m_scratch;
    fs::path m_program;
    fs::path m_work;
    fs::path m_capture;
};

TEST_F(CliProcess, ConvertsUtf8ExactlyAsIcuFromAFolderWithoutTables) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = RandomText(seed, 20000 * static_cast<int>(seed));
        const std::string name = "text" + std::to_string(seed) + ".txt";
        const fs::path input = m_work / name;
        {
            std::ofstream file(input, std::ios::binary);
            file << text;
        }
        Bytes expected;
        ASSERT_TRUE(IcuConvert("UTF-8", "UTF-16LE", ToBytes(text), &expected));

        const ProcessResult result = Run({"convert", kUtf8ToUnicode, name});

        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, kSuccess + name + ".txt\n");
        EXPECT_EQ(result.err, "");
        const Bytes written = ReadFileBytes(m_work / (name + ".txt"));
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
    EXPECT_FALSE(fs::exists(m_work / "result.htm"));
}

struct StreamCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out; // exact
    std::string err; // exact, or "*" for any non-empty text
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class CliProcessStreams : public CliProcess, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(CliProcessStreams, SplitsStreamsAndExitStatus) {
    {
        std::ofstream(m_work / "empty.txt", std::ios::binary);
        std::ofstream(m_work / "a.txt", std::ios::binary) << "A";
    }
    const StreamCase& c = GetParam();
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    if (c.err == "*") {
        EXPECT_NE(result.err, "");
    } else {
        EXPECT_EQ(result.err, c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliProcessStreams,
    ::testing::Values(
        StreamCase{"Converted",
                   {"convert", kUtf8ToUnicode, "a.txt", "--hex"},
                   0,
                   kSuccess + "a.txt.txt\n41 00 \n",
                   ""},
        StreamCase{"MissingInput",
                   {"convert", kUtf8ToUnicode, "missing.txt"},
                   2,
                   "",
                   "无效的文件路径，请检查！\n"},
        StreamCase{
            "EmptyInput", {"convert", kUtf8ToUnicode, "empty.txt"}, 1, "", "编码转换失败！\n"},
        StreamCase{"UnknownOperation", {"convert", "UTF8", "a.txt"}, 2, "", "*"},
        StreamCase{"NoArguments", {}, 2, "", "*"},
        StreamCase{"UnknownOption", {"list", "--bogus"}, 2, "", "*"},
        StreamCase{"List",
                   {"list"},
                   0,
                   "GB-->BIG5\nGB-->UTF8\nGB-->拼音\nGB-->字体拆分\nGBK-->BIG5\n"
                   "GBK-->UNICODE-little-endian\nHZ-->GB\nUNICODE-big-endian-->GBK\n"
                   "UNICODE-little-endian-->GBK\nUTF7-->UNICODE-little-endian\n"
                   "UTF8-->UNICODE-little-endian\n",
                   ""},
        StreamCase{"Version", {"--version"}, 0, "varnisk " VARNISK_TEST_VERSION "\n", ""}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

TEST_F(CliProcess, ReadsTheEnvironmentForTheTables) {
    { std::ofstream(m_work / "a.txt", std::ios::binary) << "A"; }
    const std::string missing = (m_scratch.Path() / "no-tables").string();
    const ProcessResult refused =
        Run({"convert", kUtf8ToUnicode, "a.txt"}, {"VARNISK_CONF=" + missing});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(missing), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(m_work / "a.txt.txt"));

    // Without its phrase tables the engine cannot start.
    fs::create_directory(m_scratch.Path() / "tables");
    for (const char* name : {"pinyintable.txt", "splittable.txt"}) {
        std::ofstream(m_scratch.Path() / "tables" / name, std::ios::binary);
    }
    const ProcessResult converted = Run({"convert", kUtf8ToUnicode, "a.txt"},
                                        {"VARNISK_CONF=" + (m_scratch.Path() / "tables").string()});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(ReadFileBytes(m_work / "a.txt.txt"), (Bytes{0x41, 0x00}));
}

TEST_F(CliProcess, PageLandsInTheFolderItRunsIn) {
    fs::create_directory(m_work / "data");
    { std::ofstream(m_work / "data" / "a.txt", std::ios::binary) << "<"; }
    const ProcessResult result = Run({"convert", kUtf8ToUnicode, "data/a.txt", "--page"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadText(m_work / "result.htm"),
              "<html><head><meta http-equiv=\"content-type\" "
              "content=\"text/html;charset=unicode\"></head><body>&#60;</body></html>");
    EXPECT_FALSE(fs::exists(m_work / "data" / "result.htm"));
}

TEST_F(CliProcess, StandardOutputWriteErrorIsReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"--help"}}) {
        const ProcessResult result = Run(args, {}, "/dev/full");
        EXPECT_NE(result.status, 0) << args[0];
        EXPECT_NE(result.err, "") << args[0];
    }
}

// The shipped sample, put into HZ and UTF-7 by ICU, converts from the command
// line exactly as ICU reads it back.
TEST_F(CliProcess, ConvertsHzAndUtf7FilesAsIcuReadsThem) {
    const Bytes sample = ReadFileBytes(VARNISK_TEST_SAMPLE_TEXT);
    ASSERT_FALSE(sample.empty());
    const struct {
        const char* operation;
        const char* encoding; // of the input file, for ICU
        const char* target;   // of the output file, for ICU
    } cases[] = {{"HZ-->GB", "HZ", "GB2312"},
                 {"UTF7-->UNICODE-little-endian", "UTF-7", "UTF-16LE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        Bytes input;
        Bytes expected;
        ASSERT_TRUE(IcuConvert("UTF-8", c.encoding, sample, &input));
        ASSERT_TRUE(IcuConvert("UTF-8", c.target, sample, &expected));
        const std::string name = std::string("sample-") + c.encoding + ".txt";
        {
            std::ofstream file(m_work / name, std::ios::binary);
            file.write(reinterpret_cast<const char*>(input.data()),
                       static_cast<std::streamsize>(input.size()));
        }
        const ProcessResult result = Run({"convert", c.operation, name});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, kSuccess + name + ".txt\n");
        EXPECT_EQ(ToHex(ReadFileBytes(m_work / (name + ".txt"))), ToHex(expected));
    }
}

} // namespace
