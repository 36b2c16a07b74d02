/*
 * Reads the words once from left to right, sorting them into positionals, switches and values, and
 * stops at the first fault with a message and false. A word starting with "--" is looked up whole,
 * one with a single dash letter by letter. Both lookups go through the option table, where a null
 * value marks a switch. A word taken as an option's value is stepped over, so it is not examined
 * as an option itself.
 */
#include "tests/cli/GetoptReading.h"

namespace {

const OptionInfo* FindLong(std::string_view name) {
    for (const OptionInfo& info : AllOptions()) {
        if (name == info.longName) {
            return &info;
        }
    }
    return nullptr;
}

const OptionInfo* FindShort(char name) {
    for (const OptionInfo& info : AllOptions()) {
        if (info.shortName != '\0' && info.shortName == name) {
            return &info;
        }
    }
    return nullptr;
}

// A word longer than two characters may also get a suggestion. It is cut at '=' and brought to two
// dashes, so "-hex=1" is compared as "--hex" with the long spellings.
std::string UnknownOption(const std::string& option) {
    std::string message = "unknown option " + option;
    if (option.size() > 2) {
        std::string name = option.substr(0, option.find('='));
        if (name.rfind("--", 0) != 0) {
            name = "-" + name;
        }
        std::vector<std::string> spellings;
        for (const OptionInfo& info : AllOptions()) {
            spellings.push_back(std::string("--") + info.longName);
        }
        if (const std::optional<std::string> nearest = Nearest(name, spellings)) {
            message += "; did you mean " + *nearest + "?";
        }
    }
    return message;
}

} // namespace

bool ReadAsGetopt(const std::vector<std::string>& args, CommandLine* parsed, std::string* error) {
    *parsed = CommandLine{};
    auto set = [&](const OptionInfo& info, const std::string& value) {
        // emplace keeps an entry already there, so for "-o a -o b" at->second is still "a" and the
        // message can quote both values.
        const auto [at, added] = parsed->values.emplace(info.id, value);
        if (!added) {
            *error = "option " + OptionName(info.id) + " is given twice (\"" + at->second +
                     "\" and \"" + value + "\"); give it once";
        }
        return added;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            parsed->positional.insert(parsed->positional.end(),
                                      args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                      args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            parsed->positional.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // In "--out-dir=a=b" the first '=' is at 9, so the name is the 7 characters from 2 and
            // the value is "a=b".
            const std::string name =
                arg.substr(2, equals == std::string::npos ? equals : equals - 2);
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
            // An '=' settles the value even when nothing follows it: "--separator=" yields an
            // empty value and leaves the next word alone.
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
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
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionInfo* info = FindShort(arg[at]);
            if (info == nullptr) {
                // Past the first letter, the whole word is reported only if it resembles a long
                // option; otherwise the message names just the letter that failed.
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
            // The value used up the rest of this word or the whole next one, so no letters are
            // left to read.
            break;
        }
    }
    return true;
}
