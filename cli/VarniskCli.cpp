#include "cli/VarniskCli.h"

#include "cli/FolderCommand.h"
#include "cli/ProgressLine.h"
#include "detect/Detection.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/TextForms.h"
#include "frontend/ConfigFolder.h"
#include "frontend/Conversion.h"
#include "frontend/FolderConversion.h"
#include "frontend/ResultRendering.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <iconv.h>
#include <unistd.h>

namespace {

// The start of the reason given when -f auto cannot decide.
constexpr const char* kCannotTell = "cannot tell the encoding";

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
    "standard input's to standard output.\n"
    "\n"
    "Options (before or after the arguments):\n"
    "  -f, --from FROM     the encoding of the input; \"auto\" decides it from the\n"
    "                      first 64 KiB of each input (-v says what it decided)\n"
    "  -t, --to TO         the encoding of the result\n"
    "      --to-traditional  with -f and -t: rewrite the text in traditional\n"
    "                      characters of the Taiwan standard, phrase by phrase\n"
    "      --to-simplified   with -f and -t: rewrite it in simplified characters\n"
    "  -o, --output FILE   write the result to FILE, \"-\" for standard output\n"
    "      --out-dir DIR   write each result into DIR, as its input's name + \".txt\"\n"
    "  -r, --recursive DIR convert every file of the folder tree DIR into a mirror\n"
    "                      of it under --out-dir (links and special files are\n"
    "                      skipped); a line for each failure, a summary at the end\n"
    "  -j, --jobs N        with -r, convert N files at once (default: the number\n"
    "                      of processors, at most 64)\n"
    "      --strict        fail on malformed input or characters the target\n"
    "                      cannot hold, instead of writing substitutes\n"
    "      --hex           print the result as a hex dump, 20 bytes a line\n"
    "      --page          also write the page result.htm into the current folder\n"
    "      --conf DIR      read the conversion tables from DIR (default:\n"
    "                      $VARNISK_CONF, ./conf/Morvane/, then the tables\n"
    "                      installed with varnisk)\n"
    "\n"
    "For the text forms, gb2pinyin and gb2components:\n"
    "      --pinyin STYLE  numbers: zhong1guo2 (the default; the neutral tone is\n"
    "                      5: hai2zi5); marks: zhōngguó, the tone on its vowel,\n"
    "                      ü as such, neutral tones bare; plain: zhongguo;\n"
    "                      first: zg, each syllable's first letter; zhuyin:\n"
    "                      ㄓㄨㄥㄍㄨㄛˊ, tone 1 bare, the neutral dot first\n"
    "                      (gb2pinyin only, as the four below)\n"
    "      --heteronyms    every reading of a character that no word covers,\n"
    "                      the usual one first: 行 xing2|hang2|heng2\n"
    "      --sandhi        yi1 and bu4 take the tone the next syllable asks:\n"
    "                      一个 yi2ge4, 一天 yi4tian1, 不是 bu2shi4\n"
    "      --names         each line is a personal name: its first character,\n"
    "                      or two for a double surname, read as a surname\n"
    "                      (单 shan4, 尉迟 yu4chi2), the rest as usual\n"
    "      --name-column N  as --names, the name being the Nth field of each\n"
    "                      line of a TSV or CSV text (the first TAB or comma\n"
    "                      decides which; quoted commas separate nothing)\n"
    "      --separator TEXT  written between two readings in a row, never next\n"
    "                      to text without one: \"中国，人\" with \" \" gives\n"
    "                      \"zhong1 guo2，ren2\"\n"
    "      --annotate      keep each character and follow it by its reading in\n"
    "                      brackets: 银(yin2)行(hang2), 银(钅艮); characters\n"
    "                      without one stand alone. The pinyin style applies in\n"
    "                      the brackets, the separator between annotated\n"
    "                      characters: 银(yín) 行(háng); with --page, the page\n"
    "                      shows each reading above its character (ruby)\n"
    "  -t, --to UTF-8      write the result in UTF-8 rather than GBK (GBK\n"
    "                      writes tone marks and ü with their GBK codes)\n"
    "\n"
    "Malformed input and characters the target cannot hold become substitutes;\n"
    "each conversion that made any says how many on standard error.\n"
    "  -v, --verbose       say what was written\n"
    "  -q, --quiet         say nothing but errors\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "\n"
    "Exit status: 0 converted, 1 a conversion or a write failed, 2 bad usage or\n"
    "an input that cannot be read.\n";

struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> output;
    std::string outDir;
    std::string confFolder;
    std::string tree;                 // -r DIR
    std::optional<std::string> jobs;  // -j N
    bool strict = false;
    bool hex = false;
    bool page = false;
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // The text forms' options; each is checked against the operation.
    std::optional<std::string> pinyin;
    std::optional<std::string> separator;
    std::optional<std::string> to;
    bool annotate = false;
    bool heteronyms = false;
    bool sandhi = false;
    bool names = false;
    std::optional<std::string> nameColumn;
    std::optional<std::string> from;
    bool toTraditional = false;
    bool toSimplified = false;
};

// Options may stand anywhere; "--" ends them; "-" alone is an input.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const std::size_t equals = arg.find('=');
            arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        auto takeValue = [&](std::string& into) {
            if (inlineValue) {
                into = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = "option " + name + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-o" || name == "--output") {
            std::string value;
            ok = takeValue(value);
            parsed.output = value;
        } else if (name == "--out-dir") {
            ok = takeValue(parsed.outDir);
        } else if (name == "-r" || name == "--recursive") {
            ok = takeValue(parsed.tree);
        } else if (name == "-j" || name == "--jobs") {
            std::string value;
            ok = takeValue(value);
            parsed.jobs = value;
        } else if (name.size() > 2 && name.rfind("-j", 0) == 0 &&
                   std::isdigit(static_cast<unsigned char>(name[2])) != 0) {
            parsed.jobs = name.substr(2); // -j4, as make takes it
        } else if (name == "--conf") {
            ok = takeValue(parsed.confFolder);
        } else if (name == "--pinyin" || name == "--separator" || name == "-t" ||
                   name == "--to") {
            std::string value;
            ok = takeValue(value);
            (name == "--pinyin" ? parsed.pinyin : name == "--separator" ? parsed.separator
                                                                         : parsed.to) = value;
        } else if (name == "--name-column") {
            std::string value;
            ok = takeValue(value);
            parsed.nameColumn = value;
        } else if (name == "-f" || name == "--from") {
            std::string value;
            ok = takeValue(value);
            parsed.from = value;
        } else if (inlineValue) {
            *error = "option " + name + " takes no value";
            ok = false;
        } else if (name == "--strict") {
            parsed.strict = true;
        } else if (name == "--annotate") {
            parsed.annotate = true;
        } else if (name == "--heteronyms" || name == "--sandhi" || name == "--names") {
            (name == "--heteronyms" ? parsed.heteronyms
                                    : name == "--sandhi" ? parsed.sandhi : parsed.names) = true;
        } else if (name == "--to-traditional") {
            parsed.toTraditional = true;
        } else if (name == "--to-simplified") {
            parsed.toSimplified = true;
        } else if (name == "--hex") {
            parsed.hex = true;
        } else if (name == "--page") {
            parsed.page = true;
        } else if (name == "-v" || name == "--verbose") {
            parsed.verbose = true;
        } else if (name == "-q" || name == "--quiet") {
            parsed.quiet = true;
        } else if (name == "-h" || name == "--help") {
            parsed.help = true;
        } else if (name == "--version") {
            parsed.version = true;
        } else {
            *error = "unknown option " + arg;
            ok = false;
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    return parsed;
}

// The name a diagnostic gives a file: standard input and output by name.
std::string Shown(const std::string& path, bool output) {
    if (path == kStandardStream) {
        return output ? "standard output" : "standard input";
    }
    return path;
}

// Formats the result as the hex view does, a line of 20 bytes at a time.
class CHexDump final : public CByteSink {
public:
    explicit CHexDump(std::ostream& out) : m_out(out) {}

    bool Write(const unsigned char* data, std::size_t length) override {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        text.reserve(length * 3 + length / 10 + 1);
        for (std::size_t i = 0; i < length; ++i) {
            text += kDigits[data[i] >> 4];
            text += kDigits[data[i] & 0x0F];
            text += ' ';
            if (++m_count % 20 == 0) {
                text += '\n';
            }
        }
        m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(m_out);
    }

    void End() {
        if (m_count % 20 != 0) {
            m_out << '\n';
        }
    }

private:
    std::ostream& m_out;
    std::uint64_t m_count = 0;
};

std::string Mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// The target as a user calls it, for the fault line.
std::string TargetName(const OperationInfo& operation) {
    const std::string text = operation.text;
    const std::size_t arrow = text.find("-->");
    return arrow == std::string::npos ? text : text.substr(arrow + 3);
}

bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
    const std::size_t length = std::strlen(b);
    if (a.size() != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The separator as the GBK text the text forms write: the command line gives
// it in UTF-8. False when it is not UTF-8 or GBK cannot hold it.
bool SeparatorInGbk(const std::string& utf8, std::string* gbk) {
    gbk->clear();
    if (utf8.empty()) {
        return true;
    }
    iconv_t convert = iconv_open("GBK", "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string input = utf8;
    std::string output(4 * utf8.size() + 4, '\0');
    char* in = input.data();
    char* out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t done = iconv(convert, &in, &inLeft, &out, &outLeft);
    iconv_close(convert);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    gbk->assign(output.data(), output.size() - outLeft);
    return true;
}

// The text forms' options from the command line, checked against the
// operation: they apply to gb2pinyin and gb2components alone, the tone
// style to gb2pinyin alone.
bool ReadingOptionsOf(const Arguments& arguments, const OperationInfo& operation,
                       ReadingOptions* options, std::string* error) {
    const bool textForm = WritesReadings(operation);
    const std::string name = std::string(operation.text) + " (" + operation.alias + ")";
    if (arguments.to) {
        if (!textForm) {
            *error = "-t is not available for " + name + "; it serves gb2pinyin and gb2components";
            return false;
        }
        if (SameIgnoringAsciiCase(*arguments.to, "UTF-8") ||
            SameIgnoringAsciiCase(*arguments.to, "UTF8")) {
            options->utf8 = true;
        } else if (!SameIgnoringAsciiCase(*arguments.to, "GBK")) {
            *error = "-t " + *arguments.to + ": the text forms are written in GBK or UTF-8";
            return false;
        }
    }
    if (arguments.pinyin) {
        if (operation.target != Encoding::kPinyin) {
            *error = "--pinyin applies to gb2pinyin only";
            return false;
        }
        const std::string& style = *arguments.pinyin;
        if (style == "numbers") {
            options->style.tones = ToneStyle::kNumbers;
        } else if (style == "marks") {
            options->style.tones = ToneStyle::kMarks;
        } else if (style == "plain") {
            options->style.tones = ToneStyle::kPlain;
        } else if (style == "first") {
            options->style.tones = ToneStyle::kFirstLetters;
        } else if (style == "zhuyin") {
            options->style.tones = ToneStyle::kZhuyin;
        } else {
            *error = "--pinyin " + style +
                     ": the styles are numbers, marks, plain, first and zhuyin";
            return false;
        }
    }
    if ((arguments.heteronyms || arguments.sandhi || arguments.names || arguments.nameColumn) &&
        operation.target != Encoding::kPinyin) {
        *error = "--heteronyms, --sandhi, --names and --name-column apply to gb2pinyin only";
        return false;
    }
    options->style.heteronyms = arguments.heteronyms;
    options->style.sandhi = arguments.sandhi;
    options->style.names = arguments.names || arguments.nameColumn;
    if (arguments.nameColumn) {
        const std::string& column = *arguments.nameColumn;
        if (column.empty() || column.size() > 4 ||
            column.find_first_not_of("0123456789") != std::string::npos || std::stoi(column) < 1) {
            *error = "--name-column " + column + ": give a field number from 1";
            return false;
        }
        options->style.nameField = static_cast<unsigned>(std::stoi(column));
    }
    if ((arguments.separator || arguments.annotate) && !textForm) {
        *error = std::string(arguments.annotate ? "--annotate" : "--separator") +
                 " applies to gb2pinyin and gb2components only";
        return false;
    }
    if (arguments.separator && !SeparatorInGbk(*arguments.separator, &options->style.separator)) {
        *error = "--separator: the text must be UTF-8 that GBK can hold";
        return false;
    }
    options->style.annotate = arguments.annotate;
    return true;
}

struct Job {
    std::string input;
    std::string output;
};

// How each input is converted: the stages, or how to choose them from the
// text's first bytes, and how the target is named and shown.
struct Plan {
    std::function<std::vector<StreamStage>(std::string* error)> stages;
    // For -f auto: the stages for a text, from its first bytes.
    std::function<std::vector<StreamStage>(const unsigned char* head, std::size_t length,
                                           bool wholeText, const std::string& input,
                                           std::string* error)>
        fromHead;
    std::string targetName;  // in the fault line
    EncodingCode pageTarget; // how --page shows the result
    // Where fromHead says what it decided: standard error, through a lock of
    // the folder mode's when conversions run on several threads.
    std::shared_ptr<std::function<void(const std::string&)>> tell;
};

class CConvertCommand {
public:
    CConvertCommand(const Arguments& arguments, const Plan& plan,
                    const CliEnvironment& environment, std::ostream& out, std::ostream& err)
        : m_arguments(arguments), m_plan(plan), m_environment(environment), m_out(out),
          m_err(err) {}

    int Run(const std::vector<Job>& jobs) {
        int status = ExitStatus::kSuccess;
        for (const Job& job : jobs) {
            status = std::max(status, Convert(job));
        }
        return status;
    }

private:
    int Fail(int status, const std::string& file, const std::string& reason) {
        m_err << "varnisk: " << (file.empty() ? "" : file + ": ") << reason << '\n';
        return status;
    }

    int Convert(const Job& job) {
        std::string error;
        ConversionRequest request;
        if (m_plan.fromHead) {
            request.planFromHead = [this, &job](const unsigned char* head, std::size_t length,
                                                bool wholeText, std::string* reason) {
                return m_plan.fromHead(head, length, wholeText, job.input, reason);
            };
        } else {
            request.stages = m_plan.stages(&error);
            if (request.stages.empty()) {
                return Fail(ExitStatus::kFailed, "", error);
            }
        }
        request.input = job.input;
        request.strict = m_arguments.strict;
        // A hex dump of what goes to standard output takes the bytes' place.
        const bool hexOnly = m_arguments.hex && job.output == kStandardStream;
        request.output = hexOnly ? std::string() : job.output;
        CHexDump hex(m_out);
        if (m_arguments.hex) {
            request.observers.push_back(&hex);
        }
        // Annotated readings show above their characters on the page.
        CResultPageWriter page(m_plan.pageTarget, m_arguments.annotate);
        if (m_arguments.page) {
            std::error_code cwdError;
            const std::filesystem::path pagePath =
                std::filesystem::current_path(cwdError) / "result.htm";
            std::vector<FileIdentity> untouchable;
            if (job.input != kStandardStream) {
                untouchable = FilesOfJob(job);
            }
            if (!page.Open(pagePath, untouchable, &error)) {
                return Fail(ExitStatus::kFailed, "result.htm", error);
            }
            request.observers.push_back(&page);
        }
        // "varnisk: in.txt: 45% (120 MiB of 266 MiB)"
        CProgressLine progress(m_err, m_environment.stderrIsTerminal && !m_arguments.quiet);
        const std::string progressName = "varnisk: " + Shown(job.input, false) + ": ";
        request.progress = [&progress, &progressName](std::uint64_t done,
                                                      std::optional<std::uint64_t> total) {
            if (!progress.Due()) {
                return;
            }
            if (total && *total > 0) {
                progress.Draw(progressName + std::to_string(done * 100 / *total) + "% (" +
                              Mebibytes(done) + " of " + Mebibytes(*total) + ")");
            } else {
                progress.Draw(progressName + Mebibytes(done));
            }
        };

        const ConversionReport report = RunConversion(request);
        if (m_arguments.hex) {
            hex.End();
        }
        const std::string faults = DescribeFaults(report.faults, m_plan.targetName);
        const std::string order = DescribeMarkOrder(report.faults);
        if (!order.empty() && !m_arguments.quiet) {
            m_err << "varnisk: " << Shown(job.input, false) << ": " << order << '\n';
        }
        switch (report.outcome) {
        case ConversionReport::Outcome::kConverted:
            break;
        case ConversionReport::Outcome::kInputUnreadable:
            return Fail(ExitStatus::kBadUsage, Shown(job.input, false), report.reason);
        case ConversionReport::Outcome::kNotPlanned:
            // An encoding that cannot be told is a question for the user,
            // like a file that cannot be read.
            return Fail(report.reason.rfind(kCannotTell, 0) == 0 ? ExitStatus::kBadUsage
                                                                 : ExitStatus::kFailed,
                        Shown(job.input, false), report.reason);
        case ConversionReport::Outcome::kRefused: {
            const std::string counted = CountFaults(report.faults, m_plan.targetName);
            return Fail(ExitStatus::kFailed, Shown(job.input, false),
                        (counted.empty() ? std::string("the text has faults") : counted) +
                            "; --strict: nothing written");
        }
        default: {
            const bool output = report.failedFile == job.output;
            return Fail(ExitStatus::kFailed, Shown(report.failedFile, output), report.reason);
        }
        }
        if (m_arguments.page) {
            if (!page.Finish(&error)) {
                return Fail(ExitStatus::kFailed, "result.htm", error);
            }
        }
        if (!faults.empty() && !m_arguments.quiet) {
            m_err << "varnisk: " << Shown(job.input, false) << ": " << faults << '\n';
        }
        if (m_arguments.verbose && !m_arguments.quiet) {
            m_err << "varnisk: " << Shown(job.input, false) << " -> "
                  << (hexOnly ? std::string("hex dump") : Shown(job.output, true)) << " ("
                  << report.bytesOut << " bytes)\n";
        }
        return ExitStatus::kSuccess;
    }

    static std::vector<FileIdentity> FilesOfJob(const Job& job) {
        std::vector<FileIdentity> files;
        for (const std::string& path : {job.input, job.output}) {
            std::error_code error;
            const auto status = std::filesystem::status(path, error);
            if (!error && std::filesystem::exists(status)) {
                CInputFile probe;
                std::string ignored;
                if (std::filesystem::is_regular_file(status) && probe.Open(path, &ignored)) {
                    files.push_back(probe.Identity());
                }
            }
        }
        return files;
    }

    const Arguments& m_arguments;
    const Plan& m_plan;
    const CliEnvironment& m_environment;
    std::ostream& m_out;
    std::ostream& m_err;
};

// How a result in an encoding is shown by --page; nothing for the encodings
// the page cannot show.
std::optional<EncodingCode> PageTargetOf(const EncodingInfo& encoding) {
    const std::string name = encoding.name;
    if (name == "GBK") {
        return Encoding::kGbk;
    }
    if (name == "GB18030") {
        return Encoding::kGb18030;
    }
    if (name == "BIG5") {
        return Encoding::kBig5;
    }
    if (name == "HZ-GB-2312") {
        return Encoding::kHz;
    }
    if (name == "UTF-8") {
        return Encoding::kUtf8;
    }
    if (name == "UTF-7") {
        return Encoding::kUtf7;
    }
    // The page reads UNICODE results as little-endian units.
    if (name == "UTF-16LE" || name == "UTF-16") {
        return Encoding::kUnicode;
    }
    return std::nullopt;
}

// The stages from one encoding to another, with a text form between them
// when one is asked for.
std::vector<StreamStage> PlanPair(const EncodingInfo& from, const EncodingInfo& to,
                                  std::optional<TextForm> form, std::string* error) {
    return form ? PlanConversion(from, to, *form, error) : PlanConversion(from, to, error);
}

// -f FROM -t TO: the plan of an encoding pair, or a usage error.
std::optional<Plan> PairPlan(const Arguments& arguments, std::ostream& err) {
    auto usage = [&err](const std::string& reason) -> std::optional<Plan> {
        err << "varnisk: " << reason << '\n';
        return std::nullopt;
    };
    if (!arguments.to) {
        return usage("-f needs -t: the encoding of the result");
    }
    if (arguments.pinyin || arguments.separator || arguments.annotate || arguments.heteronyms ||
        arguments.sandhi || arguments.names || arguments.nameColumn) {
        return usage("--pinyin, --separator, --annotate and the reading options go with "
                     "gb2pinyin and gb2components");
    }
    if (arguments.toTraditional && arguments.toSimplified) {
        return usage("--to-traditional and --to-simplified exclude each other");
    }
    const bool detect = SameIgnoringAsciiCase(*arguments.from, "auto");
    const EncodingInfo* from = detect ? nullptr : FindEncoding(*arguments.from);
    const EncodingInfo* to = FindEncoding(*arguments.to);
    for (const auto& [name, found] :
         {std::pair{*arguments.from, from != nullptr || detect}, std::pair{*arguments.to, to != nullptr}}) {
        if (!found) {
            return usage("unknown encoding \"" + name + "\"; 'varnisk list' shows them");
        }
    }
    std::optional<TextForm> form;
    if (arguments.toTraditional || arguments.toSimplified) {
        form = arguments.toTraditional ? TextForm::kTraditional : TextForm::kSimplified;
    }
    Plan plan;
    plan.targetName = to->name;
    const std::optional<EncodingCode> page = PageTargetOf(*to);
    if (arguments.page && !page) {
        return usage(std::string("--page cannot show a result in ") + to->name);
    }
    plan.pageTarget = page.value_or(Encoding::kUtf8);
    if (!detect) {
        plan.stages = [from, to, form](std::string* error) {
            return PlanPair(*from, *to, form, error);
        };
        return plan;
    }
    const bool verbose = arguments.verbose && !arguments.quiet;
    plan.tell = std::make_shared<std::function<void(const std::string&)>>(
        [&err](const std::string& line) { err << line; });
    plan.fromHead = [to, form, verbose, tell = plan.tell](
                        const unsigned char* head, std::size_t length, bool wholeText,
                        const std::string& input, std::string* error) -> std::vector<StreamStage> {
        const Detection detection = DetectEncoding(head, length, wholeText);
        const EncodingInfo* decided =
            detection.Decided() ? FindEncoding(detection.encoding) : nullptr;
        if (decided == nullptr) {
            std::string candidates;
            for (const EncodingGuess& guess : detection.candidates) {
                candidates += (candidates.empty() ? "" : ", ") + guess.encoding;
            }
            *error = std::string(kCannotTell) +
                     (candidates.empty() ? "" : " (it could be " + candidates + ")") +
                     "; name it with -f";
            return {};
        }
        if (verbose) {
            char confidence[16];
            std::snprintf(confidence, sizeof confidence, "%.2f", detection.confidence);
            (*tell)("varnisk: " + Shown(input, false) + ": read as " + decided->name + " (" +
                    detection.method + ", confidence " + confidence + ")\n");
        }
        return PlanPair(*decided, *to, form, error);
    };
    return plan;
}

// OPERATION: the plan of a named operation, or a usage error.
std::optional<Plan> OperationPlan(const Arguments& arguments, const OperationInfo& operation,
                                  std::ostream& err) {
    if (arguments.toTraditional || arguments.toSimplified) {
        err << "varnisk: --to-traditional and --to-simplified go with -f FROM -t TO\n";
        return std::nullopt;
    }
    ReadingOptions options;
    std::string optionError;
    if (!ReadingOptionsOf(arguments, operation, &options, &optionError)) {
        err << "varnisk: " << optionError << '\n';
        return std::nullopt;
    }
    Plan plan;
    plan.targetName = TargetName(operation);
    plan.pageTarget = options.utf8 ? Encoding::kUtf8 : operation.target;
    plan.stages = [&operation, options](std::string* error) {
        return PlanReadings(operation, options, error);
    };
    return plan;
}

// Points the engine at the tables: --conf, VARNISK_CONF, then the usual places.
bool FindTables(const Arguments& arguments, const CliEnvironment& environment,
                std::ostream& err) {
    std::string confError;
    std::error_code cwdError;
    const std::optional<std::string> conf =
        FindConfigFolder({arguments.confFolder, environment.conf,
                          std::filesystem::current_path(cwdError), ExecutableFolder()},
                         &confError);
    if (!conf) {
        err << "varnisk: " << confError << '\n';
        return false;
    }
    CMorvane::SetConfigFolder(conf->c_str());
    return true;
}

// "4" to 4; nothing for anything but a whole number from 1 to kMostJobs.
std::optional<unsigned> JobsOf(const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    const unsigned jobs = static_cast<unsigned>(std::stoul(text));
    if (jobs < 1 || jobs > kMostJobs) {
        return std::nullopt;
    }
    return jobs;
}

// convert OPERATION|-f FROM -t TO -r DIR --out-dir OUT [-j N]
int ConvertTree(const Arguments& arguments, const Plan& plan, std::size_t commandWords,
                const CliEnvironment& environment, std::ostream& err) {
    const char* problem = nullptr;
    if (arguments.tree.empty()) {
        problem = "-j applies to -r DIR, a folder converted several files at once";
    } else if (arguments.positional.size() > commandWords) {
        problem = "-r DIR takes no INPUT beside it";
    } else if (arguments.outDir.empty()) {
        problem = "-r DIR needs --out-dir OUT, the folder its mirror goes to";
    } else if (arguments.output || arguments.hex || arguments.page) {
        problem = "-o, --hex and --page do not apply to -r DIR";
    }
    std::optional<unsigned> jobs = std::min(AvailableProcessors(), kMostJobs);
    if (problem == nullptr && arguments.jobs) {
        jobs = JobsOf(*arguments.jobs);
        if (!jobs) {
            err << "varnisk: -j " << *arguments.jobs << ": give a number from 1 to " << kMostJobs
                << '\n';
            return ExitStatus::kBadUsage;
        }
    }
    if (problem != nullptr) {
        err << "varnisk: " << problem << '\n';
        return ExitStatus::kBadUsage;
    }
    if (!FindTables(arguments, environment, err)) {
        return ExitStatus::kBadUsage;
    }
    FolderCommand command;
    command.input = arguments.tree;
    command.output = arguments.outDir;
    command.jobs = *jobs;
    command.strict = arguments.strict;
    command.verbose = arguments.verbose;
    command.quiet = arguments.quiet;
    command.progress = environment.stderrIsTerminal;
    command.target = plan.targetName;
    int status = ExitStatus::kFailed;
    if (plan.fromHead) {
        // Each file is read as what its first bytes say; what was decided is
        // told under the lock of the lines of the run.
        std::mutex lock;
        command.lock = &lock;
        *plan.tell = [&err, &lock](const std::string& line) {
            const std::lock_guard<std::mutex> hold(lock);
            err << line;
        };
        command.prepare = [&plan](const FolderFile& file, ConversionRequest& request) {
            request.planFromHead = [&plan, input = file.input](const unsigned char* head,
                                                               std::size_t length, bool wholeText,
                                                               std::string* reason) {
                return plan.fromHead(head, length, wholeText, input, reason);
            };
        };
        status = RunFolderCommand(command, {}, err);
        *plan.tell = [&err](const std::string& line) { err << line; };
    } else {
        std::string error;
        const std::vector<StreamStage> stages = plan.stages(&error);
        if (stages.empty()) {
            err << "varnisk: " << error << '\n';
        } else {
            status = RunFolderCommand(command, stages, err);
        }
    }
    CMorvane::DestroyInstance();
    return status;
}

int Convert(const Arguments& arguments, const CliEnvironment& environment, std::ostream& out,
            std::ostream& err) {
    const bool pair = arguments.from.has_value();
    std::optional<Plan> plan;
    if (pair) {
        plan = PairPlan(arguments, err);
    } else {
        if (arguments.positional.size() < 2) {
            err << "varnisk: expected 'convert OPERATION [INPUT...]' or 'convert -f FROM -t TO "
                   "[INPUT...]'\n"
                << kUsage;
            return ExitStatus::kBadUsage;
        }
        const std::string& name = arguments.positional[1];
        const OperationInfo* operation = FindOperation(name);
        if (operation == nullptr) {
            err << "varnisk: unknown operation \"" << name << "\"; the operations are:\n";
            for (const OperationInfo& known : AllOperations()) {
                err << "  " << known.text << "  (" << known.alias << ")\n";
            }
            return ExitStatus::kBadUsage;
        }
        plan = OperationPlan(arguments, *operation, err);
    }
    if (!plan) {
        return ExitStatus::kBadUsage;
    }
    if (!arguments.tree.empty() || arguments.jobs) {
        return ConvertTree(arguments, *plan, pair ? 1 : 2, environment, err);
    }

    std::vector<std::string> inputs(arguments.positional.begin() + (pair ? 1 : 2),
                                    arguments.positional.end());
    if (inputs.empty()) {
        inputs.push_back(kStandardStream);
    }
    if (arguments.output && !arguments.outDir.empty()) {
        err << "varnisk: -o and --out-dir exclude each other\n" << kUsage;
        return ExitStatus::kBadUsage;
    }
    if (arguments.output && *arguments.output != kStandardStream && inputs.size() > 1) {
        err << "varnisk: -o FILE takes one input; use --out-dir for several\n";
        return ExitStatus::kBadUsage;
    }
    std::vector<Job> jobs;
    for (const std::string& input : inputs) {
        Job job{input, ""};
        if (arguments.output) {
            job.output = *arguments.output;
        } else if (!arguments.outDir.empty()) {
            if (input == kStandardStream) {
                err << "varnisk: --out-dir needs named inputs, not standard input\n";
                return ExitStatus::kBadUsage;
            }
            job.output = (std::filesystem::path(arguments.outDir) /
                          (std::filesystem::path(input).filename().string() + ".txt"))
                             .string();
        } else {
            job.output = input == kStandardStream ? kStandardStream : input + ".txt";
        }
        jobs.push_back(job);
    }

    if (!FindTables(arguments, environment, err)) {
        return ExitStatus::kBadUsage;
    }
    const int status = CConvertCommand(arguments, *plan, environment, out, err).Run(jobs);
    CMorvane::DestroyInstance();
    return status;
}

// The operations, then the encodings with their aliases: tab-separated
// lines under two headings, for people and for completion scripts alike.
void List(std::ostream& out) {
    out << "Operations (varnisk convert OPERATION), with their aliases:\n";
    for (const OperationInfo& operation : AllOperations()) {
        out << operation.text << '\t' << operation.alias << '\n';
    }
    out << "\nEncodings (varnisk convert -f FROM -t TO), with their aliases:\n";
    for (const EncodingInfo& encoding : AllEncodings()) {
        out << encoding.name << '\t';
        for (std::size_t i = 0; i < encoding.aliases.size(); ++i) {
            out << (i == 0 ? "" : " ") << encoding.aliases[i];
        }
        out << '\t' << encoding.description << '\n';
    }
}

} // namespace

int RunVarnisk(const std::vector<std::string>& args, const CliEnvironment& environment,
               std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<Arguments> arguments = ParseArguments(args, &error);
    if (!arguments) {
        err << "varnisk: " << error << "\n" << kUsage;
        return ExitStatus::kBadUsage;
    }
    if (arguments->help) {
        out << kUsage;
        return ExitStatus::kSuccess;
    }
    if (arguments->version) {
        out << "varnisk " VARNISK_VERSION "\n";
        return ExitStatus::kSuccess;
    }
    const std::vector<std::string>& positional = arguments->positional;
    if (positional.size() == 1 && positional[0] == "list") {
        List(out);
        return ExitStatus::kSuccess;
    }
    if (!positional.empty() && positional[0] == "convert" &&
        (positional.size() >= 2 || arguments->from)) {
        return Convert(*arguments, environment, out, err);
    }
    err << "varnisk: expected 'convert OPERATION [INPUT...]' or 'list'\n" << kUsage;
    return ExitStatus::kBadUsage;
}
