#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char* kUsage =
    "Usage: varnisk convert OPERATION [INPUT...] [options]\n"
    "       varnisk convert -f FROM -t TO [INPUT...] [options]\n"
    "       varnisk convert OPERATION|-f FROM -t TO -r DIR --out-dir OUT [-j N]\n"
    "       varnisk list\n"
    "       varnisk --help | --version\n"
    "\n"
    "Converts each INPUT by OPERATION, an operation as 'varnisk list' shows it or\n"
    "its alias, or from the encoding FROM to the encoding TO (GBK, GB18030, BIG5,\n"
    "HZ, UTF-8, UTF-16, UTF-16LE, UTF-16BE, UTF-7, UTF-32, UTF-32LE, UTF-32BE and\n"
    "their aliases, in any case; 'varnisk list' shows them). An INPUT of \"-\", or\n"
    "none, is standard input. Each result goes to INPUT with \".txt\" appended;\n"
    "standard input's to standard output.\n";

// What --help says before the options of each group.
constexpr const char* kGroups[] = {
    "Options (before or after the arguments):\n",
    "For the text forms, gb2pinyin and gb2components, whose input is GB and\n"
    "result GBK unless -f and -t name other encodings:\n",
    "Malformed input and characters the target cannot hold become substitutes;\n"
    "each conversion that made any says how many on standard error.\n",
};

constexpr const char* kEnd = "\n"
                             "Exit status: 0 converted, 1 a conversion or a write failed, 2 bad usage or\n"
                             "an input that cannot be read.\n";

// One row serves parsing, help and suggestions alike. A null value name makes the option a switch;
// otherwise that name is shown in the help and a value is required. The last number is an index
// into kGroups, and a row whose number has no group there would parse but not appear in the help.
// Within a group, the help follows the order of the rows.
constexpr OptionInfo kOptions[] = {
    {Option::kFrom, 'f', "from", "FROM",
     "the encoding of the input; \"auto\" decides it from the\n"
     "first 64 KiB of each input (-v says what it decided)",
     0},
    {Option::kTo, 't', "to", "TO", "the encoding of the result", 0},
    {Option::kToTraditional, '\0', "to-traditional", nullptr,
     "with -f and -t: rewrite the text in traditional\n"
     "characters of the Taiwan standard, phrase by phrase",
     0},
    {Option::kToSimplified, '\0', "to-simplified", nullptr,
     "with -f and -t: rewrite it in simplified characters", 0},
    {Option::kOutput, 'o', "output", "FILE", "write the result to FILE, \"-\" for standard output",
     0},
    {Option::kOutDir, '\0', "out-dir", "DIR",
     "write each result into DIR, as its input's name + \".txt\"\n"
     "(DIR is made when it does not exist)",
     0},
    {Option::kRecursive, 'r', "recursive", "DIR",
     "convert every file of the folder tree DIR into a mirror\n"
     "of it under --out-dir (links and special files are\n"
     "skipped); a line for each failure, a summary at the end",
     0},
    {Option::kJobs, 'j', "jobs", "N",
     "with -r, convert N files at once (default: the number\n"
     "of processors, at most 64)",
     0},
    {Option::kStrict, '\0', "strict", nullptr,
     "fail on malformed input or characters the target\n"
     "cannot hold, instead of writing substitutes",
     0},
    {Option::kHex, '\0', "hex", nullptr, "print the result as a hex dump, 20 bytes a line", 0},
    {Option::kPage, '\0', "page", nullptr, "also write the page result.htm into the current folder",
     0},
    {Option::kConf, '\0', "conf", "DIR",
     "read the conversion tables from DIR (default:\n"
     "$VARNISK_CONF, ./conf/Morvane/, then the tables\n"
     "installed with varnisk)",
     0},
    {Option::kPinyin, '\0', "pinyin", "STYLE",
     "numbers: zhong1guo2 (the default; the neutral tone is\n"
     "5: hai2zi5); marks: zhōngguó, the tone on its vowel,\n"
     "ü as such, neutral tones bare; plain: zhongguo;\n"
     "first: zg, each syllable's first letter; zhuyin:\n"
     "ㄓㄨㄥㄍㄨㄛˊ, tone 1 bare, the neutral dot first\n"
     "(gb2pinyin only, as the four below)",
     1},
    {Option::kHeteronyms, '\0', "heteronyms", nullptr,
     "every reading of a character that no word covers,\n"
     "the usual one first: 行 xing2|hang2|heng2",
     1},
    {Option::kSandhi, '\0', "sandhi", nullptr,
     "yi1 and bu4 take the tone the next syllable asks:\n"
     "一个 yi2ge4, 一天 yi4tian1, 不是 bu2shi4",
     1},
    {Option::kNames, '\0', "names", nullptr,
     "each line is a personal name: its first character,\n"
     "or two for a double surname, read as a surname\n"
     "(单 shan4, 尉迟 yu4chi2), the rest as usual",
     1},
    {Option::kNameColumn, '\0', "name-column", "N",
     "as --names, the name being the Nth field of each\n"
     "line of a TSV or CSV text (the first TAB or comma\n"
     "decides which; quoted commas separate nothing)",
     1},
    {Option::kSeparator, '\0', "separator", "TEXT",
     "written between two readings in a row, never next\n"
     "to text without one: \"中国，人\" with \" \" gives\n"
     "\"zhong1 guo2，ren2\"",
     1},
    {Option::kAnnotate, '\0', "annotate", nullptr,
     "keep each character and follow it by its reading in\n"
     "brackets: 银(yin2)行(hang2), 银(钅艮); characters\n"
     "without one stand alone. The pinyin style applies in\n"
     "the brackets, the separator between annotated\n"
     "characters: 银(yín) 行(háng); with --page, the page\n"
     "shows each reading above its character (ruby)",
     1},
    {Option::kVerbose, 'v', "verbose", nullptr, "say what was written", 2},
    {Option::kQuiet, 'q', "quiet", nullptr, "say nothing but errors", 2},
    {Option::kHelp, 'h', "help", nullptr, "show this help", 2},
    {Option::kVersion, '\0', "version", nullptr, "show the version", 2},
};

// Where the descriptions start in --help.
constexpr std::size_t kDescriptionColumn = 22;

// Each Option needs a row in kOptions, because the result of the search is dereferenced without a
// check for the end.
const OptionInfo& InfoOf(Option option) {
    return *std::find_if(std::begin(kOptions), std::end(kOptions),
                         [option](const OptionInfo& info) { return info.id == option; });
}

const OptionInfo* FindShort(char name) {
    for (const OptionInfo& info : kOptions) {
        // '\0' marks a row without a short form, so it must not match a NUL character in an
        // argument.
        if (info.shortName != '\0' && info.shortName == name) {
            return &info;
        }
    }
    return nullptr;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of UTF-8 text can be where char is signed.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to
// b, case aside.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the number of edits that turn the first i bytes of a into the first j bytes of b;
    // the extra row and column are for the empty beginnings.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Reaching an empty text takes one deletion for each byte, and the first row below likewise
    // takes one insertion for each byte.
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Counts two swapped neighbours as one edit instead of two. For "--hlep" and "--help",
            // at i = 5 and j = 5 the pairs "le" and "el" cross, so the cell becomes d[3][3] + 1 =
            // 1. Both indexes must be above 1, or the look two cells back would leave the table.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Ignores case, as Distance does. An empty start begins every text.
bool BeginsWith(std::string_view text, std::string_view start) {
    if (start.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (Lower(text[i]) != Lower(start[i])) {
            return false;
        }
    }
    return true;
}

// Only long names are offered, with their dashes, since Nearest compares whole words as they would
// be typed.
std::vector<std::string> OptionSpellings() {
    std::vector<std::string> names;
    for (const OptionInfo& info : kOptions) {
        names.push_back(std::string("--") + info.longName);
    }
    return names;
}

std::string UnknownOption(const std::string& option) {
    std::string message = "unknown option " + option;
    // A dash and a single letter is too little to guess from, so it gets the plain message.
    if (option.size() > 2) {
        // The value is left out of the comparison, or its length would count as edits: "--ouput=x"
        // is compared as "--ouput", one edit from "--output". The message still shows the whole
        // word.
        std::string name = option.substr(0, option.find('='));
        // "-help" meant "--help" as surely as "--hlep" did.
        if (name.rfind("--", 0) != 0) {
            name = "-" + name;
        }
        if (const std::optional<std::string> nearest = Nearest(name, OptionSpellings())) {
            message += "; did you mean " + *nearest + "?";
        }
    }
    return message;
}

// What a short option's group holds past a known switch (-verbose reads as
// -v and then "erbose"): the whole word when it resembles a long option, or
// else the first character no option has.
std::string UnknownInGroup(const std::string& group, std::size_t at) {
    const std::string whole = UnknownOption(group);
    return whole.find("; did you mean") != std::string::npos
               ? whole
               : UnknownOption(std::string{'-', group[at]});
}

// CLI11's help for the line is ours, made from the same table.
class CHelpFormatter final : public CLI::FormatterBase {
public:
    std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
        return HelpText();
    }
};

// Argument words come from C strings: none holds a zero byte, so one can mark
// a word for CLI11 unmistakably.
constexpr char kMark = '\0';

std::string Unmarked(std::string word) {
    if (!word.empty() && word.back() == kMark) {
        word.pop_back();
    }
    return word;
}

class CLineFault final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a line with CLI11, the options made from the table. CLI11 calls back
// at each option as it reads it and sets aside, in order, the words that are
// no option of its own, so the first fault of the line is the one reported,
// as a reader going word by word would find it; at each call the words CLI11
// has not read yet tell which word it came from.
class CLineReader {
public:
    CLineReader(const std::vector<std::string>& args, CommandLine* line)
        : m_args(args), m_line(line), m_pending(args.rbegin(), args.rend()) {
        // CLI11 takes "--name=" for a name without its value and reads the
        // next word as the value, and takes "--switch=true" for the switch;
        // the mark makes both a value CLI11 keeps, which we then see.
        for (std::string& word : m_pending) {
            if (word.starts_with("--") && word.find('=') != std::string::npos) {
                word += kMark;
            }
        }
    }

    // The line's fault, or nothing when it reads.
    std::optional<std::string> Read() {
        CLI::App app;
        m_app = &app;
        Describe(app);
        try {
            try {
                app.parse(m_pending);
            } catch (const CLI::ArgumentMismatch& error) {
                TakeSetAside();
                // The words ran out before the last option's value.
                throw CLineFault(m_pending.empty() ? MissingValue() : error.what());
            } catch (const CLI::ParseError& error) {
                TakeSetAside();
                throw CLineFault(error.what());
            }
            TakeSetAside();
        } catch (const CLineFault& fault) {
            return fault.what();
        }
        return std::nullopt;
    }

private:
    // Where a group of short switches (-vq) is being read.
    struct Group {
        std::size_t word;
        std::size_t at;
    };

    void Describe(CLI::App& app) {
        app.set_help_flag(); // -h/--help is one of ours
        app.formatter(std::make_shared<CHelpFormatter>());
        // The arguments and the options it does not know are set aside, for
        // us to read, and name the option meant.
        app.allow_extras();
        for (const OptionInfo& info : kOptions) {
            if (!Named(info)) {
                continue;
            }
            std::string names = std::string("--") + info.longName;
            if (info.shortName != '\0') {
                names = std::string("-") + info.shortName + "," + names;
            }
            if (info.value != nullptr) {
                app.add_option(names, info.help)
                    ->trigger_on_parse()
                    ->each([this, &info](const std::string& value) { TakeValue(info, value); });
            } else {
                app.add_flag(names, info.help)
                    ->trigger_on_parse()
                    ->each([this, &info](const std::string& value) { TakeSwitch(info, value); });
            }
        }
    }

    // Whether a word of the line could name the option: CLI11 is given only
    // those. It compares each option it is given with all it has, and the
    // whole table took 43 us a line, 300 times the reading itself, which
    // showed in the time to convert a small file.
    bool Named(const OptionInfo& info) const {
        const std::string_view name = info.longName;
        return std::any_of(m_args.begin(), m_args.end(), [&](const std::string& word) {
            if (word.starts_with("--")) {
                return word.compare(2, name.size(), name) == 0 &&
                       (word.size() == name.size() + 2 || word[name.size() + 2] == '=');
            }
            return info.shortName != '\0' && word.size() > 1 && word[0] == '-' &&
                   word.find(info.shortName, 1) != std::string::npos;
        });
    }

    // The original words CLI11 has read to the end.
    std::size_t ReadWords() const { return m_args.size() - m_pending.size(); }

    void TakeValue(const OptionInfo& info, const std::string& value) {
        TakeSetAside();
        m_group.reset();
        const std::string given = Unmarked(value);
        const auto [at, added] = m_line->values.emplace(info.id, given);
        if (!added) {
            throw CLineFault("option " + OptionName(info.id) + " is given twice (\"" + at->second +
                             "\" and \"" + given + "\"); give it once");
        }
    }

    void TakeSwitch(const OptionInfo& info, const std::string& value) {
        TakeSetAside();
        // A switch takes no word beyond its own.
        const std::size_t word = ReadWords() - 1;
        const std::string& spelled = m_args[word];
        if (spelled.starts_with("--")) {
            m_group.reset();
            if (value != "true") {
                throw CLineFault(std::string("option --") + info.longName + " takes no value");
            }
        } else {
            const std::size_t at = m_group && m_group->word == word ? m_group->at + 1 : 1;
            m_group = Group{word, at};
            // CLI11 reads the rest of a group as a word of its own, which
            // must start with one of our short options to mean one: "-v1"
            // would be -v and the argument "-1", "-v-x" -v and "--x".
            if (at + 1 < spelled.size() && FindShort(spelled[at + 1]) == nullptr) {
                throw CLineFault(UnknownInGroup(spelled, at + 1));
            }
        }
        m_line->switches.insert(info.id);
    }

    // Takes what CLI11 set aside since the last call, in the line's order:
    // the arguments, the "--" that ends the options, and the options it does
    // not know, the first of which is the line's fault. It reads some words
    // as arguments that we read as options: "-1", "-!", "---x".
    void TakeSetAside() {
        const std::vector<std::string> aside = m_app->remaining();
        for (; m_asideTaken < aside.size(); ++m_asideTaken) {
            std::string word = Unmarked(aside[m_asideTaken]);
            if (m_optionsEnded || word.size() < 2 || word[0] != '-') {
                m_line->positional.push_back(std::move(word));
            } else if (word == "--") {
                m_optionsEnded = true;
            } else {
                throw CLineFault(UnknownOption(word));
            }
        }
    }

    // CLI11 ran out of words for the value of the line's last option.
    std::string MissingValue() const {
        const std::string& last = m_args.back();
        if (last.starts_with("--")) {
            return "option " + last + " needs a value";
        }
        return std::string("option -") + last.back() + " needs a value";
    }

    const std::vector<std::string>& m_args;
    CommandLine* m_line;
    std::vector<std::string> m_pending; // reversed, as CLI11 reads it
    CLI::App* m_app = nullptr;
    std::size_t m_asideTaken = 0;
    bool m_optionsEnded = false;
    std::optional<Group> m_group;
};

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run.
std::span<const OptionInfo> AllOptions() {
    return kOptions;
}

// Tells an option not given from one given with an empty value: "--separator=" yields an empty
// string, not nullopt. Switches are kept apart in the parsed switches and are not found here.
std::optional<std::string> CommandLine::Value(Option option) const {
    const auto found = values.find(option);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Gives "-o/--output" for an option with both forms and "--strict" for one with the long form
// alone.
std::string OptionName(Option option) {
    const OptionInfo& info = InfoOf(option);
    std::string name;
    if (info.shortName != '\0') {
        name = std::string("-") + info.shortName + "/";
    }
    return name + "--" + info.longName;
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* parsed,
                      std::string* error) {
    *parsed = CommandLine{};
    CLineReader reader(args, parsed);
    if (std::optional<std::string> fault = reader.Read()) {
        *error = std::move(*fault);
        return false;
    }
    return true;
}

// Goes through the table once for each group, so rows of different groups may be mixed in it
// without changing the layout.
std::string HelpText() {
    std::string text = kUsage;
    for (int group = 0; group < static_cast<int>(std::size(kGroups)); ++group) {
        text += std::string("\n") + kGroups[group];
        for (const OptionInfo& info : kOptions) {
            if (info.group != group) {
                continue;
            }
            // Six spaces take the place of "  -f, ", so that the long names line up whether or not
            // a short form exists.
            std::string names = info.shortName != '\0' ? std::string("  -") + info.shortName + ", "
                                                       : std::string("      ");
            names += std::string("--") + info.longName;
            if (info.value != nullptr) {
                names += std::string(" ") + info.value;
            }
            // Pads to the description column while at least two spaces fit. "      --pinyin STYLE"
            // has 20 characters and gets 2; "      --name-column N" has 21, so it gets the fixed
            // two and its description starts one column late.
            names += names.size() + 2 <= kDescriptionColumn
                         ? std::string(kDescriptionColumn - names.size(), ' ')
                         : std::string("  ");
            text += names;
            std::string_view help = info.help;
            // Indents each line after the first to the description column. The line feed is
            // written here, so an option with an empty help text would run into the next one.
            for (bool first = true; !help.empty(); first = false) {
                const std::size_t end = help.find('\n');
                if (!first) {
                    text += std::string(kDescriptionColumn, ' ');
                }
                text += help.substr(0, end);
                text += '\n';
                // Past the last line the view becomes empty, which ends the loop; npos + 1 would
                // wrap to 0 and start the text again.
                help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
            }
        }
    }
    return text + kEnd;
}

// Returns a candidate only when one stands out, so a caller never suggests one of several equal
// guesses. Edits are tried first; a beginning of a longer candidate, which may be many edits away,
// is tried only when no candidate is near enough.
std::optional<std::string> Nearest(std::string_view word,
                                   const std::vector<std::string>& candidates) {
    // An empty word would otherwise be within one edit of any candidate of one letter.
    if (word.empty()) {
        return std::nullopt;
    }
    // One edit in four letters, at least one and at most three.
    const std::size_t allowed = std::clamp<std::size_t>(word.size() / 4, 1, 3);
    std::optional<std::string> best;
    // Starting one above the limit lets the single comparison below also reject candidates that
    // are too far. A word of 6 bytes allows 1 edit, one of 8 allows 2, and from 12 on the limit
    // stays at 3.
    std::size_t bestDistance = allowed + 1;
    bool tie = false;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = Distance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            // A closer candidate settles any tie among the farther ones.
            tie = false;
        } else if (distance == bestDistance && best && *best != candidate) {
            // The same spelling listed twice is not a tie; only a different candidate at the same
            // distance is.
            tie = true;
        }
    }
    if (best) {
        // A tie ends the search here without trying beginnings.
        return tie ? std::nullopt : best;
    }
    // One or two characters begin too many words to point to one. Dashes count towards this length
    // when option names are compared.
    if (word.size() < 3) {
        return std::nullopt;
    }
    std::optional<std::string> begun;
    for (const std::string& candidate : candidates) {
        if (BeginsWith(candidate, word)) {
            // Two different candidates with this beginning leave the choice open: "--ver" fits
            // both "--verbose" and "--version" and gives nothing, while "--sep" gives
            // "--separator".
            if (begun && *begun != candidate) {
                return std::nullopt;
            }
            begun = candidate;
        }
    }
    return begun;
}
