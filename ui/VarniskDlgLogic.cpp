/*
 * Drives the conversion dialog: it turns the path field and the chosen operation into jobs, asks
 * about outputs, runs the engine and reports back through m_platform. PrepareConversion must come
 * first, since MakeJob uses the operation, cache folder and output folder it settles. Convert then
 * works on the job alone, so it can run in the background, while FinishConversion or
 * BatchJobFinished handles the outcome. A batch is a chain in which each finished job starts the
 * next until EndBatch sums up. A running job shares with the dialog only the cancel flag and the
 * two progress counters.
 */
#include "ui/VarniskDlgLogic.h"

#include "engine/Operations.h"
#include "engine/Plan.h"
#include "frontend/Conversion.h"
#include "frontend/EngineLog.h"
#include "frontend/ResultRendering.h"
#include "support/Log.h"
#include "ui/DialogTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

// Empty until OnInitDialog stores the current folder; until then Absolute returns relative paths
// unchanged. PrepareConversion also makes it the current folder again before each run.
std::filesystem::path g_startupFolder;

namespace {

// The one operation for which ParseOperation returns 0; the match is on the whole text.
constexpr const char* kLittleEndianToGbk = "UNICODE-little-endian-->GBK";

// The size of the input before the conversion has read any.
constexpr std::uint64_t kNoProgressYet = UINT64_MAX;

// The names are the exact pieces ParseOperation cuts from an operation's text, so a spelling
// changed here must change there too. Both UNICODE byte orders share one code, so a code alone
// cannot tell them apart; jobs therefore carry the operation's text as well.
const std::vector<std::pair<const char*, EncodingCode>>& Names() {
    static const std::vector<std::pair<const char*, EncodingCode>> names = {
        {"GB", Encoding::kGb},
        {"BIG5", Encoding::kBig5},
        {"拼音", Encoding::kPinyin},
        {"字体拆分", Encoding::kComponents},
        {"HZ", Encoding::kHz},
        {"UNICODE-little-endian", Encoding::kUnicode},
        {"UNICODE-big-endian", Encoding::kUnicode},
        {"UTF8", Encoding::kUtf8},
        {"UTF7", Encoding::kUtf7},
        {"GBK", Encoding::kGbk},
    };
    return names;
}

// The list sorts as a Chinese user sees it, which is the byte order of the
// texts in GB; our texts are UTF-8, so compare their GB form.
std::string GbSortKey(const std::string& text) {
    // A converter is opened for each key. If it cannot be opened, the UTF-8 text is the key, so
    // the list still gets a consistent order, though by other bytes.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    // Twice the input length is always enough, since a GBK character takes at most two bytes and
    // comes from at least one byte of UTF-8. "拼音" has 6 bytes, so the buffer has 12; 4 are filled,
    // outLeft ends at 8, and the key is cut to 12 - 8 = 4.
    std::string key(text.size() * 2, '\0');
    // iconv takes a pointer to non-const char but does not write to the input, so the cast leaves
    // text unchanged.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = key.data();
    std::size_t outLeft = key.size();
    const std::size_t status = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // A text GBK cannot hold sorts by its UTF-8 bytes. The key depends on the text alone, so
    // GbLess stays a valid ordering even when some texts fall back and others do not.
    if (status == static_cast<std::size_t>(-1)) {
        return text;
    }
    key.resize(key.size() - outLeft);
    return key;
}

// The conversion runs while the window goes on, so it must not depend on the
// current folder: relative paths are the start-up folder's.
std::filesystem::path Absolute(const std::filesystem::path& path) {
    return path.is_relative() && !g_startupFolder.empty() ? g_startupFolder / path : path;
}

bool GbLess(const std::string& a, const std::string& b) {
    return GbSortKey(a) < GbSortKey(b);
}

// What the success message adds when the conversion replaced input or read
// it in the order of its byte-order mark: a line each, or none.
std::vector<std::string> ConversionNotes(const TextFaults& faults, const std::string& operation) {
    // For "GBK-->UTF8" the arrow is at 3, so the target is the text from 6 on, "UTF8". Without an
    // arrow the whole operation is named as the target.
    const std::size_t arrow = operation.find("-->");
    const std::string target = arrow == std::string::npos ? operation : operation.substr(arrow + 3);
    std::vector<std::string> notes;
    if (faults.orderFromMark != TextFaults::MarkOrder::kAsAsked) {
        notes.push_back(std::string(Message::kReadInMarkOrder) +
                        (faults.orderFromMark == TextFaults::MarkOrder::kBigEndian
                             ? "UNICODE-big-endian"
                             : "UNICODE-little-endian") +
                        Message::kReadInMarkOrderRest);
    }
    // Gives an empty string when no offset was recorded, so the count can stand in the message
    // without a position.
    auto firstAt = [](const char* head, std::uint64_t offset) {
        return offset == TextFaults::kNone ? std::string()
                                           : head + std::to_string(offset) + Message::kFirstAtRest;
    };
    if (faults.Any()) {
        std::string line;
        if (faults.malformed != 0) {
            line = Message::kMalformedCount + std::to_string(faults.malformed) +
                   Message::kMalformedRest +
                   firstAt(Message::kFirstMalformedAt, faults.firstMalformedAt);
        }
        // The two counts share one line. When malformed input was already mentioned, a different
        // opening joins the second count to the first; otherwise this part starts the line itself.
        if (faults.unmappable != 0) {
            line += faults.malformed != 0 ? Message::kUnmappableAfterMalformed
                                          : Message::kUnmappableCount;
            line += std::to_string(faults.unmappable) + Message::kUnmappableIn + target +
                    Message::kUnmappableRest +
                    firstAt(Message::kFirstUnmappableAt, faults.firstUnmappableAt);
        }
        notes.push_back(line + Message::kFaultsReplaced);
    }
    return notes;
}

// The separator goes before each line, the first included, so the result can be appended directly
// to a message. No lines give an empty string, which adds nothing.
std::string Joined(const std::vector<std::string>& lines, const char* before) {
    std::string text;
    for (const std::string& line : lines) {
        text += before + line;
    }
    return text;
}

// A message on one line: its own line breaks become spaces.
std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The extra step over the second character makes "\r\n" one space instead of two. A lone
        // '\r' or '\n' is copied as it is. At the last character compare sees one character only,
        // which cannot match.
        if (text.compare(i, 2, "\r\n") == 0) {
            line += ' ';
            ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}

// stat follows links, so a link to a regular file counts. Devices and FIFOs do not, and so raise
// no question about replacing them.
bool IsRegularFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folder an output makes its file in: the final target's for a link
// followed, none for a device or FIFO, which are written in place.
std::optional<std::filesystem::path> FolderWrittenIn(const std::filesystem::path& output) {
    struct stat status {};
    // A path that stat cannot follow, such as a file still to be made, falls through to its own
    // parent folder. For an existing file, canonical resolves the links first, because the link's
    // folder may be writable while the target's is not.
    if (::stat(output.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(output, error);
        if (!error) {
            return target.parent_path();
        }
    }
    const std::filesystem::path folder = output.parent_path();
    // A bare file name has an empty parent path, which stat would reject; "." names the same
    // folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// At most this many paths are listed in a question.
constexpr std::size_t kListedFiles = 10;

// With 12 paths, the first ten get a line each and the closing text says 2 more. Each entry starts
// with its own line break, so the list follows the question's first line directly.
std::string ListedPaths(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < kListedFiles; ++i) {
        text += "\r\n" + paths[i];
    }
    if (paths.size() > kListedFiles) {
        text += Message::kMoreFiles + std::to_string(paths.size() - kListedFiles) +
                Message::kMoreFilesRest;
    }
    return text;
}

// Changes only ASCII a to z, whatever the locale; other bytes, such as digits, spaces and line
// breaks of a hex dump, pass through.
std::string ToUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

} // namespace

// Built on the first call and kept for the program's life, so callers may hold the reference. The
// order is the engine's own, not the order of the list on screen.
const std::vector<std::string>& CVarniskDlgLogic::Operations() {
    static const std::vector<std::string> operations = [] {
        std::vector<std::string> texts;
        for (const OperationInfo& operation : AllOperations()) {
            texts.emplace_back(operation.text);
        }
        return texts;
    }();
    return operations;
}

// The stable sort keeps operations with equal keys in engine order, which matches how OnInitDialog
// inserts them with upper_bound.
std::vector<std::string> CVarniskDlgLogic::SortedOperations() {
    std::vector<std::string> sorted = Operations();
    std::stable_sort(sorted.begin(), sorted.end(), GbLess);
    return sorted;
}

void CVarniskDlgLogic::OnInitDialog() {
    m_platform.StringsToFields(m_inputPath, m_hexText);
    m_platform.AddAboutEntry(DialogText::kAboutMenuEntry);
    g_startupFolder = m_platform.CurrentFolder();
    // ParseOperation looks names up in this map, so it must be filled before the first conversion.
    // emplace keeps the first code if a name occurs twice.
    for (const auto& [name, code] : Names()) {
        m_codeByName.emplace(name, code);
    }
    for (const std::string& operation : Operations()) {
        // m_listEntries mirrors the window's list: each operation goes into both at the same
        // index, so an index found here can be passed to SelectOperation. upper_bound puts an
        // equal entry after the ones already there.
        const auto place =
            std::upper_bound(m_listEntries.begin(), m_listEntries.end(), operation, GbLess);
        const int index = static_cast<int>(place - m_listEntries.begin());
        m_listEntries.insert(place, operation);
        m_platform.InsertOperation(index, operation);
    }
    // The list opens where it always has, on the first of the operations a
    // user of the first version knew.
    const auto initial = std::find(m_listEntries.begin(), m_listEntries.end(), kInitialOperation);
    m_platform.SelectOperation(
        initial == m_listEntries.end() ? 0 : static_cast<int>(initial - m_listEntries.begin()));
    OnClearResults();
}

// Empties the hex text and the page view but keeps the path, which is written back to the window
// together with the cleared text.
void CVarniskDlgLogic::OnClearResults() {
    m_platform.Navigate("about:blank");
    m_hexText.clear();
    m_platform.StringsToFields(m_inputPath, m_hexText);
}

void CVarniskDlgLogic::OnBrowse() {
    OnFilesChosen(m_platform.ChooseInputFiles());
}

// Ignored while busy, so a running batch keeps the path field it updates. A choice of no files
// leaves the field as it was.
void CVarniskDlgLogic::OnFilesChosen(const std::vector<std::string>& paths) {
    if (paths.empty() || m_busy) {
        return;
    }
    if (paths.size() == 1) {
        m_pendingFiles.clear();
        m_pendingFieldText.clear();
        m_inputPath = paths.front();
    } else {
        // The list is kept beside its text because QuotedPaths does not escape quotes: a path
        // holding '"' could not be split back out of the field. The saved text lets InputsOfField
        // see whether the user has edited the field since.
        m_pendingFiles = paths;
        m_pendingFieldText = QuotedPaths(paths);
        m_inputPath = m_pendingFieldText;
    }
    m_platform.StringsToFields(m_inputPath, m_hexText);
}

void CVarniskDlgLogic::OnAbout() {
    m_platform.RunAboutBox();
}

bool CVarniskDlgLogic::OnSysCommand(unsigned id) {
    // The low four bits are masked off before the comparison, so ids 16 to 31 all open the about
    // box: 0x1F & 0xFFF0 is 0x10. Other ids return false, leaving them to the caller.
    if ((id & 0xFFF0u) == 16u) {
        OnAbout();
        return true;
    }
    return false;
}

void CVarniskDlgLogic::OnExit() {
    if (m_busy) {
        // The engine goes below; the conversion that uses it must end first.
        m_cancel = true;
        // Waiting also protects this object: the running job holds a pointer to m_cancel and a
        // progress callback that writes m_done and m_total.
        m_platform.WaitForBackground();
        m_batch.clear();
        SetBusy(false);
    }
    CMorvane::DestroyInstance();
    m_platform.EndDialog();
}

// Sets m_sourceCode, m_targetCode and m_operation from the current list entry. The return value is
// 0 for little-endian UNICODE to GBK and 1 for the rest; PrepareConversion calls it only for the
// members it sets.
std::int32_t CVarniskDlgLogic::ParseOperation() {
    const std::string operation = m_platform.CurrentOperation();
    const std::size_t p = operation.find('>');
    std::string source = operation;
    std::string target = operation;
    if (p != std::string::npos) {
        // The source ends before the two dashes of the arrow. In "GBK-->UTF8" the '>' is at 5, so
        // the source is the first 3 characters and the target starts at 6. With '>' at 0 or 1, p -
        // 2 would wrap around, so the source stays the whole text.
        if (p >= 2) {
            source = operation.substr(0, p - 2);
        }
        target = operation.substr(p + 1);
    }
    // operator[] adds a name it does not hold with code 0, which stays.
    m_sourceCode = m_codeByName[source];
    m_targetCode = m_codeByName[target];
    m_operation = operation;
    return operation == kLittleEndianToGbk ? 0 : 1;
}

// Returns at least one entry, so callers may use front() without a check; an empty field gives one
// empty path, which Convert reports as invalid.
std::vector<std::string> CVarniskDlgLogic::InputsOfField() const {
    if (!m_pendingFiles.empty() && m_inputPath == m_pendingFieldText) {
        return m_pendingFiles;
    }
    // Two or more quoted paths make a batch. Anything else, including text that does not split
    // cleanly, is taken as a single path exactly as typed.
    std::vector<std::string> listed = SplitQuotedPaths(m_inputPath);
    if (listed.size() >= 2) {
        return listed;
    }
    return {m_inputPath};
}

// The common first half of both ways to start. False means the user turned down a question, and
// nothing may be converted then.
bool CVarniskDlgLogic::PrepareConversion(std::vector<std::string>& inputs) {
    m_platform.FieldsToStrings(m_inputPath, m_hexText);
    m_platform.SetCurrentFolder(g_startupFolder);
    ParseOperation();
    m_cacheFolder = m_platform.CacheFolder();
    inputs = InputsOfField();
    // The questions come before the results are cleared, so a refusal leaves the previous results
    // on screen. They also come after the fields are read, since the outputs derive from the input
    // paths.
    if (!ConfirmOutputs(inputs)) {
        return false;
    }
    OnClearResults();
    // Reset before a job exists; a cancel left from the previous run would otherwise stop the new
    // one at once.
    m_cancel = false;
    return true;
}

// Asks until the outputs are settled, and returns false when the user gives up. Choosing another
// folder changes each output path, so the loop starts over and checks the new folder and its
// existing files the same way. m_outputFolder starts empty, so a folder chosen for an earlier run
// does not carry over.
bool CVarniskDlgLogic::ConfirmOutputs(const std::vector<std::string>& inputs) {
    m_outputFolder.clear();
    const bool several = inputs.size() > 1;
    for (;;) {
        std::vector<std::filesystem::path> outputs;
        for (const std::string& input : inputs) {
            // An input that cannot be read fails with its own message.
            if (!input.empty() && IsReadableFile(Absolute(input).c_str())) {
                outputs.push_back(Absolute(OutputOf(input, several)));
            }
        }

        std::vector<std::string> unwritable;
        std::vector<std::filesystem::path> folders;
        for (const std::filesystem::path& output : outputs) {
            const std::optional<std::filesystem::path> folder = FolderWrittenIn(output);
            // Each folder is checked once, however many outputs go there. Outputs written in place
            // have no folder to check.
            if (!folder || std::find(folders.begin(), folders.end(), *folder) != folders.end()) {
                continue;
            }
            folders.push_back(*folder);
            const std::string problem = FolderProblem(*folder);
            if (!problem.empty()) {
                unwritable.push_back(folder->string() + Message::kBatchReason + problem);
            }
        }
        if (!unwritable.empty()) {
            const int answer = m_platform.Ask(
                Message::kFolderNotWritable + ListedPaths(unwritable) + Message::kChooseOtherFolder,
                {Message::kAnswerChooseFolder, Message::kAnswerCancel});
            // Both questions offer another folder, but each has its own constant for that answer:
            // kChooseFolder here, kReplaceElsewhere in the question about replacing.
            if (answer != Answer::kChooseFolder) {
                return false;
            }
            m_outputFolder = m_platform.ChooseOutputFolder();
            if (m_outputFolder.empty()) {
                return false;
            }
            continue;
        }

        std::vector<std::string> existing;
        for (const std::filesystem::path& output : outputs) {
            if (IsRegularFile(output)) {
                existing.push_back(output.string());
            }
        }
        // Comes after the folder check, so "always replace" still does not skip the question about
        // a folder that cannot be written.
        if (existing.empty() || m_alwaysReplace) {
            return true;
        }
        switch (m_platform.Ask(Message::kReplaceQuestion + ListedPaths(existing) +
                                   Message::kReplaceQuestionEnd,
                               {Message::kAnswerReplace, Message::kAnswerAlwaysReplace,
                                Message::kAnswerChooseFolder, Message::kAnswerCancel})) {
        case Answer::kReplace:
            return true;
        case Answer::kAlwaysReplace:
            // Not reset at the start of a run, so later conversions by this object no longer ask
            // either.
            m_alwaysReplace = true;
            return true;
        case Answer::kReplaceElsewhere:
            m_outputFolder = m_platform.ChooseOutputFolder();
            if (m_outputFolder.empty()) {
                return false;
            }
            continue;
        default:
            return false;
        }
    }
}

// With no chosen folder, "/in/a.gb" gives "/in/a.gb.txt"; with "/out" chosen it gives
// "/out/a.gb.txt". The output path from the options serves a single input only, since several
// inputs would all land in that one file.
std::string CVarniskDlgLogic::OutputOf(const std::string& inputPath, bool several) const {
    const bool ownOutput = !m_options.outputPath.empty() && !several;
    if (m_outputFolder.empty()) {
        return ownOutput ? m_options.outputPath.string() : inputPath + ".txt";
    }
    const std::filesystem::path name =
        ownOutput
            ? m_options.outputPath.filename()
            : std::filesystem::path(std::filesystem::path(inputPath).filename().string() + ".txt");
    return (m_outputFolder / name).string();
}

// Copies what the conversion needs into the job, so Convert reads no dialog members from its
// thread. m_batch must already be filled for a batch, because it decides whether the output path
// from the options applies.
std::unique_ptr<ConversionJob> CVarniskDlgLogic::MakeJob(const std::string& inputPath) {
    auto job = std::make_unique<ConversionJob>();
    job->shownInput = inputPath;
    job->shownOutput = OutputOf(inputPath, !m_batch.empty());
    // An empty input leaves both paths empty; joined to the start-up folder it would name the
    // folder itself.
    if (!inputPath.empty()) {
        job->input = Absolute(inputPath);
        job->output = Absolute(job->shownOutput);
    }
    job->operation = m_operation;
    const OperationInfo* known = FindOperation(m_operation);
    // The engine's own entry for the operation decides the target; the code parsed from the name
    // serves only when the engine does not know the operation.
    job->target = known != nullptr ? known->target : m_targetCode;
    job->writePage = m_options.writePage;
    job->renderHexView = m_options.renderHexView;
    job->hexViewLimit = m_options.hexViewLimit;
    job->pageFolders = {g_startupFolder};
    if (!m_cacheFolder.empty()) {
        // A launcher may start the program in a folder it cannot write, such
        // as "/"; the page then goes where the user's caches go.
        job->pageFolders.push_back(m_cacheFolder);
    }
    m_done = 0;
    m_total = kNoProgressYet;
    // Called while the conversion runs, perhaps on another thread, so it only stores two atomics
    // that OnProgressTick reads later. Relaxed order is enough because the values are only
    // displayed. An unknown total is stored as 0, distinct from kNoProgressYet.
    job->progress = [this](std::uint64_t done, std::optional<std::uint64_t> total) {
        m_done.store(done, std::memory_order_relaxed);
        m_total.store(total.value_or(0), std::memory_order_relaxed);
    };
    job->cancel = &m_cancel;
    return job;
}

namespace {

// Opens the page in the first folder that takes it.
std::filesystem::path OpenPage(CResultPageWriter& page, const ConversionJob& job) {
    const std::vector<FileIdentity> untouchable = FilesOfConversion(job.input, job.output);
    for (std::size_t i = 0; i < job.pageFolders.size(); ++i) {
        const std::filesystem::path& folder = job.pageFolders[i];
        // The first folder, the start-up folder, is used as it stands. Later ones, such as the
        // cache folder, may not exist yet and are created; an error there is ignored, as Open then
        // decides.
        if (i > 0) {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
        }
        const std::filesystem::path path = folder / "result.htm";
        std::string error;
        if (page.Open(path, untouchable, &error)) {
            return path;
        }
    }
    return {};
}

} // namespace

// Uses the job and not the dialog, which lets OnStart run it from a lambda that does not capture
// this. Failures are left in job.outcome and job.failure rather than shown, since messages belong
// to the completion step.
void CVarniskDlgLogic::Convert(ConversionJob& job) {
    job.page.clear();
    job.hexText.clear();
    if (job.shownInput.empty() || !IsReadableFile(job.input.c_str())) {
        job.outcome = ConversionOutcome::InvalidPath;
        job.failure = Message::kInvalidPath;
        return;
    }
    // Stands as the explanation when PlanRequest gives no plan at all; when there is a plan, its
    // stages call may replace it.
    std::string reason = "no converter serves this conversion";
    ConversionRequest request;
    // The tables load, and log, as the conversion plans: a log that is the
    // input must be read as it is, not emptied first.
    LogEngineToFrontEndLog();
    struct stat inputStatus {};
    if (::stat(job.input.c_str(), &inputStatus) == 0) {
        // The log is told the input's device and inode, not its path, so the input is recognised
        // under another name or through a link too.
        FrontEndLog().SetUntouchable({{inputStatus.st_dev, inputStatus.st_ino}});
    }
    // Lifts the restriction on each way out of Convert, the early returns included, so it does not
    // last into the next conversion.
    struct ReleaseLog {
        ~ReleaseLog() { FrontEndLog().SetUntouchable({}); }
    } releaseLog;
    TextRequest asked;
    asked.operation = job.operation;
    // The list holds only operations the engine serves; another name keeps
    // the reason above.
    if (const std::optional<ConversionPlan> plan = PlanRequest(asked, nullptr)) {
        request.stages = plan->stages(&reason);
    }
    if (request.stages.empty()) {
        job.outcome = ConversionOutcome::ConversionFailed;
        job.failure = std::string(Message::kConversionFailed) + "\r\n" + reason;
        return;
    }

    request.input = job.input.string();
    request.output = job.output.string();
    request.progress = job.progress;
    request.cancel = job.cancel;

    // A limit of 0 in the options means no limit. The sink is attached even when no hex view is
    // wanted, then with a limit of 0.
    const std::size_t hexLimit = job.hexViewLimit != 0 ? job.hexViewLimit : SIZE_MAX;
    CHexViewSink hexView(job.renderHexView ? hexLimit : 0);
    // The request holds plain pointers to hexView and page, so both must live until RunConversion
    // has returned.
    request.observers.push_back(&hexView);
    CResultPageWriter page(job.target);
    std::filesystem::path pagePath;
    if (job.writePage) {
        pagePath = OpenPage(page, job);
        if (!pagePath.empty()) {
            // Attached only when a file was opened. If not, the conversion still runs, because the
            // converted output matters more than its page.
            request.observers.push_back(&page);
        }
    }

    job.report = RunConversion(request);
    const ConversionReport& report = job.report;
    switch (report.outcome) {
    case ConversionReport::Outcome::kConverted:
        break;
    case ConversionReport::Outcome::kInputUnreadable:
        job.outcome = ConversionOutcome::InvalidPath;
        job.failure = Message::kInvalidPath;
        return;
    case ConversionReport::Outcome::kCancelled:
        job.outcome = ConversionOutcome::Cancelled;
        return;
    default:
        // The remaining outcomes are told apart by the file that failed: a failure on the output
        // names that file and says whether opening or writing went wrong, while others give just
        // the engine's reason.
        if (report.failedFile == request.output) {
            job.outcome = ConversionOutcome::OutputFailed;
            job.failure = std::string(report.outputOpened ? Message::kCannotWriteOutput
                                                          : Message::kCannotOpenOutput) +
                          "\r\n" + job.shownOutput + Message::kBatchReason + report.reason;
            return;
        }
        job.outcome = ConversionOutcome::ConversionFailed;
        job.failure = std::string(Message::kConversionFailed) + "\r\n" + report.reason;
        return;
    }

    job.outcome = ConversionOutcome::Converted;
    if (job.renderHexView) {
        const std::vector<unsigned char>& kept = hexView.Kept();
        job.hexText = ToUpper(FormatHexView(kept.data(), kept.size()));
        // Total counts the bytes that passed and Kept holds those within the limit. With a limit
        // of 1000 and 5000 bytes converted, the heading says 1000 of 5000; when nothing was cut
        // there is no heading.
        if (hexView.Total() > kept.size()) {
            job.hexText = std::string(Message::kHexPreviewShown) + std::to_string(kept.size()) +
                          Message::kHexPreviewOf + std::to_string(hexView.Total()) +
                          Message::kHexPreviewRest + job.hexText;
        }
    }
    if (job.writePage) {
        std::string pageError;
        if (!pagePath.empty() && page.Finish(&pageError)) {
            job.page = pagePath;
        } else {
            job.failure = Message::kCannotWritePage;
            // Replaces Converted, but the output file is complete and the hex text is already set;
            // FinishConversion and BatchJobFinished therefore treat PageFailed as a conversion
            // that worked.
            job.outcome = ConversionOutcome::PageFailed;
        }
    }
}

// An empty page path means no page was wanted or it could not be written; the page view then keeps
// the blank page OnClearResults put there.
void CVarniskDlgLogic::ShowResults(const ConversionJob& job) {
    m_hexText = job.hexText;
    m_platform.StringsToFields(m_inputPath, m_hexText);
    if (!job.page.empty()) {
        m_platform.Navigate(FileAddress(job.page));
    }
}

// Runs after Convert has ended, on the side that owns the window. A failed page gives two
// messages, first that the file was converted and then the page error, but m_lastRunSucceeded is
// true for Converted alone.
ConversionOutcome CVarniskDlgLogic::FinishConversion(const ConversionJob& job) {
    m_lastRunSucceeded = job.outcome == ConversionOutcome::Converted;
    switch (job.outcome) {
    case ConversionOutcome::Cancelled:
        // A cancelled conversion writes nothing, so an output there is the
        // older one.
        m_platform.ShowMessage(MessageKind::Information,
                               IsRegularFile(job.output)
                                   ? Message::kCancelledKept + job.shownOutput
                                   : std::string(Message::kCancelledNothingWritten));
        break;
    case ConversionOutcome::Converted:
    case ConversionOutcome::PageFailed: {
        const bool substitutes = job.report.faults.Any();
        m_platform.ShowMessage(
            substitutes ? MessageKind::Warning : MessageKind::Information,
            (substitutes ? Message::kConvertedWithSubstitutesPrefix : Message::kConvertedPrefix) +
                job.shownOutput +
                Joined(ConversionNotes(job.report.faults, job.operation), "\r\n"));
        ShowResults(job);
        if (job.outcome == ConversionOutcome::PageFailed) {
            m_platform.ShowMessage(MessageKind::Error, job.failure);
        }
        break;
    }
    default:
        m_platform.ShowMessage(MessageKind::Error, job.failure);
    }
    return job.outcome;
}

// Converts on the calling thread and returns when the outcome has been shown. A refused question
// counts as Cancelled and shows no message.
ConversionOutcome CVarniskDlgLogic::OnStartConversion() {
    std::vector<std::string> inputs;
    if (!PrepareConversion(inputs)) {
        m_lastRunSucceeded = false;
        return ConversionOutcome::Cancelled;
    }
    const std::unique_ptr<ConversionJob> job = MakeJob(inputs.front());
    Convert(*job);
    return FinishConversion(*job);
}

void CVarniskDlgLogic::OnStart() {
    if (m_busy) {
        return;
    }
    std::vector<std::string> inputs;
    if (!PrepareConversion(inputs)) {
        m_lastRunSucceeded = false;
        return;
    }
    if (inputs.size() > 1) {
        StartBatch(std::move(inputs));
        return;
    }
    std::shared_ptr<ConversionJob> job = MakeJob(inputs.front());
    // Set before the job starts, so a second start is ignored and OnCancelConversion takes effect.
    // Both lambdas share the job, which keeps it alive until the completion step has read it.
    SetBusy(true);
    m_platform.RunInBackground([job] { Convert(*job); },
                               [this, job] {
                                   // Cleared before FinishConversion, so the window is no longer
                                   // busy while the messages are open.
                                   SetBusy(false);
                                   FinishConversion(*job);
                               });
}

// Only raises the flag. The running conversion sees it through job->cancel, and a batch checks it
// before starting another file.
void CVarniskDlgLogic::OnCancelConversion() {
    if (m_busy) {
        m_cancel = true;
    }
}

void CVarniskDlgLogic::SetBusy(bool busy) {
    m_busy = busy;
    m_platform.ShowBusy(busy);
}

void CVarniskDlgLogic::OnProgressTick() {
    if (!m_busy) {
        return;
    }
    const std::uint64_t done = m_done.load(std::memory_order_relaxed);
    const std::uint64_t total = m_total.load(std::memory_order_relaxed);
    const std::uint64_t files = m_batch.empty() ? 1 : m_batch.size();
    // m_batchNext already points past the running file, so the files before it number one less.
    const std::uint64_t before = m_batch.empty() ? 0 : m_batchNext - 1;
    // -1 stands for progress of unknown length. Inside a batch such a file counts as 0 until it
    // ends, so the bar still shows the files done.
    if (total == 0 && files == 1) {
        // A stream of unknown length.
        m_platform.ShowProgress(-1);
        return;
    }
    // Each file counts as an equal share of the whole.
    const std::uint64_t share = total == 0 || total == kNoProgressYet
                                    ? 0
                                    : std::min<std::uint64_t>(done, total) * 1000 / total;
    // In thousandths: with 4 files, the third running and half read, before is 2 and share 500, so
    // the value is (2000 + 500) / 4 = 625.
    m_platform.ShowProgress(static_cast<int>((before * 1000 + share) / files));
}

// Counters and lists from an earlier batch are cleared here. The pending choice is dropped too,
// because RunNextOfBatch overwrites the field it belongs to.
void CVarniskDlgLogic::StartBatch(std::vector<std::string> inputs) {
    m_pendingFiles.clear();
    m_pendingFieldText.clear();
    m_batch = std::move(inputs);
    m_batchNext = 0;
    m_batchConverted = 0;
    m_batchWithSubstitutes = 0;
    m_batchFailed = 0;
    m_batchLines.clear();
    m_batchOutputs.clear();
    m_batchCancelledFile.clear();
    m_lastConverted.reset();
    SetBusy(true);
    RunNextOfBatch();
}

// Starts one file and returns; BatchJobFinished calls it again, so conversions run one at a time.
// The loop itself repeats only for files skipped without a job being run.
void CVarniskDlgLogic::RunNextOfBatch() {
    while (m_batchNext < m_batch.size() && !m_cancel) {
        m_platform.ShowProgress(static_cast<int>(m_batchNext * 1000 / m_batch.size()));
        // The path field names the file being converted, and the last one after.
        m_inputPath = m_batch[m_batchNext];
        m_platform.StringsToFields(m_inputPath, m_hexText);
        std::shared_ptr<ConversionJob> job = MakeJob(m_inputPath);
        ++m_batchNext;
        // Two files of one name from two folders put into one chosen folder:
        // the second would replace the first's result.
        const auto earlier = std::find(m_batchOutputs.begin(), m_batchOutputs.end(), job->output);
        // Skipped files leave empty paths in m_batchOutputs, and the test for an empty output
        // keeps those from matching.
        if (!job->output.empty() && earlier != m_batchOutputs.end()) {
            const std::string& first =
                m_batch[static_cast<std::size_t>(earlier - m_batchOutputs.begin())];
            ++m_batchFailed;
            m_batchLines.push_back(job->shownInput + Message::kBatchReason +
                                   Message::kBatchFileFailed + Message::kSameOutputAs + first +
                                   Message::kSameOutputAsRest);
            // An empty entry holds the skipped file's place; without it, later positions would no
            // longer match m_batch.
            m_batchOutputs.emplace_back();
            continue;
        }
        m_batchOutputs.push_back(job->output);
        m_platform.RunInBackground([job] { Convert(*job); },
                                   [this, job] { BatchJobFinished(job); });
        return;
    }
    EndBatch();
}

void CVarniskDlgLogic::BatchJobFinished(const std::shared_ptr<ConversionJob>& job) {
    std::string line = job->shownInput + Message::kBatchReason;
    switch (job->outcome) {
    case ConversionOutcome::Cancelled:
        m_batchCancelledFile = job->shownInput;
        // The cancelled file gets no line of its own, only its name for the summary.
        // RunNextOfBatch sees m_cancel still set and goes straight to EndBatch.
        RunNextOfBatch();
        return;
    case ConversionOutcome::Converted:
    case ConversionOutcome::PageFailed: {
        ++m_batchConverted;
        m_lastConverted = job;
        line += Message::kBatchFileConverted;
        const std::vector<std::string> notes = ConversionNotes(job->report.faults, job->operation);
        if (!notes.empty()) {
            line += Message::kBatchFileNotes + Joined(notes, "");
        }
        if (job->report.faults.Any()) {
            ++m_batchWithSubstitutes;
        }
        break;
    }
    default:
        ++m_batchFailed;
        // A failure text may span several lines, but the summary gives each file one.
        line += Message::kBatchFileFailed + OneLine(job->failure);
    }
    m_batchLines.push_back(line);
    RunNextOfBatch();
}

// Reached when the files run out or the batch is cancelled. The count is taken before m_batch is
// cleared, and the clearing matters: a non-empty m_batch is what marks a batch for MakeJob and
// OnProgressTick.
void CVarniskDlgLogic::EndBatch() {
    const bool cancelled = m_cancel;
    const std::size_t files = m_batch.size();
    m_batch.clear();
    SetBusy(false);
    // Only the last converted file is shown, even when files after it failed.
    if (m_lastConverted) {
        ShowResults(*m_lastConverted);
    }
    // Requires that the batch ran to its end, that no file failed and that the page of the last
    // converted file was written.
    m_lastRunSucceeded = !cancelled && m_batchFailed == 0 && m_lastConverted &&
                         m_lastConverted->outcome == ConversionOutcome::Converted;

    std::string summary;
    if (cancelled) {
        summary = Message::kBatchCancelledTotal + std::to_string(files) +
                  Message::kBatchCancelledConverted + std::to_string(m_batchConverted) +
                  Message::kBatchCancelledEnd;
        if (!m_batchCancelledFile.empty()) {
            summary += Message::kBatchCancelledFile + m_batchCancelledFile +
                       Message::kBatchCancelledFileRest;
        }
    } else {
        const bool substitutes = m_batchWithSubstitutes > 0;
        summary = (substitutes ? Message::kBatchWithSubstitutesTotal : Message::kBatchTotal) +
                  std::to_string(files) + Message::kBatchConverted +
                  std::to_string(m_batchConverted);
        if (substitutes) {
            summary += Message::kBatchWithSubstitutes + std::to_string(m_batchWithSubstitutes) +
                       Message::kBatchWithSubstitutesRest + Message::kBatchFailedAfterSubstitutes;
        } else {
            summary += Message::kBatchFailed;
        }
        summary += std::to_string(m_batchFailed) + Message::kBatchEnd;
    }
    if (m_batchConverted > 0) {
        summary += m_outputFolder.empty() ? std::string(Message::kBatchOutputs)
                                          : Message::kBatchOutputsIn + m_outputFolder.string() +
                                                Message::kBatchOutputsInRest;
    }
    if (m_lastConverted && m_lastConverted->outcome == ConversionOutcome::PageFailed) {
        summary += std::string("\r\n") + Message::kCannotWritePage;
    }
    summary += Joined(m_batchLines, "\r\n");
    m_lastConverted.reset();
    // A failed file outweighs substitutes. A cancelled batch is shown as information whatever its
    // counts, since the user ended it.
    const MessageKind kind = m_batchFailed > 0            ? MessageKind::Error
                             : m_batchWithSubstitutes > 0 ? MessageKind::Warning
                                                          : MessageKind::Information;
    m_platform.ShowMessage(cancelled ? MessageKind::Information : kind, summary);
}

bool IsReadableFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // Asked without opening: a writer waiting at a FIFO would take a reader
    // that comes and goes for the conversion's, and find the FIFO closed.
    struct stat status {};
    if (::stat(path, &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    // AT_EACCESS checks with the effective user and group, which are the ones a later open uses;
    // plain access would check the real ones.
    return ::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
}

// Returns an empty string when a file can be made in the folder, otherwise the system's reason.
// Making one needs both write and search permission, so both are asked for.
std::string FolderProblem(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return SystemReason(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return SystemReason(ENOTDIR);
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return SystemReason(errno);
    }
    return {};
}

std::string QuotedPaths(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "\"" : " \"") + path + "\"";
    }
    return text;
}

// Reads what QuotedPaths writes. The text "a" "b c", quotes included, gives a and b c: the second
// quote pair is at 4 and 8, so 8 - 4 - 1 = 3 characters are taken. Text that breaks the form gives
// an empty list rather than the paths read so far, so a half-understood field never starts a
// batch.
std::vector<std::string> SplitQuotedPaths(const std::string& text) {
    std::vector<std::string> paths;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        if (at == text.size()) {
            return paths;
        }
        const std::size_t end = text.find('"', at + 1);
        // Rejects a path without an opening quote, one whose quote is not closed, and an empty
        // pair of quotes.
        if (text[at] != '"' || end == std::string::npos || end == at + 1) {
            return {};
        }
        paths.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
        // A closing quote must be followed by a space or the end, so "a""b" is rejected.
        if (at < text.size() && text[at] != ' ') {
            return {};
        }
    }
}

// Files are identified by device and inode, so two names for one file compare equal. A path that
// stat cannot follow, such as an output not made yet, is left out, so the result has zero to two
// entries.
std::vector<FileIdentity> FilesOfConversion(const std::filesystem::path& input,
                                            const std::filesystem::path& output) {
    std::vector<FileIdentity> files;
    for (const std::filesystem::path& path : {input, output}) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            files.push_back({status.st_dev, status.st_ino, S_ISREG(status.st_mode)});
        }
    }
    return files;
}

std::string FileAddress(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::string address = "file://";
    for (const char c : absolute) {
        // Without the cast, a byte above 0x7F could be negative where char is signed, and b >> 4
        // would index outside kHex.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~' ||
                           b == '/';
        if (plain) {
            address += c;
        } else {
            // Each other byte becomes three characters: a space, 0x20, becomes %20, and 拼, three
            // bytes in UTF-8, becomes %E6%8B%BC. '%' itself is escaped too, so a file name
            // containing "%20" stays distinct from one with a space.
            address += '%';
            address += kHex[b >> 4];
            address += kHex[b & 0x0F];
        }
    }
    return address;
}
