// The text forms' options on the command line: tone styles, separators,
// annotations and UTF-8 output, and the usage errors where they do not apply.
#include "cli/VarniskCli.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace morvane;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The result is raw bytes held in a std::string; building it from iterators keeps zero bytes,
// which UTF-16 and UTF-32 text is full of. A failed conversion marks the test as failed but does
// not stop it, and the text is printed with the failure.
std::string Convert(const char* from, const char* to, const std::string& text) {
    Bytes converted;
    EXPECT_TRUE(IcuConvert(from, to, ToBytes(text), &converted)) << text;
    return std::string(converted.begin(), converted.end());
}

// GoogleTest builds a new fixture for each TEST_F, so tests don't share a scratch folder object.
// Within one test, though, each run reuses in.txt and out.txt, so a result must be read with
// Written before the next run replaces it.
class CliTextForms : public ::testing::Test {
protected:
    // What one in-process call of RunVarnisk gave back: 0 for success, 1 for a conversion that
    // --strict refuses, 2 for a usage error, plus the text of both streams.
    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };

    // convert OPERATION in.txt -o out.txt with the shipped tables; the input
    // is written in GBK.
    Outcome Run(const std::string& operation, const std::string& text, const Args& options) {
        m_scratch.Write("in.txt", Convert("UTF-8", "GBK", text));
        // Clearing the last result means that an out.txt found afterwards came from this run. The
        // tests that expect no output file rely on this when several runs share one fixture.
        fs::remove(m_scratch.Path() / "out.txt");
        Args args = {"convert", operation, "in.txt", "-o", "out.txt", "--conf",
                     VARNISK_TEST_SOURCE_CONF_DIR};
        // The case's options go after the fixed arguments, so an option and its value must sit
        // next to each other in the list, as in "--pinyin", "marks".
        args.insert(args.end(), options.begin(), options.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunVarnisk(args, CliEnvironment{}, out, err);
        return {status, out.str(), err.str()};
    }

    // convert OPERATION in.txt -o out.txt, the input as it is.
    Outcome RunBytes(const std::string& operation, const std::string& input, const Args& options) {
        // The bytes go to disk unconverted, so the caller chooses the encoding and normally names
        // it with -f in the options.
        m_scratch.Write("in.txt", input);
        fs::remove(m_scratch.Path() / "out.txt");
        Args args = {"convert", operation, "in.txt", "-o", "out.txt", "--conf",
                     VARNISK_TEST_SOURCE_CONF_DIR};
        args.insert(args.end(), options.begin(), options.end());
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunVarnisk(args, CliEnvironment{}, out, err);
        return {status, out.str(), err.str()};
    }

    // Returns the bytes in whatever encoding -t selected; the caller converts them before
    // comparing with UTF-8 literals.
    std::string Written() const {
        const Bytes bytes = ReadFileBytes(m_scratch.Path() / "out.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    ScratchFolder m_scratch;
};

// The table pins where a separator goes: between neighbouring readings, not beside punctuation or
// Latin letters. With a space, 中国，人 gives "zhong guo，ren" and 银行a gives "yin2 hang2a". It also
// pins readings that depend on context: with --name-column=2, "1,单田,单位" reads 单 as shan4 in the
// second field but dan1 in the third.
TEST_F(CliTextForms, StylesSeparatorsAndAnnotations) {
    struct {
        const char* operation;
        Args options;
        const char* text;
        const char* expected; // UTF-8, read from GBK unless -t UTF-8 was given
        // Must agree with the options: true exactly when they hold -t with UTF-8 or utf8, since it
        // decides whether the output is decoded from GBK before the comparison.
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
        {"gb2pinyin", {"--pinyin", "first"}, "银行行长", "yhhz", false},
        {"gb2pinyin", {"--pinyin", "zhuyin", "--separator", " ", "-t", "UTF-8"}, "中国",
         "ㄓㄨㄥ ㄍㄨㄛˊ", true},
        {"gb2pinyin", {"--heteronyms"}, "行", "xing2|hang2|heng2", false},
        {"gb2pinyin", {"--sandhi", "--separator", " "}, "不是一天", "bu2 shi4 yi4 tian1", false},
        {"gb2pinyin", {"--names", "--separator", " "}, "单田\n尉迟恭", "shan4 tian2\nyu4 chi2 gong1",
         false},
        {"gb2pinyin", {"--name-column=2"}, "1,单田,单位", "1,shan4tian2,dan1wei4", false},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.operation, c.text, c.options);
        // A wrong status ends the whole test, because out.txt may then be missing; the later
        // checks let the loop go on to the next case.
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
        // Only a part of the error text is matched, so an entry may stop in mid-sentence.
        const char* message;
    } cases[] = {
        {"gb2big5", {"-t", "UTF-8"}, "-t is not available for GB-->BIG5 (gb2big5)"},
        {"utf8toutf16le", {"--to", "UTF-8"}, "-t is not available for"},
        {"gb2components", {"--pinyin", "marks"}, "--pinyin applies to gb2pinyin only"},
        {"gb2big5", {"--pinyin", "marks"}, "--pinyin applies to gb2pinyin only"},
        {"gb2pinyin", {"--pinyin", "tones"}, "the styles are numbers, marks, plain, first and"},
        {"gb2pinyin", {"-t", "EBCDIC"}, "unknown encoding \"EBCDIC\""},
        {"gb2pinyin", {"-f", "klingon"}, "unknown encoding \"klingon\""},
        {"gb2big5", {"-f", "UTF-8"}, "-f is not available for GB-->BIG5 (gb2big5)"},
        {"gb2pinyin", {"-t", "UTF-32BE", "--page"}, "--page cannot show a result in UTF-32BE"},
        {"gb2components", {"--heteronyms"}, "--heteronyms, --sandhi, --names and --name-column"},
        {"gb2big5", {"--names"}, "apply to gb2pinyin only"},
        {"gb2pinyin", {"--name-column", "0"}, "--name-column 0: give a field number from 1"},
        {"gb2pinyin", {"--name-column", "x"}, "give a field number from 1"},
        {"gb2pinyin", {"--sandhi=yes"}, "option --sandhi takes no value"},
        {"gb2big5", {"--annotate"}, "--annotate applies to gb2pinyin and gb2components only"},
        {"gb2utf8", {"--separator", " "}, "--separator applies to gb2pinyin and gb2components"},
        {"gb2pinyin", {"--separator", "\xF0\x9F\x98\x80"}, "UTF-8 that GBK can hold"},
        {"gb2pinyin", {"--separator", "\xFF"}, "UTF-8 that GBK can hold"},
        {"gb2pinyin", {"--pinyin"}, "option --pinyin needs a value"},
        {"gb2pinyin", {"--annotate=yes"}, "option --annotate takes no value"},
    };
    // The input is always valid, so a refusal comes from the options alone. The two bad separators
    // fail differently but share a message: F0 9F 98 80 is sound UTF-8 for a character outside
    // GBK, while FF can't occur in UTF-8 at all.
    for (const auto& c : cases) {
        const Outcome outcome = Run(c.operation, "中国", c.options);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(m_scratch.Path() / "out.txt")) << c.message;
    }
}

// Regression: the readings of a UTF-8 file were garbage with exit 0, and -f
// could not be given. -f names the input's encoding and -t the result's; the
// readings are those of the same text in GB.
TEST_F(CliTextForms, ReadingsFromAndIntoAnyEncoding) {
    // CRLF and LF line ends, ASCII and full-width punctuation are mixed, and the whole output is
    // compared, so all of them must come through each encoding alike.
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += "银行的行长说：中国人民很好。Hello 123\r\n绿色，重要的重量\n";
    }
    // from and to are the names given to the command, icuFrom and icuTo those given to ICU for
    // preparing the input and decoding the result. "auto" appears twice, with UTF-8 and with GBK
    // input, so detection has to tell them apart.
    const struct {
        const char* from;
        const char* to;
        const char* icuFrom;
        const char* icuTo;
    } pairs[] = {{"UTF-8", "UTF-8", "UTF-8", "UTF-8"},
                 {"utf16le", "GBK", "UTF-16LE", "GBK"},
                 {"GB18030", "UTF-16BE", "GB18030", "UTF-16BE"},
                 {"UTF-32", "utf8", "UTF-32", "UTF-8"},
                 {"GB2312", "UTF-16", "GBK", "UTF-16"},
                 {"auto", "UTF-8", "UTF-8", "UTF-8"},
                 {"auto", "UTF-8", "GBK", "UTF-8"}};
    const Args styles[] = {{}, {"--pinyin", "marks", "--separator", " ", "--annotate"}};
    for (const char* operation : {"gb2pinyin", "gb2components"}) {
        for (const Args& style : styles) {
            // The second style holds --pinyin, which gb2components refuses with status 2. That
            // leaves three combinations of operation and style, each run against seven pairs.
            if (std::string(operation) == "gb2components" && !style.empty()) {
                continue;
            }
            Args reference = style;
            reference.insert(reference.end(), {"-t", "UTF-8"});
            // The reference is the command's own output for GBK input without -f. This test
            // therefore proves that encodings agree, not that the readings are right; the table of
            // styles covers that.
            ASSERT_EQ(Run(operation, text, reference).status, 0);
            // Copied now because the RunBytes calls below overwrite out.txt.
            const std::string readings = Written();
            for (const auto& pair : pairs) {
                // icuFrom is in the trace because the two "auto" pairs would otherwise look the
                // same in a failure.
                SCOPED_TRACE(std::string(operation) + " -f " + pair.from + " (" + pair.icuFrom +
                             ") -t " + pair.to);
                Args options = style;
                options.insert(options.end(), {"-f", pair.from, "-t", pair.to});
                const Outcome outcome = RunBytes(operation, Convert("UTF-8", pair.icuFrom, text),
                                                 options);
                ASSERT_EQ(outcome.status, 0) << outcome.err;
                EXPECT_EQ(outcome.err, "");
                EXPECT_EQ(Convert(pair.icuTo, "UTF-8", Written()), readings);
            }
        }
    }
}

TEST_F(CliTextForms, CharactersGbkLacksBecomeSubstitutesAndAreCounted) {
    // 中 takes bytes 0 to 2 in UTF-8, so the four-byte character after it starts at byte 3, the
    // offset in the expected message. It counts as one character and leaves one □ between the two
    // readings, and the exit status stays 0.
    const Outcome outcome =
        RunBytes("gb2pinyin", "中\xF0\x9F\x98\x80国\n", {"-f", "UTF-8", "-t", "UTF-8"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Written().starts_with("zhong1□guo2\n")) << Written();
    EXPECT_EQ(outcome.err, "varnisk: in.txt: 1 character GBK cannot hold (first at byte 3) became "
                           "a substitute\n");
    // With --strict the same input fails with status 1, not the 2 of a usage error. The run before
    // left an out.txt, so the check below holds only because RunBytes removes it first.
    const Outcome strict =
        RunBytes("gb2pinyin", "中\xF0\x9F\x98\x80国\n", {"-f", "UTF-8", "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "out.txt"));
}

TEST_F(CliTextForms, HelpNamesTheOptions) {
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunVarnisk({"--help"}, CliEnvironment{}, out, err), 0);
    // Each entry is looked for as a plain substring of standard output, so the help may be
    // reworded around it, but the spelling, capitals and spacing of entries such as "-t, --to TO"
    // must stay.
    for (const char* named : {"--pinyin STYLE", "marks", "plain", "first", "zhuyin",
                              "--separator TEXT", "--annotate", "--heteronyms", "--sandhi",
                              "--names", "--name-column N", "-t, --to TO", "-f, --from FROM"}) {
        EXPECT_NE(out.str().find(named), std::string::npos) << named;
    }
}

} // namespace
