#include "cli/FolderCommand.h"

#include "cli/ProgressLine.h"
#include "cli/VarniskCli.h"
#include "frontend/FolderConversion.h"


namespace {

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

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
        return (report.failedFile.empty() ? file.input : report.failedFile) + ": " +
               report.reason;
    }
}

} // namespace

int RunFolderCommand(const FolderCommand& command, const std::vector<StreamStage>& stages,
                     std::ostream& err) {
    FolderPlan plan;
    std::string error;
    if (!PlanFolderConversion(command.input, command.output, &plan, &error)) {
        err << "varnisk: " << error << '\n';
        return ExitStatus::kBadUsage;
    }
    if (command.verbose && !command.quiet) {
        for (const FolderNote& skipped : plan.skipped) {
            err << "varnisk: " << skipped.path << ": skipped, " << skipped.reason << '\n';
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
    options.onEvent = [&](const FolderEvent& event) {
        std::string line;
        switch (event.kind) {
        case FolderEvent::Kind::kUnreadable:
            line = event.path + ": cannot list the folder: " + event.reason;
            break;
        case FolderEvent::Kind::kFolderFailed:
            line = event.path + ": cannot make the folder: " + event.reason;
            if (event.filesNotTried != 0) {
                line += " (" + Files(event.filesNotTried) + " not converted)";
            }
            break;
        case FolderEvent::Kind::kFile: {
            ++done;
            const ConversionReport& report = event.report;
            // A byte-order mark that overruled the operation's byte order
            // is news whether the file converted or not.
            const std::string order = DescribeMarkOrder(report.faults);
            if (!order.empty() && !command.quiet) {
                line = event.file->input + ": " + order;
            }
            if (report.outcome != ConversionReport::Outcome::kConverted) {
                line += (line.empty() ? "" : "\nvarnisk: ") +
                        DescribeFailure(*event.file, report, command.target);
            } else if (!command.quiet) {
                const std::string faults = DescribeFaults(report.faults, command.target);
                std::string more;
                if (!faults.empty()) {
                    more = event.file->input + ": " + faults;
                } else if (command.verbose) {
                    more = event.file->input + " -> " + event.file->output + " (" +
                           std::to_string(report.bytesOut) + " bytes)";
                }
                if (!more.empty()) {
                    line += (line.empty() ? "" : "\nvarnisk: ") + more;
                }
            }
            break;
        }
        }
        if (!line.empty()) {
            progress.Clear();
            err << "varnisk: " << line << '\n';
        }
        if (progress.Due()) {
            progress.Draw("varnisk: " + command.input + ": " + std::to_string(done) + " of " +
                          Files(plan.files.size()));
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
    return summary.failed == 0 ? ExitStatus::kSuccess : ExitStatus::kFailed;
}
