// The one table of options, against the parser's reading of a line and
// against what documents the options beside --help: the man page and the
// shell completion.
#include "cli/Options.h"
#include "tests/cli/GetoptReading.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace morvane;

namespace {

using Args = std::vector<std::string>;

// The result keeps the start marker and leaves out the end marker; without an end marker it runs
// to the end of the text.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    EXPECT_NE(from, std::string::npos) << start;
    const std::size_t to = text.find(end, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Collects capture group 1 of each match, so a pattern passed here needs a group around the part
// that is wanted. Repeated finds collapse into one.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), pattern);
         at != std::sregex_iterator(); ++at) {
        found.insert((*at)[1].str());
    }
    return found;
}

// Every spelling of the options, or of those that take a value.
std::set<std::string> Spellings(bool withValueOnly) {
    std::set<std::string> names;
    for (const OptionInfo& option : AllOptions()) {
        if (withValueOnly && option.value == nullptr) {
            continue;
        }
        names.insert(std::string("--") + option.longName);
        if (option.shortName != '\0') {
            names.insert(std::string("-") + option.shortName);
        }
    }
    return names;
}

TEST(OptionTable, ReadsALineAsGetoptWould) {
    // The expected results are written out by hand, so these lines check the parser without
    // relying on ReadAsGetopt. In the second one "-o" takes "-x" and "--separator" takes "--",
    // which therefore does not end the options.
    const struct {
        Args args;
        Args positional;
        std::map<Option, std::string> values;
        std::set<Option> switches;
    } cases[] = {
        {{"convert", "-vq", "in", "-j4", "-ofile"},
         {"convert", "in"},
         {{Option::kJobs, "4"}, {Option::kOutput, "file"}},
         {Option::kVerbose, Option::kQuiet}},
        {{"-", "--out-dir=a=b", "-o", "-x", "--separator", "--"},
         {"-"},
         {{Option::kOutDir, "a=b"}, {Option::kOutput, "-x"}, {Option::kSeparator, "--"}},
         {}},
        {{"a", "--", "-v", "--", "-"}, {"a", "-v", "--", "-"}, {}, {}},
        {{"-vj", "2", "--hex"}, {}, {{Option::kJobs, "2"}}, {Option::kVerbose, Option::kHex}},
    };
    for (const auto& c : cases) {
        CommandLine line;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(c.args, &line, &error)) << error;
        EXPECT_EQ(line.positional, c.positional);
        EXPECT_EQ(line.values, c.values);
        EXPECT_EQ(line.switches, c.switches);
    }
}

// The brackets make empty words and spaces inside words visible: {"", "- x"} is shown as "[] [- x]
// ".
std::string Shown(const Args& args) {
    std::string shown;
    for (const std::string& arg : args) {
        shown += "[" + arg + "] ";
    }
    return shown;
}

// Both readers must agree on accepting the line. The ASSERT leaves only this function, so a caller
// that loops goes on to its next line unless it checks for failure itself.
void ExpectReadAsGetopt(const Args& args) {
    CommandLine line;
    CommandLine expected;
    std::string error;
    std::string expectedError;
    const bool read = ParseCommandLine(args, &line, &error);
    ASSERT_EQ(read, ReadAsGetopt(args, &expected, &expectedError))
        << Shown(args) << "\n  " << error << "\n  " << expectedError;
    // On a refused line the messages have to match word for word, which also pins down which fault
    // is found first. What was stored before the fault is not compared.
    if (!read) {
        EXPECT_EQ(error, expectedError) << Shown(args);
        return;
    }
    EXPECT_EQ(line.positional, expected.positional) << Shown(args);
    EXPECT_EQ(line.values, expected.values) << Shown(args);
    EXPECT_EQ(line.switches, expected.switches) << Shown(args);
}

// Regressions of the reading over CLI11, each a word CLI11 reads its own way.
TEST(OptionTable, ReadsWhatCliElevenReadsOtherwiseAsGetoptWould) {
    // No outcome is listed beside a line: ReadAsGetopt decides whether it is accepted and with
    // what result.
    const Args cases[] = {
        // "--name=" was no value, and the next word became it.
        {"--separator=", "in.txt"},
        {"--out-dir="},
        {"--separator=", "-v"},
        // A switch took a value: true, or any other.
        {"--hex=true"},
        {"--hex=", "in.txt"},
        {"-o", "--hex=yes"},
        // The rest of a group was read as a word of its own.
        {"-v1"},
        {"-v-x"},
        {"-v-", "in.txt"},
        {"-v!"},
        {"-v-hex"},
        {"-verbose"},
        {"-vq=x"},
        {"-v中"},
        // Words CLI11 reads as arguments.
        {"-1"},
        {"---x"},
        {"--=x"},
        {"-!"},
        {"- x"},
        {"a", "--", "-1", "---x", "--=x"},
        // Arguments CLI11 splits, or leaves out.
        {"[a,b]", "-o", "[c,d]"},
        {"", "-o", "", ""},
        // Which of two faults comes first.
        {"--bogus", "-o", "a", "-o", "b"},
        {"-o", "a", "-o", "b", "--bogus"},
        {"-vx", "-o"},
        {"--bogus", "-o"},
        {"-o", "a", "-vo"},
        {"-x", "-1"},
        {"-1", "-x"},
    };
    for (const Args& args : cases) {
        ExpectReadAsGetopt(args);
    }
}

// Lines of the words that trip readers up, in random order and number.
TEST(OptionTable, ReadsGeneratedLinesAsGetoptWould) {
    // clang-format off
    const std::vector<std::string> words = {
        "convert", "gb2utf8", "GB-->UTF8", "in.txt", "-", "--", "", "-o", "--output",
        "--output=x", "--output=", "-ox", "-f", "-tGBK", "--to", "-j", "-j4", "--jobs=08", "-r",
        "--recursive", "--out-dir", "--out-dir=a=b", "--separator", "--separator=", "--hex",
        "--hex=yes", "--hex=", "--page", "--strict", "--help", "-h", "--version", "--pinyin",
        "--name-column", "--names", "--verbose", "--bogus", "--hlep", "--out-dri=x", "-x", "-1",
        "---x", "--=x", "-!", "[a]", "中文", "-中", "--to-traditional", "--out", "--hexx", "--Help"};
    // clang-format on
    const std::string groupLetters = "vqhojftrx1-!=e";
    // The fixed seed repeats the same lines on each run with the same standard library, so a
    // failure can be reproduced. Another library's uniform_int_distribution may draw other lines.
    std::mt19937 random(20270102);
    // Gives a number from 0 to n - 1; n must be at least 1, since 0 - 1 would wrap around to the
    // largest size.
    auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int line = 0; line < 3000; ++line) {
        // Starts with 0 to 6 empty words, so the line without words is tried too.
        Args args(below(7));
        for (std::string& arg : args) {
            // About three words in four come from the list; the others are built below as a dash
            // and one to four letters. As '-' and '=' are among the letters, that can also give
            // "--" or "-v=x".
            if (below(4) != 0) {
                arg = words[below(words.size())];
                continue;
            }
            arg = "-";
            for (std::size_t letters = 1 + below(4); letters > 0; --letters) {
                arg += groupLetters[below(groupLetters.size())];
            }
        }
        ExpectReadAsGetopt(args);
        // Stops at the first line that differs, so that one fault does not fill the log with up to
        // 3000 reports.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(OptionTable, HelpListsEveryOptionWithItsValue) {
    const std::string help = HelpText();
    for (const OptionInfo& option : AllOptions()) {
        std::string shown = std::string("--") + option.longName;
        if (option.value != nullptr) {
            shown += std::string(" ") + option.value;
        }
        if (option.shortName != '\0') {
            shown = std::string("-") + option.shortName + ", " + shown;
        }
        // The spaces around the text make the match exact. The one behind it keeps "--hex" from
        // being found in a longer name, and the two in front reject an entry that shows a short
        // letter the table lacks, as "-x, --hex" has a single space there.
        EXPECT_NE(help.find("  " + shown + " "), std::string::npos) << shown;
    }
}

TEST(OptionTable, TheManPageDescribesEveryOptionAndNoOther) {
    const std::string page = ReadFileText(VARNISK_TEST_SOURCE_DIR "/man/varnisk.1.scd");
    // The section keeps the newline that ends its heading, which the pattern below needs in front
    // of an entry standing directly under it.
    const std::string options = Between(page, "\n# OPTIONS\n", "\n# ");
    // Each entry is a line of its own: "*-o*, *--output* _FILE_".
    std::set<std::string> described;
    // Works in two passes: the outer pattern captures the list of names on an entry's line, such
    // as "*-o*, *--output*", and the inner one takes each name out of its asterisks. A match uses
    // up the newline at its end, so two entries need some other line between them.
    for (const std::string& name :
         Matches(options, std::regex(R"(\n((?:\*--?[a-z-]+\*(?:, )?)+)(?: _[A-Z]+_)?\n)"))) {
        const std::set<std::string> spellings = Matches(name, std::regex(R"(\*(--?[a-z-]+)\*)"));
        described.insert(spellings.begin(), spellings.end());
    }
    // Comparing whole sets catches both an option the page leaves out and one the table does not
    // have.
    EXPECT_EQ(described, Spellings(false));
}

TEST(OptionTable, TheCompletionCompletesTheValueOfEveryOptionThatTakesOne) {
    const std::string script = ReadFileText(VARNISK_TEST_SOURCE_DIR "/completion/varnisk.bash");
    // Only the part up to the first "esac" is searched, so a nested case would cut it short.
    const std::string values = Between(script, "case $prev in", "esac");
    // A name counts when " |" or ")" follows it, so "-o | --output)" gives both spellings. The
    // lookahead leaves the separator unread for the next match.
    const std::set<std::string> completed =
        Matches(values, std::regex(R"((?:^|[ |])(--?[a-z][a-z-]*)(?= \||\)))"));
    // A switch listed among these labels fails here just as a missing option with a value does.
    EXPECT_EQ(completed, Spellings(true));
}

} // namespace
