#include "cli/VarniskCli.h"

#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "frontend/ConfigFolder.h"
#include "frontend/Conversion.h"
#include "frontend/ResultRendering.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: varnisk convert OPERATION [INPUT...] [options]\n"
    "       varnisk list\n"
    "       varnisk --help | --version\n"
    "\n"
    "Converts each INPUT by OPERATION, an operation as 'varnisk list' shows it or\n"
    "its alias. An INPUT of \"-\", or none, is standard input. Each result goes\n"
    "to INPUT with \".txt\" appended; standard input's to standard output.\n"
    "\n"
    "Options (before or after the arguments):\n"
    "  -o, --output FILE   write the result to FILE, \"-\" for standard output\n"
    "      --out-dir DIR   write each result into DIR, as its input's name + \".txt\"\n"
    "      --strict        fail on malformed input or characters the target\n"
    "                      cannot hold, instead of writing substitutes\n"
    "      --hex           print the result as a hex dump, 20 bytes a line\n"
    "      --page          also write the page result.htm into the current folder\n"
    "      --conf DIR      read the conversion tables from DIR (default:\n"
    "                      $VARNISK_CONF, ./conf/Morvane/, then the tables\n"
    "                      installed with varnisk)\n"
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
    bool strict = false;
    bool hex = false;
    bool page = false;
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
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
        } else if (name == "--conf") {
            ok = takeValue(parsed.confFolder);
        } else if (inlineValue) {
            *error = "option " + name + " takes no value";
            ok = false;
        } else if (name == "--strict") {
            parsed.strict = true;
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

// "varnisk: in.txt: 45% (120 MiB of 266 MiB)" on a terminal, for work that
// takes more than a second, at most a few times a second.
class CProgressLine {
public:
    CProgressLine(std::ostream& err, bool shown, std::string name)
        : m_err(err), m_shown(shown), m_name(std::move(name)),
          m_start(std::chrono::steady_clock::now()), m_last(m_start) {}

    void Update(std::uint64_t done, std::optional<std::uint64_t> total) {
        if (!m_shown) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) ||
            now - m_last < std::chrono::milliseconds(200)) {
            return;
        }
        m_last = now;
        std::string line = "\rvarnisk: " + m_name + ": ";
        if (total && *total > 0) {
            line += std::to_string(done * 100 / *total) + "% (" + Mebibytes(done) + " of " +
                    Mebibytes(*total) + ")";
        } else {
            line += Mebibytes(done);
        }
        m_err << line << "\033[K" << std::flush;
        m_drawn = true;
    }

    ~CProgressLine() {
        if (m_drawn) {
            m_err << "\r\033[K" << std::flush;
        }
    }

private:
    static std::string Mebibytes(std::uint64_t bytes) {
        return std::to_string(bytes >> 20) + " MiB";
    }

    std::ostream& m_err;
    bool m_shown;
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last;
    bool m_drawn = false;
};

// The target as a user calls it, for the fault line.
std::string TargetName(const OperationInfo& operation) {
    const std::string text = operation.text;
    const std::size_t arrow = text.find("-->");
    return arrow == std::string::npos ? text : text.substr(arrow + 3);
}

struct Job {
    std::string input;
    std::string output;
};

class CConvertCommand {
public:
    CConvertCommand(const Arguments& arguments, const OperationInfo& operation,
                    const CliEnvironment& environment, std::ostream& out, std::ostream& err)
        : m_arguments(arguments), m_operation(operation), m_environment(environment), m_out(out),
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
        request.stages = PlanOperation(m_operation, &error);
        if (request.stages.empty()) {
            return Fail(ExitStatus::kFailed, "", error);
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
        CResultPageWriter page(m_operation.target);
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
        CProgressLine progress(m_err, m_environment.stderrIsTerminal && !m_arguments.quiet,
                               Shown(job.input, false));
        request.progress = [&progress](std::uint64_t done, std::optional<std::uint64_t> total) {
            progress.Update(done, total);
        };

        const ConversionReport report = RunConversion(request);
        if (m_arguments.hex) {
            hex.End();
        }
        const std::string faults = DescribeFaults(report.faults, TargetName(m_operation));
        const std::string order = DescribeMarkOrder(report.faults);
        if (!order.empty() && !m_arguments.quiet) {
            m_err << "varnisk: " << Shown(job.input, false) << ": " << order << '\n';
        }
        switch (report.outcome) {
        case ConversionReport::Outcome::kConverted:
            break;
        case ConversionReport::Outcome::kInputUnreadable:
            return Fail(ExitStatus::kBadUsage, Shown(job.input, false), report.reason);
        case ConversionReport::Outcome::kRefused: {
            const std::string counted = CountFaults(report.faults, TargetName(m_operation));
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
    const OperationInfo& m_operation;
    const CliEnvironment& m_environment;
    std::ostream& m_out;
    std::ostream& m_err;
};

int Convert(const Arguments& arguments, const CliEnvironment& environment, std::ostream& out,
            std::ostream& err) {
    const std::string& name = arguments.positional[1];
    const OperationInfo* operation = FindOperation(name);
    if (operation == nullptr) {
        err << "varnisk: unknown operation \"" << name << "\"; the operations are:\n";
        for (const OperationInfo& known : AllOperations()) {
            err << "  " << known.text << "  (" << known.alias << ")\n";
        }
        return ExitStatus::kBadUsage;
    }

    std::vector<std::string> inputs(arguments.positional.begin() + 2,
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

    std::string confError;
    std::error_code cwdError;
    const std::optional<std::string> conf =
        FindConfigFolder({arguments.confFolder, environment.conf,
                          std::filesystem::current_path(cwdError), ExecutableFolder()},
                         &confError);
    if (!conf) {
        err << "varnisk: " << confError << '\n';
        return ExitStatus::kBadUsage;
    }
    CMorvane::SetConfigFolder(conf->c_str());
    const int status = CConvertCommand(arguments, *operation, environment, out, err).Run(jobs);
    CMorvane::DestroyInstance();
    return status;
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
        for (const OperationInfo& operation : AllOperations()) {
            out << operation.text << '\t' << operation.alias << '\n';
        }
        return ExitStatus::kSuccess;
    }
    if (positional.size() >= 2 && positional[0] == "convert") {
        return Convert(*arguments, environment, out, err);
    }
    err << "varnisk: expected 'convert OPERATION [INPUT...]' or 'list'\n" << kUsage;
    return ExitStatus::kBadUsage;
}
