// The text forms' options on the command line: tone styles, separators,
// annotations and UTF-8 output, and the usage errors where they do not apply.
#include "cli/VarniskCli.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::string Convert(const char* from, const char* to, const std::string& text) {
    Bytes converted;
    EXPECT_TRUE(IcuConvert(from, to, ToBytes(text), &converted)) << text;
    return std::string(converted.begin(), converted.end());
}

class CliTextForms : public ::testing::Test {
protected:
    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };

    // convert OPERATION in.txt -o out.txt with the shipped tables; the input
    // is written in GBK.
    Outcome Run(const std::string& operation, const std::string& text, const Args& options) {
        m_scratch.Write("in.txt", Convert("UTF-8", "GBK", text));
        fs::remove(m_scratch.Path() / "out.txt");
        Args args = {"convert", operation, "in.txt", "-o", "out.txt", "--conf",
                     VARNISK_TEST_SOURCE_CONF_DIR};
        args.insert(args.end(), options.begin(), options.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunVarnisk(args, CliEnvironment{}, out, err);
        return {status, out.str(), err.str()};
    }

    std::string Written() const {
        const Bytes bytes = ReadFileBytes(m_scratch.Path() / "out.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    ScratchFolder m_scratch;
};

TEST_F(CliTextForms, StylesSeparatorsAndAnnotations) {
    struct {
        const char* operation;
        Args options;
        const char* text;
        const char* expected; // UTF-8, read from GBK unless -t UTF-8 was given
        bool utf8;
    } cases[] = {
        {"gb2pinyin", {}, "中国", "zhong1guo2", false},
        {"gb2pinyin", {"--pinyin", "numbers"}, "绿色", "lv4se4", false},
        {"gb2pinyin", {"--pinyin", "marks"}, "中国", "zhōngguó", false},
        {"gb2pinyin", {"--pinyin=marks", "-t", "UTF-8"}, "绿色的女儿", "lǜsèdenǚér", true},
        {"gb2pinyin", {"--pinyin", "plain", "--separator", " "}, "中国，人", "zhong guo，ren",
         false},
        {"gb2pinyin", {"--separator= "}, "银行a", "yin2 hang2a", false},
        {"gb2pinyin", {"--separator", "·", "-t", "utf8"}, "中国", "zhong1·guo2", true},
        {"gb2pinyin", {"--separator", "·"}, "中国", "zhong1·guo2", false},
        {"gb2pinyin", {"--annotate", "--pinyin", "marks", "--separator", " ", "-t", "UTF-8"},
         "银行，好", "银(yín) 行(háng)，好(hǎo)", true},
        {"gb2pinyin", {"--annotate"}, "中a", "中(zhong1)a", false},
        {"gb2components", {"--annotate", "-t", "UTF-8"}, "银a", "银(钅艮)a", true},
        {"gb2components", {"--separator", "+"}, "银好", "钅艮+女子", false},
        {"gb2components", {"-t", "GBK"}, "好", "女子", false},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.operation, c.text, c.options);
        ASSERT_EQ(outcome.status, 0) << c.text << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const std::string written = Written();
        EXPECT_EQ(c.utf8 ? written : Convert("GBK", "UTF-8", written), c.expected) << c.text;
    }
}

TEST_F(CliTextForms, OptionsWhereTheyDoNotApplyAreUsageErrors) {
    struct {
        const char* operation;
        Args options;
        const char* message;
    } cases[] = {
        {"gb2big5", {"-t", "UTF-8"}, "-t is not available for GB-->BIG5 (gb2big5)"},
        {"utf8toutf16le", {"--to", "UTF-8"}, "-t is not available for"},
        {"gb2components", {"--pinyin", "marks"}, "--pinyin applies to gb2pinyin only"},
        {"gb2big5", {"--pinyin", "marks"}, "--pinyin applies to gb2pinyin only"},
        {"gb2pinyin", {"--pinyin", "tones"}, "the styles are numbers, marks and plain"},
        {"gb2pinyin", {"-t", "BIG5"}, "the text forms are written in GBK or UTF-8"},
        {"gb2big5", {"--annotate"}, "--annotate applies to gb2pinyin and gb2components only"},
        {"gb2utf8", {"--separator", " "}, "--separator applies to gb2pinyin and gb2components"},
        {"gb2pinyin", {"--separator", "\xF0\x9F\x98\x80"}, "UTF-8 that GBK can hold"},
        {"gb2pinyin", {"--separator", "\xFF"}, "UTF-8 that GBK can hold"},
        {"gb2pinyin", {"--pinyin"}, "option --pinyin needs a value"},
        {"gb2pinyin", {"--annotate=yes"}, "option --annotate takes no value"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.operation, "中国", c.options);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(m_scratch.Path() / "out.txt")) << c.message;
    }
}

TEST_F(CliTextForms, HelpNamesTheOptions) {
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunVarnisk({"--help"}, CliEnvironment{}, out, err), 0);
    for (const char* named : {"--pinyin STYLE", "marks", "plain", "--separator TEXT",
                              "--annotate", "-t, --to UTF-8"}) {
        EXPECT_NE(out.str().find(named), std::string::npos) << named;
    }
}

} // namespace
