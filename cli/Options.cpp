/*
 * Turns the arguments into a CommandLine and writes the help, both from the one table kOptions.
 * The parser looks each option up there, stores values and switches by the option's id, and leaves
 * other words as positional arguments for its caller to judge. An option the table lacks goes to
 * UnknownOption, which compares it with the long names through Nearest and may add a suggestion.
 * Nearest itself takes any list of candidates, trying small edits first and then beginnings.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cctype>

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

// The match is exact, with case, and abbreviations are not accepted: "--verb" is an unknown
// option, though UnknownOption then suggests "--verbose".
const OptionInfo* FindLong(std::string_view name) {
    for (const OptionInfo& info : kOptions) {
        if (name == info.longName) {
            return &info;
        }
    }
    return nullptr;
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

// Reads the words from left to right and stops at the first error, with its text in *error. The
// result is reset at the start, and after a false return it holds only what was read before the
// error, so it should not be used.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* parsed,
                      std::string* error) {
    *parsed = CommandLine{};
    // Values are keyed by id, so -f and --from count as the same option. emplace keeps the first
    // value, which lets the message quote both, and a repeat is refused even when the two are
    // equal. Switches do not pass through here and may be repeated.
    auto set = [&](const OptionInfo& info, const std::string& value) {
        const auto [at, added] = parsed->values.emplace(info.id, value);
        if (!added) {
            *error = "option " + OptionName(info.id) + " is given twice (\"" + at->second +
                     "\" and \"" + value + "\"); give it once";
        }
        return added;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything after "--" is positional, even with a leading dash; the "--" itself is
        // dropped. A "--" that an option has just taken as its value does not reach this test.
        if (arg == "--") {
            parsed->positional.insert(parsed->positional.end(),
                                      args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            break;
        }
        // A lone "-" is kept as an argument, since it names standard input, and so is an empty
        // word. This test must come before arg[1] is read.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed->positional.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            // The first '=' divides name and value, so a value may hold others: in "--out-dir=a=b"
            // it is at 9, the name is the 7 characters from 2, and the value is "a=b". Without
            // one, npos as the length takes the rest of the word.
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
            const OptionInfo* info = FindLong(name);
            if (info == nullptr) {
                *error = UnknownOption(arg);
                return false;
            }
            if (info->value == nullptr) {
                if (equals != std::string::npos) {
                    *error = "option --" + name + " takes no value";
                    return false;
                }
                parsed->switches.insert(info->id);
                continue;
            }
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, so "-" or a word with a leading
                // dash can be a value. Advancing i keeps the loop from reading it again as an
                // argument.
                value = args[++i];
            } else {
                *error = "option --" + name + " needs a value";
                return false;
            }
            if (!set(*info, value)) {
                return false;
            }
            continue;
        }
        // Short options: switches may be grouped; one that takes a value
        // takes the rest of the word, or the next word.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionInfo* info = FindShort(arg[at]);
            // An unknown first letter reports the whole word. Further on, the whole word is
            // reported only if it brings a suggestion, as "-verbose" does; "-vx" brings none and
            // is reported as "-x".
            if (info == nullptr) {
                // "-verbose" is more likely --verbose mistyped than -v -e...
                const std::string whole = UnknownOption(arg);
                *error = at == 1 || whole.find("; did you mean") != std::string::npos
                             ? whole
                             : UnknownOption(std::string{'-', arg[at]});
                return false;
            }
            if (info->value == nullptr) {
                parsed->switches.insert(info->id);
                continue;
            }
            std::string value;
            // In "-vj8", v is a switch and j takes "8". An '=' has no special meaning after a
            // short option and would become part of the value.
            if (at + 1 < arg.size()) {
                value = arg.substr(at + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                *error = std::string("option -") + arg[at] + " needs a value";
                return false;
            }
            if (!set(*info, value)) {
                return false;
            }
            // The rest of the word, if any, was the value, so no more letters are read from it.
            break;
        }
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
