// The one table of options, against the parser's reading of a line and
// against what documents the options beside --help: the man page and the
// shell completion.
#include "cli/Options.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace morvane;

namespace {

using Args = std::vector<std::string>;

// The result starts with the start marker itself and stops just before the end marker, or runs to
// the end of the text when no end marker follows. The end is searched for only past the start
// marker, so a start such as "\n# OPTIONS\n" is not taken for its own "\n# " end.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    EXPECT_NE(from, std::string::npos) << start;
    const std::size_t to = text.find(end, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The pattern must have a capture group: group 1 is kept, not the whole match. The set drops order
// and repeats.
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
        // A null value marks a switch, which takes no argument.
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
    // The cases cover bundled switches (-vq), attached values (-j4), a value split off at the
    // first "=" only (a=b), and a value taken from the next argument even when that looks like an
    // option (-x) or the end marker (--). A lone "-" is positional. The first free "--" is dropped
    // and all after it is positional. In -vj the cluster's last letter takes the "2" that follows.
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
        // The two spaces in front and the one behind pin the whole entry. "  --hex " would not be
        // found in "-x, --hex ", so an undeclared short form fails too.
        EXPECT_NE(help.find("  " + shown + " "), std::string::npos) << shown;
    }
}

TEST(OptionTable, TheManPageDescribesEveryOptionAndNoOther) {
    const std::string page = ReadFileText(VARNISK_TEST_SOURCE_DIR "/man/varnisk.1.scd");
    const std::string options = Between(page, "\n# OPTIONS\n", "\n# ");
    // Each entry is a line of its own: "*-o*, *--output* _FILE_".
    std::set<std::string> described;
    // Two passes: the outer pattern takes whole entry lines, so options named inside prose do not
    // count, and the inner one splits "*-o*, *--output*" into -o and --output. A match uses up the
    // newline on both sides, so entries need some text or a blank line between them.
    for (const std::string& name :
         Matches(options, std::regex(R"(\n((?:\*--?[a-z-]+\*(?:, )?)+)(?: _[A-Z]+_)?\n)"))) {
        const std::set<std::string> spellings = Matches(name, std::regex(R"(\*(--?[a-z-]+)\*)"));
        described.insert(spellings.begin(), spellings.end());
    }
    EXPECT_EQ(described, Spellings(false));
}

TEST(OptionTable, TheCompletionCompletesTheValueOfEveryOptionThatTakesOne) {
    const std::string script = ReadFileText(VARNISK_TEST_SOURCE_DIR "/completion/varnisk.bash");
    const std::string values = Between(script, "case $prev in", "esac");
    // Only a word followed by " |" or ")" counts, which picks the labels of the case arms and
    // leaves out flags passed to commands in their bodies.
    const std::set<std::string> completed =
        Matches(values, std::regex(R"((?:^|[ |])(--?[a-z][a-z-]*)(?= \||\)))"));
    EXPECT_EQ(completed, Spellings(true));
}

} // namespace
