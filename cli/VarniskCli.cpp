/*
 * Turns the arguments of the varnisk command into a listing, a conversion of one or more inputs,
 * or a conversion of a whole folder, and returns the exit status. RunVarnisk parses the line,
 * answers help and version first, then hands the command to List or Convert. Convert finds the
 * tables, has the engine plan the request, and passes the plan either to ConvertTree or to a
 * CConvertCommand with one Job per input. A plan holds either fixed stages or a function that
 * picks them from a text's first bytes, and both routes branch on which of the two is set.
 * CConvertCommand compares the outputs with the inputs before it writes, then runs the jobs in
 * turn. Messages go to the err stream, while listings, help and hex dumps go to out.
 */
#include "cli/VarniskCli.h"

#include "cli/Diagnostics.h"
#include "cli/FolderCommand.h"
#include "cli/Options.h"
#include "cli/ProgressLine.h"
#include "detect/Detection.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/TextForms.h"
#include "engine/Plan.h"
#include "frontend/ConfigFolder.h"
#include "frontend/Conversion.h"
#include "frontend/EngineLog.h"
#include "frontend/FolderConversion.h"
#include "frontend/ResultRendering.h"
#include "support/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

// The start of the reason given when -f auto cannot decide.
constexpr const char* kCannotTell = "cannot tell the encoding";

// A usage error: its one line, and where to read more.
int UsageError(std::ostream& err, const std::string& reason) {
    // Returns the status as well as printing, so that a caller can end with "return
    // UsageError(...)".
    Say(err, reason);
    err << "Try 'varnisk --help' for more information.\n";
    return ExitStatus::kBadUsage;
}

// Optional fields keep "not given" apart from a given value. confFolder is a plain string, where
// "" means not given; that works because ArgumentsOf turns away an empty --conf before it fills
// anything in.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> output;
    std::optional<std::string> outDir;
    std::string confFolder;
    std::optional<std::string> tree;  // -r DIR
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

// The parsed line as the command uses it; false, with *error, for a name
// that names nothing (an unset variable gives -o "").
bool ArgumentsOf(const CommandLine& line, Arguments* arguments, std::string* error) {
    // The check runs before the first assignment, so a false return leaves *arguments as it was.
    // An absent option passes; only one that is present with an empty value fails.
    for (const auto& [option, what] :
         {std::pair{Option::kOutput, "a file (\"-\" for standard output)"},
          std::pair{Option::kOutDir, "a folder"}, std::pair{Option::kRecursive, "a folder"},
          std::pair{Option::kConf, "a folder"}}) {
        if (const std::optional<std::string> value = line.Value(option); value && value->empty()) {
            *error = "option " + OptionName(option) + " needs " + what + ", not an empty name";
            return false;
        }
    }
    arguments->positional = line.positional;
    arguments->output = line.Value(Option::kOutput);
    arguments->outDir = line.Value(Option::kOutDir);
    arguments->confFolder = line.Value(Option::kConf).value_or("");
    arguments->tree = line.Value(Option::kRecursive);
    arguments->jobs = line.Value(Option::kJobs);
    arguments->pinyin = line.Value(Option::kPinyin);
    arguments->separator = line.Value(Option::kSeparator);
    arguments->to = line.Value(Option::kTo);
    arguments->from = line.Value(Option::kFrom);
    arguments->strict = line.Has(Option::kStrict);
    arguments->hex = line.Has(Option::kHex);
    arguments->page = line.Has(Option::kPage);
    arguments->verbose = line.Has(Option::kVerbose);
    arguments->quiet = line.Has(Option::kQuiet);
    arguments->help = line.Has(Option::kHelp);
    arguments->version = line.Has(Option::kVersion);
    arguments->annotate = line.Has(Option::kAnnotate);
    arguments->heteronyms = line.Has(Option::kHeteronyms);
    arguments->sandhi = line.Has(Option::kSandhi);
    arguments->names = line.Has(Option::kNames);
    arguments->nameColumn = line.Value(Option::kNameColumn);
    arguments->toTraditional = line.Has(Option::kToTraditional);
    arguments->toSimplified = line.Has(Option::kToSimplified);
    return true;
}

// The name a diagnostic gives a file: standard input and output by name.
std::string Shown(const std::string& path, bool output) {
    // The same name stands for either stream, so the caller says which side it means: "-" as a
    // job's input shows as "standard input", as its output as "standard output".
    if (path == kStandardStream) {
        return output ? "standard output" : "standard input";
    }
    return path;
}

// Whether a path stands for the standard stream of its side.
bool IsStandardOutput(const std::string& path) {
    // A path can also reach the stream through the process's own descriptor, so comparing with
    // kStandardStream alone would miss outputs that land on standard output under another name.
    return path == kStandardStream || OwnDescriptorOf(path) == STDOUT_FILENO;
}
bool IsStandardInput(const std::string& path) {
    return path == kStandardStream || OwnDescriptorOf(path) == STDIN_FILENO;
}

// Formats the result as the hex view does, a line of 20 bytes at a time.
class CHexDump final : public CByteSink {
public:
    explicit CHexDump(std::ostream& out) : m_out(out) {}

    // Formats the whole block into one string and writes it in a single call. The result is false
    // once the stream has failed, which is how a sink reports that its bytes did not get out.
    bool Write(const unsigned char* data, std::size_t length) override {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        // Three characters for a byte, and a generous allowance for line ends: 45 bytes reserve
        // 135 + 4 + 1 = 140 characters and use 137.
        text.reserve(length * 3 + length / 10 + 1);
        for (std::size_t i = 0; i < length; ++i) {
            text += kDigits[data[i] >> 4];
            text += kDigits[data[i] & 0x0F];
            text += ' ';
            // The count runs on across calls, so lines break every 20 bytes of the whole result
            // however it is cut into blocks. Blocks of 15 and 10 bytes give one full line and 5
            // bytes of the next.
            if (++m_count % 20 == 0) {
                text += '\n';
            }
        }
        m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(m_out);
    }

    // Ends a last line that is not full; to be called once, after the last Write. After 45 bytes
    // it adds the line end, after 40 or none it adds nothing.
    void End() {
        if (m_count % 20 != 0) {
            m_out << '\n';
        }
    }

private:
    std::ostream& m_out;
    std::uint64_t m_count = 0;
};

// Rounds down: 1572864 bytes, one and a half MiB, show as "1 MiB", and anything under 1048576 as
// "0 MiB".
std::string Mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// Every name an encoding answers to, for the nearest to a mistyped one.
std::vector<std::string> EncodingNames() {
    std::vector<std::string> names;
    for (const EncodingInfo& encoding : AllEncodings()) {
        names.emplace_back(encoding.name);
        names.insert(names.end(), encoding.aliases.begin(), encoding.aliases.end());
    }
    return names;
}

// The suggestion is matched against aliases too, so it may name an alias and not the main name of
// an encoding.
std::string UnknownEncoding(const std::string& name) {
    std::string message = "unknown encoding \"" + name + "\"";
    if (const std::optional<std::string> nearest = Nearest(name, EncodingNames())) {
        message += "; did you mean " + *nearest + "?";
    }
    return message + " ('varnisk list' shows them all)";
}

// CheckRun fills in the refusal fields; Run then reports a job with a non-empty refusal and does
// not convert it.
struct Job {
    std::string input;
    std::string output; // "" when the hex dump takes the place of the bytes
    // Found before anything is written: why the job is not run, the file
    // the reason is about, and the exit status it gives.
    std::string refusal;
    // Stays "" when the reason is about no particular file, and Fail then prints the reason
    // without a name before it.
    std::string refused;
    int refusalStatus = ExitStatus::kFailed;
};

// How each input is converted: the stages, or how to choose them from the
// text's first bytes, and how the target is named and shown.
struct Plan {
    // Exactly one of stages and fromHead is set by PlanOf. Users test fromHead first and call
    // stages only when it is empty; calling an unset std::function throws.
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

// What the command line asks the engine for.
TextRequest RequestOf(const Arguments& arguments, const OperationInfo* operation) {
    TextRequest request;
    // Null when the line gives encodings with -f and -t and no operation; request.operation then
    // keeps its default.
    if (operation != nullptr) {
        request.operation = operation->alias;
    }
    request.from = arguments.from;
    request.to = arguments.to;
    // With both switches set this would choose traditional, but PlanOf turns that pair away before
    // it calls here.
    if (arguments.toTraditional || arguments.toSimplified) {
        request.form = arguments.toTraditional ? TextForm::kTraditional : TextForm::kSimplified;
    }
    request.pinyin = arguments.pinyin;
    request.separator = arguments.separator;
    request.annotate = arguments.annotate;
    request.heteronyms = arguments.heteronyms;
    request.sandhi = arguments.sandhi;
    request.names = arguments.names;
    request.nameField = arguments.nameColumn;
    request.page = arguments.page;
    return request;
}

// The engine's plan of the command line's request, or a usage error. With
// -f auto, each text is read as what its first bytes say; -v tells what was
// decided.
std::optional<Plan> PlanOf(const Arguments& arguments, const OperationInfo* operation,
                           std::ostream& err, std::string* error) {
    // Checked here because TextRequest has a single form field, in which the conflict could no
    // longer be seen.
    if (arguments.toTraditional && arguments.toSimplified) {
        *error = "--to-traditional and --to-simplified exclude each other";
        return std::nullopt;
    }
    // PlanRequest reports an encoding name it does not know separately from its error text, so
    // that the message can be replaced by one that suggests the nearest name.
    std::string unknownEncoding;
    std::optional<ConversionPlan> planned =
        PlanRequest(RequestOf(arguments, operation), error, &unknownEncoding);
    if (!planned) {
        if (!unknownEncoding.empty()) {
            *error = UnknownEncoding(unknownEncoding);
        }
        return std::nullopt;
    }
    Plan plan;
    plan.targetName = planned->targetName;
    plan.pageTarget = planned->pageTarget;
    // The encoding is settled by the command line: the stages do not depend on the text, and
    // fromHead and tell stay empty.
    if (!planned->Detects()) {
        plan.stages = planned->stages;
        return plan;
    }
    plan.tell = std::make_shared<std::function<void(const std::string&)>>(
        [&err](const std::string& line) { err << line; });
    // --quiet wins over --verbose, here as in the messages of CConvertCommand.
    const bool verbose = arguments.verbose && !arguments.quiet;
    // The lambda outlives this function, so it copies what it needs from planned. It shares the
    // function object behind tell, not a copy of it, so a replacement made later by ConvertTree
    // takes effect here too. That object refers to err, which must live as long as the plan.
    plan.fromHead = [verbose, tell = plan.tell, stagesFor = planned->stagesFor](
                        const unsigned char* head, std::size_t length, bool wholeText,
                        const std::string& input, std::string* stageError) {
        // wholeText tells the detector whether the head is the entire text or only its beginning.
        const Detection detection = DetectEncoding(head, length, wholeText);
        const EncodingInfo* decided =
            detection.Decided() ? FindEncoding(detection.encoding) : nullptr;
        // Reached when the detector is undecided, and also when it names an encoding that
        // FindEncoding does not know. Both give the same message and an empty list of stages,
        // which stands for failure.
        if (decided == nullptr) {
            // Joined with commas: guesses X and Y give "(it could be X, Y)". With no guesses the
            // parenthesis is left out. The message must start with kCannotTell, since
            // CConvertCommand::Convert takes its exit status from that prefix.
            std::string candidates;
            for (const EncodingGuess& guess : detection.candidates) {
                candidates += (candidates.empty() ? "" : ", ") + guess.encoding;
            }
            *stageError = std::string(kCannotTell) +
                          (candidates.empty() ? "" : " (it could be " + candidates + ")") +
                          "; name it with -f";
            return std::vector<StreamStage>{};
        }
        if (verbose) {
            char confidence[16];
            // Two decimals, so a confidence of 0.876 shows as "0.88"; snprintf cuts anything
            // longer than the buffer.
            std::snprintf(confidence, sizeof confidence, "%.2f", detection.confidence);
            (*tell)("varnisk: " +
                    OneLine(Shown(input, false) + ": read as " + decided->name + " (" +
                            detection.method + ", confidence " + confidence + ")") +
                    "\n");
        }
        return stagesFor(*decided, stageError);
    };
    return plan;
}

// Points the engine at the tables: --conf, VARNISK_CONF, then the usual places.
bool FindTables(const Arguments& arguments, const CliEnvironment& environment,
                std::ostream& err) {
    // The error_code overload keeps current_path from throwing when the current folder cannot be
    // told; the search then gets an empty path in its place.
    std::string confError;
    std::error_code cwdError;
    const std::optional<std::string> conf =
        FindConfigFolder({arguments.confFolder, environment.conf,
                          std::filesystem::current_path(cwdError), ExecutableFolder()},
                         &confError);
    if (!conf) {
        Say(err, confError);
        return false;
    }
    // Sets the folder for the engine as a whole, so it has to come before planning and before the
    // first conversion loads a table.
    CMorvane::SetConfigFolder(conf->c_str());
    LogEngineToFrontEndLog();
    return true;
}

// Carries out the jobs of one command line. It keeps references to the arguments, the plan, the
// environment and the streams, which must outlive it. Run is meant to be called once for an
// object, since CheckRun adds to m_inputs without clearing it.
class CConvertCommand {
public:
    CConvertCommand(const Arguments& arguments, const Plan& plan,
                    const CliEnvironment& environment, std::ostream& out, std::ostream& err)
        : m_arguments(arguments), m_plan(plan), m_environment(environment), m_out(out),
          m_err(err) {}

    // A page clash or an output folder that cannot be made ends the run before any job. A refused
    // or failed job does not: the others still run, and the result is the highest status among
    // them.
    int Run(std::vector<Job>& jobs) {
        if (!CheckRun(jobs)) {
            return ExitStatus::kFailed;
        }
        if (m_arguments.outDir && !MakeOutputFolder(jobs)) {
            return ExitStatus::kFailed;
        }
        // The tables load as the first conversion plans: a log that is an
        // input must be read as it is.
        std::vector<std::pair<dev_t, ino_t>> logUntouchable;
        // Device and inode identify the file itself, so a log reached by another name or a hard
        // link is still recognised as an input.
        for (const FileIdentity& input : m_inputs) {
            logUntouchable.emplace_back(input.device, input.inode);
        }
        FrontEndLog().SetUntouchable(std::move(logUntouchable));
        int status = ExitStatus::kSuccess;
        for (const Job& job : jobs) {
            status = std::max(status, job.refusal.empty()
                                          ? Convert(job)
                                          : Fail(job.refusalStatus, job.refused, job.refusal));
        }
        // The list belongs to this run's inputs, so it is emptied again when the run is over.
        FrontEndLog().SetUntouchable({});
        return status;
    }

private:
    int Fail(int status, const std::string& file, const std::string& reason) {
        // An empty file name gives the bare reason, with no ": " before it.
        Say(m_err, (file.empty() ? "" : file + ": ") + reason);
        return status;
    }

    // One check of every output of the run (the named ones, those in
    // --out-dir, standard output, the page) against every input (the named
    // ones and standard input) and against each other, before anything is
    // written: a job whose result would replace an input, or whose result
    // another job writes too, is refused; a page that would replace an input
    // or an output refuses the run.
    bool CheckRun(std::vector<Job>& jobs) {
        // All inputs are gathered before any output is looked at, so that the output of the first
        // job is also held against the input of the last. With standard input closed there is no
        // file to identify; inputs that are not regular files are left out as well.
        for (const Job& job : jobs) {
            std::optional<FileIdentity> input =
                job.input == kStandardStream && m_environment.stdinClosed
                    ? std::nullopt
                    : RegularFileOf(job.input);
            if (input) {
                m_inputs.push_back(*input);
            }
        }
        // A place that still has a rest is not matched, because its file member is then not the
        // output itself.
        auto isInput = [this](const FilePlace& place) {
            return place.rest.empty() &&
                   std::any_of(m_inputs.begin(), m_inputs.end(),
                               [&](const FileIdentity& input) { return input.Same(place.file); });
        };
        // One entry per job, at the same index. It stays empty when the job writes only a hex dump
        // or when its place cannot be found, and the later comparisons pass over it.
        std::vector<std::optional<FilePlace>> places(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Job& job = jobs[i];
            // Keeps the first reason found, so the order of the checks below decides which one the
            // user reads.
            auto refuse = [&job](const std::string& file, const std::string& reason,
                                 int status = ExitStatus::kFailed) {
                if (job.refusal.empty()) {
                    job.refused = file;
                    job.refusal = reason;
                    job.refusalStatus = status;
                }
            };
            if (IsStandardInput(job.input) && m_environment.stdinClosed) {
                refuse("", "standard input is closed", ExitStatus::kBadUsage);
            }
            // --hex needs standard output even when the bytes go to a named file, so a closed
            // stream refuses that job too.
            const bool toStandardOutput =
                m_arguments.hex || (!job.output.empty() && IsStandardOutput(job.output));
            if (toStandardOutput && m_environment.stdoutClosed) {
                refuse("", "standard output is closed");
            }
            if (job.output.empty()) {
                continue;
            }
            places[i] = PlaceOfOutput(job.output, COutputFile::Links::kFollow);
            if (!places[i]) {
                continue; // opening it will say why
            }
            // The job's own input is tested first, because isInput would match it as well and give
            // the less direct message about another input of the run.
            const std::optional<FileIdentity> own = RegularFileOf(job.input);
            if (own && places[i]->rest.empty() && own->Same(places[i]->file)) {
                refuse(Shown(job.output, true), "the output is the input file itself");
            } else if (isInput(*places[i])) {
                refuse(Shown(job.output, true),
                       "is also an input of this run; not replaced by the result of " +
                           Shown(job.input, false));
            }
        }
        // Results that replace a file, by two jobs: neither is written. A
        // stream or device written in place takes every result in turn.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            // Jobs without a place, and outputs that are written in place, take no part: with "-o
            // -" several inputs may all go to standard output.
            if (!places[i] || !Replaced(jobs[i].output, *places[i])) {
                continue;
            }
            // Every job looks at all the others, so each side of a clash is refused and names its
            // rivals. With --out-dir OUT, a/x and b/x both lead to OUT/x.txt: the first is refused
            // naming b/x, the second naming a/x.
            std::vector<std::string> sharing;
            for (std::size_t k = 0; k < jobs.size(); ++k) {
                // Places are compared and not path strings, so two spellings of one file count as
                // the same result.
                if (k != i && places[k] && places[k]->Same(*places[i])) {
                    sharing.push_back(Shown(jobs[k].input, false));
                }
            }
            if (!sharing.empty()) {
                std::string others;
                for (const std::string& other : sharing) {
                    others += (others.empty() ? "" : ", ") + other;
                }
                // A job refused by the first loop keeps that reason. Its place still counts
                // against the others.
                if (!jobs[i].refusal.empty()) {
                    continue;
                }
                jobs[i].refused = Shown(jobs[i].output, true);
                jobs[i].refusal = "is also the result of " + others +
                                  "; none of them is written (give them different names)";
                jobs[i].refusalStatus = ExitStatus::kFailed;
            }
        }
        if (!m_arguments.page) {
            return true;
        }
        std::error_code cwdError;
        // The page goes to the current folder under a fixed name. If that folder cannot be told,
        // the path is just "result.htm", relative.
        m_pagePath = std::filesystem::current_path(cwdError) / "result.htm";
        const std::optional<FilePlace> page =
            PlaceOfOutput(m_pagePath.string(), COutputFile::Links::kReplace);
        // Unlike a clash between two jobs, this one stops everything, as the page is not the
        // result of a single job that could be left out.
        bool clash = false;
        if (page) {
            clash = isInput(*page);
            for (const std::optional<FilePlace>& place : places) {
                clash = clash || (place && place->Same(*page));
            }
            // Standard output is checked even when no job writes to it, because the shell may have
            // sent it to the very file: "varnisk list"-style redirection such as "> result.htm"
            // with --page would otherwise go unnoticed.
            if (const std::optional<FilePlace> standardOutput =
                    PlaceOfOutput(kStandardStream, COutputFile::Links::kFollow)) {
                clash = clash || standardOutput->Same(*page);
            }
        }
        if (clash) {
            Fail(ExitStatus::kFailed, "result.htm",
                 "it is an input or an output of this run; nothing converted");
        }
        return !clash;
    }

    // Tells whether writing the result puts a new file in place. Streams and own descriptors do
    // not; otherwise a place with a rest does, and so does an existing regular file. A device does
    // not, so several jobs may share it.
    static bool Replaced(const std::string& path, const FilePlace& place) {
        if (path == kStandardStream || OwnDescriptorOf(path)) {
            return false;
        }
        return !place.rest.empty() || place.file.regular;
    }

    // --out-dir is made as -r makes its folder.
    bool MakeOutputFolder(const std::vector<Job>& jobs) {
        // When every job is already refused no folder is made, and a run that converts nothing
        // leaves no empty folder behind.
        const bool needed = std::any_of(jobs.begin(), jobs.end(),
                                        [](const Job& job) { return job.refusal.empty(); });
        std::error_code error;
        // An error from is_directory is not reported here; create_directories then sets the code
        // afresh and gives the reason if the folder cannot be made.
        if (!needed || std::filesystem::is_directory(*m_arguments.outDir, error)) {
            return true;
        }
        std::filesystem::create_directories(*m_arguments.outDir, error);
        if (error) {
            Fail(ExitStatus::kFailed, *m_arguments.outDir,
                 "cannot make the folder: " + SystemReason(error.value()));
            return false;
        }
        return true;
    }

    // Converts one job and reports it. It builds the request, lets RunConversion do the reading
    // and writing, then turns the outcome into messages and a status. The request points at hex,
    // page and progress, all locals here, so it must not be used after this returns.
    int Convert(const Job& job) {
        std::string error;
        ConversionRequest request;
        // Detection needs the name of the input for its -v line, which RunConversion does not
        // pass, so this wrapper adds it.
        if (m_plan.fromHead) {
            request.planFromHead = [this, &job](const unsigned char* head, std::size_t length,
                                                bool wholeText, std::string* reason) {
                return m_plan.fromHead(head, length, wholeText, job.input, reason);
            };
        } else {
            // Asked for anew by each job, so stages are not carried over from one text to the
            // next. An empty list means failure, with the reason in error.
            request.stages = m_plan.stages(&error);
            if (request.stages.empty()) {
                return Fail(ExitStatus::kFailed, "", error);
            }
        }
        request.input = job.input;
        request.strict = m_arguments.strict;
        // The inputs of the whole run, not only of this job: writing this result must not replace
        // a text that a later job has yet to read.
        request.untouchable = m_inputs;
        request.output = job.output;
        CHexDump hex(m_out);
        if (m_arguments.hex) {
            request.observers.push_back(&hex);
        }
        // Annotated readings show above their characters on the page.
        CResultPageWriter page(m_plan.pageTarget, m_arguments.annotate);
        if (m_arguments.page) {
            // The page must spare this job's output as well as the inputs. CheckRun has compared
            // them already; the list repeats the rule at the moment the page is opened.
            std::vector<FileIdentity> untouchable = m_inputs;
            if (const std::optional<FilePlace> output =
                    job.output.empty() ? std::nullopt
                                       : PlaceOfOutput(job.output, COutputFile::Links::kFollow)) {
                if (output->rest.empty()) {
                    untouchable.push_back(output->file);
                }
            }
            // Opened before the conversion starts, so a page that cannot be made fails the job
            // while its output is still unwritten.
            if (!page.Open(m_pagePath, untouchable, &error)) {
                return Fail(ExitStatus::kFailed, "result.htm", error);
            }
            request.observers.push_back(&page);
        }
        // "varnisk: in.txt: 45% (120 MiB of 266 MiB)"
        CProgressLine progress(m_err, m_environment.stderrIsTerminal && !m_arguments.quiet);
        const std::string progressName = "varnisk: " + OneLine(Shown(job.input, false)) + ": ";
        request.progress = [&progress, &progressName](std::uint64_t done,
                                                      std::optional<std::uint64_t> total) {
            // Asked first, so the text is built only for the updates that are drawn.
            if (!progress.Due()) {
                return;
            }
            // A total that is unknown or zero gives just the amount done, which also avoids a
            // division by zero for an empty input. Otherwise the percentage is rounded down: 120
            // of 266 MiB is 45%.
            if (total && *total > 0) {
                progress.Draw(progressName + std::to_string(done * 100 / *total) + "% (" +
                              Mebibytes(done) + " of " + Mebibytes(*total) + ")");
            } else {
                progress.Draw(progressName + Mebibytes(done));
            }
        };

        const ConversionReport report = RunConversion(request);
        // The progress line and the messages share m_err, so the line is cleared before anything
        // else is said.
        progress.Clear();
        if (m_arguments.hex) {
            // Comes before the outcome is examined, so that a dump cut short by a failure still
            // ends its line.
            hex.End();
        }
        const std::string input = Shown(job.input, false);
        const std::string faults = DescribeFaults(report.faults, m_plan.targetName);
        const std::string order = DescribeMarkOrder(report.faults);
        // Told whatever the outcome, whereas the faults further down are told only for a text that
        // was converted.
        if (!order.empty() && !m_arguments.quiet) {
            Say(m_err, input + ": " + order);
        }
        switch (report.outcome) {
        case ConversionReport::Outcome::kConverted:
            break;
        case ConversionReport::Outcome::kInputUnreadable:
            return Fail(ExitStatus::kBadUsage, input, report.reason);
        // The two cases are told apart by the text of the reason: one that starts with kCannotTell
        // gives kBadUsage, any other gives kFailed. Rewording the message in PlanOf without that
        // constant would change the exit status.
        case ConversionReport::Outcome::kNotPlanned:
            // An encoding that cannot be told is a question for the user,
            // like a file that cannot be read.
            return Fail(report.reason.rfind(kCannotTell, 0) == 0 ? ExitStatus::kBadUsage
                                                                 : ExitStatus::kFailed,
                        input, report.reason);
        case ConversionReport::Outcome::kRefused: {
            // The count may come back empty, and a general phrase then takes its place.
            const std::string counted = CountFaults(report.faults, m_plan.targetName);
            return Fail(ExitStatus::kFailed, input,
                        (counted.empty() ? std::string("the text has faults") : counted) +
                            "; --strict: nothing written");
        }
        default: {
            // "-" can mean either side, so the failed file is compared with the output to choose
            // between "standard output" and "standard input".
            const bool output = report.failedFile == job.output;
            return Fail(ExitStatus::kFailed, Shown(report.failedFile, output), report.reason);
        }
        }
        // Only a converted text gets here; the failures above return without finishing the page.
        if (m_arguments.page) {
            if (!page.Finish(&error)) {
                return Fail(ExitStatus::kFailed, "result.htm", error);
            }
        }
        if (!faults.empty() && !m_arguments.quiet) {
            Say(m_err, input + ": " + faults);
        }
        if (m_arguments.verbose && !m_arguments.quiet) {
            Say(m_err, input + " -> " +
                           (job.output.empty() ? std::string("hex dump") : Shown(job.output, true)) +
                           " (" + std::to_string(report.bytesOut) + " bytes)");
        }
        return ExitStatus::kSuccess;
    }

    const Arguments& m_arguments;
    const Plan& m_plan;
    const CliEnvironment& m_environment;
    std::ostream& m_out;
    std::ostream& m_err;
    std::vector<FileIdentity> m_inputs; // the run's regular files read
    std::filesystem::path m_pagePath;
};

// "4", "04" or "0004" to 4; nothing for anything but a whole number from 1 to
// kMostJobs.
std::optional<unsigned> JobsOf(const std::string& text) {
    // The cast matters: isdigit is undefined for negative values, which a plain char holds for
    // bytes above 0x7F where char is signed. Signs and spaces fail here, so "-4" and " 4" give
    // nothing.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    // Strips leading zeros. For "0000" the search finds nothing, min turns npos into the size 4,
    // and the empty rest is turned away below.
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    // At most three digits reach stoul, so it can neither throw nor overflow: "0012" becomes 12,
    // "1000" stops here.
    if (digits.empty() || digits.size() > 3) {
        return std::nullopt;
    }
    const unsigned jobs = static_cast<unsigned>(std::stoul(digits));
    if (jobs < 1 || jobs > kMostJobs) {
        return std::nullopt;
    }
    return jobs;
}

// convert OPERATION|-f FROM -t TO -r DIR --out-dir OUT [-j N]
int ConvertTree(const Arguments& arguments, const Plan& plan, std::size_t commandWords,
                const CliEnvironment& environment, std::ostream& err) {
    // The first condition that fails gives the message. This function is also entered for -j
    // alone, which is why a missing -r is looked at first; tree and outDir may be dereferenced
    // once all have passed.
    const char* problem = nullptr;
    if (!arguments.tree) {
        problem = "-j applies to -r DIR, a folder converted several files at once";
    } else if (arguments.positional.size() > commandWords) {
        problem = "-r DIR takes no INPUT beside it";
    } else if (!arguments.outDir) {
        problem = "-r DIR needs --out-dir OUT, the folder its mirror goes to";
    } else if (arguments.output || arguments.hex || arguments.page) {
        problem = "-o, --hex and --page do not apply to -r DIR";
    }
    if (problem != nullptr) {
        return UsageError(err, problem);
    }
    // Without -j, the number of processors, capped at kMostJobs. With it, JobsOf decides, and a
    // bad number is an error and is not brought into range.
    std::optional<unsigned> jobs = std::min(AvailableProcessors(), kMostJobs);
    if (arguments.jobs) {
        jobs = JobsOf(*arguments.jobs);
        if (!jobs) {
            return UsageError(err, "-j " + *arguments.jobs + ": give a number from 1 to " +
                                       std::to_string(kMostJobs));
        }
    }
    FolderCommand command;
    command.input = *arguments.tree;
    command.output = *arguments.outDir;
    command.jobs = *jobs;
    command.jobsAsked = arguments.jobs.has_value();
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
        // The folder command gets the same mutex as tell, so lines about decided encodings do not
        // mix with its own lines when several threads report.
        command.lock = &lock;
        *plan.tell = [&err, &lock](const std::string& line) {
            // plan is const, but the function behind its shared pointer is not, so it can be
            // replaced; fromHead uses the same object and sees the change.
            const std::lock_guard<std::mutex> hold(lock);
            err << line;
        };
        // Gives each file's request its own detection function. The input name is copied into it,
        // so it does not depend on the FolderFile staying alive.
        command.prepare = [&plan](const FolderFile& file, ConversionRequest& request) {
            request.planFromHead = [&plan, input = file.input](const unsigned char* head,
                                                               std::size_t length, bool wholeText,
                                                               std::string* reason) {
                return plan.fromHead(head, length, wholeText, input, reason);
            };
        };
        // Returns no stages on purpose: with detection they come from planFromHead, once a file's
        // first bytes are known.
        command.stages = [](std::string*) { return std::vector<StreamStage>{}; };
        // tell refers to the local mutex until the next statement puts the plain version back, so
        // the folder command must have finished with it by the time it returns.
        status = RunFolderCommand(command, err);
        *plan.tell = [&err](const std::string& line) { err << line; };
    } else {
        command.stages = plan.stages;
        status = RunFolderCommand(command, err);
    }
    // Released after the whole folder is done, as the conversions use the engine until then.
    CMorvane::DestroyInstance();
    return status;
}

// The quoting hint for an operation that the shell cut at its '>': "GB--"
// of GB-->BIG5, the rest made a file that standard output went to.
std::optional<std::string> CutOperationHint(const std::string& name) {
    if (name.empty() || name.back() != '-') {
        return std::nullopt;
    }
    std::vector<const OperationInfo*> cut;
    for (const OperationInfo& operation : AllOperations()) {
        // Two spellings are tried, the second for a name that has lost a dash: "GB--" with ">" and
        // "GB-" with "->" both match the start of GB-->BIG5.
        if (std::string(operation.text).rfind(name + ">", 0) == 0 ||
            std::string(operation.text).rfind(name + "->", 0) == 0) {
            cut.push_back(&operation);
        }
    }
    if (cut.empty()) {
        return std::nullopt;
    }
    // The shell made the file of the rest empty, and our standard output is it.
    const OperationInfo* meant = cut.size() == 1 ? cut.front() : nullptr;
    struct stat standardOutput {};
    const bool outputIsFile = ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
                              S_ISREG(standardOutput.st_mode);
    for (const OperationInfo* operation : cut) {
        const std::string text = operation->text;
        // What follows the first '>' is what the shell took as a file name: BIG5 for GB-->BIG5.
        const std::string rest = text.substr(text.find('>') + 1);
        struct stat status {};
        // The name is looked up in the current folder, and the same device and inode as standard
        // output show that this is the file the shell opened. That singles out one operation among
        // several with the same beginning.
        if (outputIsFile && ::stat(rest.c_str(), &status) == 0 &&
            status.st_dev == standardOutput.st_dev && status.st_ino == standardOutput.st_ino) {
            meant = operation;
        }
    }
    std::string hint = "the shell took '>' for a redirection: quote the operation";
    if (meant != nullptr) {
        const std::string text = meant->text;
        const std::string rest = text.substr(text.find('>') + 1);
        hint += ", '" + text + "', or give its alias, " + meant->alias +
                " (and remove the file " + rest + " the shell made)";
        return hint;
    }
    // Reached only with two or more candidates and no telling file. Three of them read ": 'A', 'B'
    // or 'C'".
    for (std::size_t i = 0; i < cut.size(); ++i) {
        hint += std::string(i == 0 ? ": '" : i + 1 == cut.size() ? " or '" : ", '") +
                cut[i]->text + "'";
    }
    return hint + ", or give its alias ('varnisk list' shows them)";
}

std::string UnknownOperation(const std::string& name) {
    std::string message = "unknown operation \"" + name + "\"";
    // Tried before the nearest name, because a cut operation is a quoting problem, and a
    // suggestion alone would be cut by the shell again.
    if (const std::optional<std::string> hint = CutOperationHint(name)) {
        return message + "; " + *hint;
    }
    std::vector<std::string> names;
    for (const OperationInfo& operation : AllOperations()) {
        names.emplace_back(operation.alias);
        names.emplace_back(operation.text);
    }
    if (const std::optional<std::string> nearest = Nearest(name, names)) {
        // The nearest name may be an alias or the full text, so it is looked up again to show
        // both.
        const OperationInfo* operation = FindOperation(*nearest);
        message += std::string("; did you mean ") + operation->alias + " ('" + operation->text +
                   "')?";
    } else {
        message += "; 'varnisk list' shows them all";
    }
    return message;
}

int Convert(const Arguments& arguments, const CliEnvironment& environment, std::ostream& out,
            std::ostream& err) {
    const std::vector<std::string>& positional = arguments.positional;
    // The second word is only tried as an operation. In "convert in.txt -f X -t Y" it is an input,
    // the lookup gives null, and the encodings come from the options.
    const OperationInfo* operation = positional.size() >= 2 ? FindOperation(positional[1]) : nullptr;
    std::optional<Plan> plan;
    std::string error;
    // Planning reads a table where an option's text must be checked against
    // an encoding (the separator).
    if ((operation != nullptr || arguments.from) && !FindTables(arguments, environment, err)) {
        return ExitStatus::kBadUsage;
    }
    // Without an operation or -f nothing can be planned; the branches below only choose the most
    // helpful message and leave plan empty.
    if (operation != nullptr || arguments.from) {
        plan = PlanOf(arguments, operation, err, &error);
    } else if (arguments.to) {
        error = "-t " + *arguments.to +
                " needs -f FROM, the encoding of the input (-f auto decides it)";
        if (positional.size() >= 2) {
            error += ", or an operation before the inputs";
        }
    } else if (positional.size() < 2) {
        error = "convert needs an OPERATION, or -f FROM -t TO";
    } else {
        error = UnknownOperation(positional[1]);
    }
    if (!plan) {
        return UsageError(err, error);
    }
    // How many leading words are not inputs: "convert" and the operation, or just "convert" when
    // -f is used.
    const std::size_t commandWords = operation != nullptr ? 2 : 1;
    if (arguments.tree || arguments.jobs) {
        return ConvertTree(arguments, *plan, commandWords, environment, err);
    }

    std::vector<std::string> inputs(positional.begin() + static_cast<std::ptrdiff_t>(commandWords),
                                    positional.end());
    if (inputs.empty()) {
        inputs.push_back(kStandardStream);
    }
    if (arguments.output && arguments.outDir) {
        return UsageError(err, "-o and --out-dir exclude each other");
    }
    // Several results in one file would replace each other, while standard output can take them
    // one after another.
    if (arguments.output && !IsStandardOutput(*arguments.output) && inputs.size() > 1) {
        return UsageError(err, "-o FILE takes one input; use --out-dir for several");
    }
    std::vector<Job> jobs;
    for (const std::string& input : inputs) {
        Job job{input, "", "", "", ExitStatus::kFailed};
        if (arguments.output) {
            job.output = *arguments.output;
        } else if (arguments.outDir) {
            if (input == kStandardStream) {
                return UsageError(err, "--out-dir needs named inputs, not standard input");
            }
            // Only the last part of the input's path is kept, and ".txt" is added to the full
            // name: with --out-dir out, a/in.dat becomes out/in.dat.txt. Inputs of the same name
            // in different folders therefore meet, which CheckRun refuses.
            job.output = (std::filesystem::path(*arguments.outDir) /
                          (std::filesystem::path(input).filename().string() + ".txt"))
                             .string();
        } else {
            // With neither -o nor --out-dir the result lies beside the input, in.dat giving
            // in.dat.txt, and standard input goes to standard output.
            job.output = input == kStandardStream ? kStandardStream : input + ".txt";
        }
        // A hex dump of what goes to standard output takes the bytes' place.
        if (arguments.hex && IsStandardOutput(job.output)) {
            job.output.clear();
        }
        jobs.push_back(job);
    }

    // The engine instance is released only after Run has returned, since its jobs convert through
    // it.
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
        // Three fields parted by tabs: name, aliases, description. The aliases are parted by
        // spaces inside their field, so an encoding without any still has its description in the
        // third.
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
    CommandLine line;
    Arguments arguments;
    std::string error;
    if (!ParseCommandLine(args, &line, &error)) {
        // Help wins over a line that cannot be read.
        if (std::find(args.begin(), args.end(), "--help") == args.end() &&
            std::find(args.begin(), args.end(), "-h") == args.end()) {
            return UsageError(err, error);
        }
        // The parse failed, yet help was asked for, so the switch is set by hand and the next test
        // treats both cases alike.
        line.switches.insert(Option::kHelp);
    }
    if (line.Has(Option::kHelp)) {
        out << HelpText();
        return ExitStatus::kSuccess;
    }
    // Comes after help and before version: an empty folder or file name is an error even beside
    // --version, but not beside --help.
    if (!ArgumentsOf(line, &arguments, &error)) {
        return UsageError(err, error);
    }
    if (arguments.version) {
        out << "varnisk " VARNISK_VERSION "\n";
        return ExitStatus::kSuccess;
    }
    const std::vector<std::string>& positional = arguments.positional;
    if (positional.empty()) {
        return UsageError(err, "expected a command: convert or list");
    }
    const std::string& command = positional[0];
    if (command == "list") {
        if (positional.size() > 1) {
            return UsageError(err, "list takes no arguments (\"" + positional[1] + "\" given)");
        }
        List(out);
        return ExitStatus::kSuccess;
    }
    if (command == "convert") {
        return Convert(arguments, environment, out, err);
    }
    std::string reason = "unknown command \"" + command + "\"";
    // A first word that is itself an operation means "convert" was left out, so the answer shows
    // where it belongs. The alias is shown because it needs no quoting for a '>'.
    if (const OperationInfo* operation = FindOperation(command)) {
        reason += std::string("; an operation follows convert: varnisk convert ") +
                  operation->alias + " ...";
    } else if (const std::optional<std::string> nearest = Nearest(command, {"convert", "list"})) {
        reason += "; did you mean " + *nearest + "?";
    } else {
        reason += "; the commands are convert and list";
    }
    return UsageError(err, reason);
}
