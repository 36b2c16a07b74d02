// The command line's options, each defined once: the parser reads them from
// this table, --help is made from it, and the tests hold the man page and the
// shell completion to it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class Option {
    kFrom,
    kTo,
    kToTraditional,
    kToSimplified,
    kOutput,
    kOutDir,
    kRecursive,
    kJobs,
    kStrict,
    kHex,
    kPage,
    kConf,
    kPinyin,
    kSeparator,
    kAnnotate,
    kHeteronyms,
    kSandhi,
    kNames,
    kNameColumn,
    kVerbose,
    kQuiet,
    kHelp,
    kVersion,
};

struct OptionInfo {
    Option id;
    char shortName;       // '\0' when it has none
    const char* longName; // without its "--"
    const char* value;    // the value's name in --help; null for a switch
    const char* help;     // its lines in --help, split by '\n'
    int group;            // the part of --help that lists it
};

std::span<const OptionInfo> AllOptions();

struct CommandLine {
    // The words that are not options, in order: the command, the operation,
    // the inputs.
    std::vector<std::string> positional;
    std::map<Option, std::string> values; // each option with a value, given once
    std::set<Option> switches;

    bool Has(Option option) const { return values.count(option) != 0 || switches.count(option) != 0; }
    std::optional<std::string> Value(Option option) const;
};

// Options may stand anywhere; "--" ends them; "-" alone is an argument. A
// value follows its option as the next word, after "=" (--out-dir=x) or
// joined to a short name (-j4); switches may be grouped (-vq). False, with a
// one-line *error, for an unknown option (naming the nearest when one is
// close), a missing value, a value given to a switch, or an option with a
// value given twice.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* parsed,
                      std::string* error);

// "-o/--output" as the messages name an option.
std::string OptionName(Option option);

// What --help prints.
std::string HelpText();

// The candidate a mistyped word most likely meant: the one nearest to it by
// edit distance (letters' case aside), when that is near enough for its
// length, or the one it begins when it begins no other. Nothing when none is
// close or two are equally close.
std::optional<std::string> Nearest(std::string_view word, const std::vector<std::string>& candidates);
