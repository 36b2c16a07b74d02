/*
 * Runs a folder conversion from listing the tree to the exit status. The tree is planned first,
 * because the identities of its files must reach the log before command.stages is called. The run
 * then reports through one callback, which turns each event into lines on err and keeps the count
 * behind the progress line. That callback holds locals of RunFolderCommand by reference, so it
 * must not be called after the function returns. The run's summary gives the closing line and the
 * exit status.
 */
#include "cli/FolderCommand.h"

#include "cli/Diagnostics.h"
#include "cli/ProgressLine.h"
#include "frontend/EngineLog.h"
#include "frontend/FolderConversion.h"
#include "support/Log.h"

#include <algorithm>

using namespace morvane;

namespace {

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// The outcome decides which file the line names: the input when it was unreadable, not planned or
// refused, otherwise the report's failedFile, or the input again when that is empty.
std::string DescribeFailure(const FolderFile& file, const ConversionReport& report,
                            const std::string& target) {
    using Outcome = ConversionReport::Outcome;
    switch (report.outcome) {
    case Outcome::kInputUnreadable:
    case Outcome::kNotPlanned:
        return file.input + ": " + report.reason;
    case Outcome::kRefused: {
        const std::string faults = CountFaults(report.faults, target);
        return file.input + ": " + (faults.empty() ? std::string("the text has faults") : faults) +
               "; --strict: nothing written";
    }
    default:
        return (report.failedFile.empty() ? file.input : report.failedFile) + ": " + report.reason;
    }
}

} // namespace

int RunFolderCommand(const FolderCommand& command, std::ostream& err) {
    FolderPlan plan;
    std::string error;
    if (!PlanFolderConversion(command.input, command.output, &plan, &error)) {
        Say(err, error);
        return ExitStatus::kBadUsage;
    }
    // The tables load as the stages are planned: a log that is a file of
    // the tree must be read as it is.
    std::vector<std::pair<dev_t, ino_t>> logUntouchable;
    // Device and inode identify a file whatever path leads to it, so a log reached by another name
    // still matches.
    for (const FolderFile& file : plan.files) {
        logUntouchable.emplace_back(file.identity.device, file.identity.inode);
    }
    FrontEndLog().SetUntouchable(std::move(logUntouchable));
    // Its destructor empties the list on every way out, the early return below included. Locals
    // die in reverse order, so the list outlasts the stages and the run.
    struct Release {
        ~Release() { FrontEndLog().SetUntouchable({}); }
    } release;
    const std::vector<StreamStage> stages = command.stages(&error);
    // An empty list is a failure only without prepare, which plans each file itself.
    if (stages.empty() && !command.prepare) {
        Say(err, error);
        return ExitStatus::kFailed;
    }
    if (command.verbose && !command.quiet) {
        for (const FolderNote& skipped : plan.skipped) {
            Say(err, skipped.path + ": skipped, " + skipped.reason);
        }
        const unsigned allowed = ConversionsTheDescriptorsAllow();
        // The file count caps what could run at once: with -j 8, 3 files and 4 allowed, 4 < 3 is
        // false and nothing is said; with 10 files, 4 < 8 prints the line.
        if (command.jobsAsked && allowed < std::min<std::size_t>(command.jobs, plan.files.size())) {
            Say(err, "-j " + std::to_string(command.jobs) + ": " + std::to_string(allowed) +
                         " files at once, as many as the limit of open files allows");
        }
    }
    // After the walk, lines come from the conversions' threads too.

    // "varnisk: archive: 1234 of 2000 files"; the failure lines are written over it.
    CProgressLine progress(err, command.progress && !command.quiet);
    std::size_t done = 0;
    FolderRunOptions options;
    options.threads = command.jobs;
    options.prototype.stages = stages;
    options.prototype.strict = command.strict;
    options.lock = command.lock;
    options.prepare = command.prepare;
    // The callback changes done and progress without taking a lock itself, so its calls must not
    // overlap.
    options.onEvent = [&](const FolderEvent& event) {
        std::vector<std::string> lines;
        switch (event.kind) {
        case FolderEvent::Kind::kUnreadable:
            lines.push_back(event.path + ": cannot list the folder: " + event.reason);
            break;
        case FolderEvent::Kind::kFolderFailed:
            lines.push_back(event.path + ": cannot make the folder: " + event.reason);
            if (event.filesNotTried != 0) {
                lines.back() += " (" + Files(event.filesNotTried) + " not converted)";
            }
            break;
        case FolderEvent::Kind::kFile: {
            // Counts failed files as well as converted ones.
            ++done;
            const ConversionReport& report = event.report;
            // A byte-order mark that overruled the operation's byte order
            // is news whether the file converted or not.
            const std::string order = DescribeMarkOrder(report.faults);
            if (!order.empty() && !command.quiet) {
                lines.push_back(event.file->input + ": " + order);
            }
            // Failures are reported even when quiet.
            if (report.outcome != ConversionReport::Outcome::kConverted) {
                lines.push_back(DescribeFailure(*event.file, report, command.target));
            } else if (!command.quiet) {
                const std::string faults = DescribeFaults(report.faults, command.target);
                if (!faults.empty()) {
                    lines.push_back(event.file->input + ": " + faults);
                } else if (command.verbose) {
                    lines.push_back(event.file->input + " -> " + event.file->output + " (" +
                                    std::to_string(report.bytesOut) + " bytes)");
                }
            }
            break;
        }
        }
        // Draw leaves the cursor at the end of its text, so a message written without clearing
        // would join it.
        if (!lines.empty()) {
            progress.Clear();
        }
        for (const std::string& line : lines) {
            Say(err, line);
        }
        // Due restarts its interval when it returns true, so ask once per draw.
        if (progress.Due()) {
            progress.Draw("varnisk: " + OneLine(command.input) + ": " + std::to_string(done) +
                          " of " + Files(plan.files.size()));
        }
    };
    const FolderSummary summary = RunFolderConversion(plan, options);
    progress.Clear();
    if (!command.quiet) {
        err << "varnisk: converted " << Files(summary.converted) << ", " << summary.failed
            << " failed";
        if (summary.skipped != 0) {
            err << ", " << summary.skipped << " skipped";
        }
        err << '\n';
    }
    // Skipped entries do not change the status.
    return summary.failed == 0 ? ExitStatus::kSuccess : ExitStatus::kFailed;
}
