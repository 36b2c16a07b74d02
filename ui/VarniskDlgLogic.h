// The main dialog's logic: the name-to-code map, the operation list, the
// start-up folder and the handlers, written against CDialogPlatform.
#pragma once

#include "engine/Morvane.h"
#include "frontend/Conversion.h"
#include "frontend/Files.h"
#include "ui/DialogPlatform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The folder current when the dialog was initialised; every conversion makes
// it current again, so relative paths of the engine and the page resolve
// against it.
extern std::filesystem::path g_startupFolder;

struct ConversionOptions {
    // Of the conversion of one file; empty, and always for several files: the
    // input path with ".txt" appended.
    std::filesystem::path outputPath;
    bool writePage = true; // "result.htm" in the start-up (or cache) folder, then shown
    bool renderHexView = true;
    // A window cannot show a hex dump of many megabytes without freezing:
    // beyond this many bytes the hex view shows the first ones after a note
    // of how much that is. 0 shows everything.
    std::size_t hexViewLimit = 0;
};

enum class ConversionOutcome {
    Converted,
    InvalidPath,      // empty, missing, a folder, unreadable
    ConversionFailed, // a table could not be loaded, or reading or converting failed
    OutputFailed,     // the output file could not be created or written
    PageFailed,       // converted and written, but "result.htm" could not be written
    Cancelled,        // stopped on request; no output was written
};

// One file's conversion in three steps: made on the window's thread from the
// dialog's state, converted on any thread with no platform call, and its
// results shown on the window's thread again.
struct ConversionJob {
    // What was asked, fixed when the job is made.
    std::string shownInput;  // the path as the user gave it, for messages
    std::string shownOutput; // the output path as the success message names it
    std::filesystem::path input;
    std::filesystem::path output;
    std::string operation; // the list's text
    morvane::EncodingCode target = 0;
    bool writePage = true;
    bool renderHexView = true;
    std::size_t hexViewLimit = 0;
    // The page goes to the first of these that takes it.
    std::vector<std::filesystem::path> pageFolders;
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)> progress;
    const std::atomic<bool>* cancel = nullptr;

    // What came of it.
    ConversionOutcome outcome = ConversionOutcome::Cancelled;
    std::string failure; // the error message for a failed outcome
    ConversionReport report;
    std::string hexText;
    std::filesystem::path page; // the page written, empty when none
};

// The answers of the questions the logic asks, by their index.
namespace Answer {
// Existing results would be replaced.
inline constexpr int kReplace = 0;
inline constexpr int kAlwaysReplace = 1; // and ask no more while the dialog is open
inline constexpr int kReplaceElsewhere = 2;
inline constexpr int kKeepExisting = 3;
// An output folder cannot be written.
inline constexpr int kChooseFolder = 0;
inline constexpr int kGiveUp = 1;
} // namespace Answer

class CVarniskDlgLogic {
public:
    explicit CVarniskDlgLogic(CDialogPlatform& platform) : m_platform(platform) {}

    // The operations of the engine's table in the order they are added to
    // the list, and in the order the list shows them: by the GB bytes of
    // their texts, as a Chinese user sees a sorted list.
    static const std::vector<std::string>& Operations();
    static std::vector<std::string> SortedOperations();
    // Selected when the dialog opens.
    static constexpr const char* kInitialOperation = "GB-->BIG5";

    void OnInitDialog();
    // The start button: converts the path field's file, or the files chosen
    // together, in the background and shows the messages and results when
    // it is done. Existing results are replaced only when the user says so,
    // and an output folder that cannot be written is named with the offer of
    // another.
    void OnStart();
    // The same conversion of one file on the calling thread, returning its
    // outcome; Cancelled when the user chose not to go on.
    ConversionOutcome OnStartConversion();
    // Stops the conversion in the background; nothing is written of it.
    void OnCancelConversion();
    void OnClearResults();
    void OnBrowse();
    // Files dropped onto the dialog, chosen with "...", or named when the
    // program started: they fill the path field and wait for the start
    // button, which converts several one after another with the operation
    // selected and sums them up.
    void OnFilesChosen(const std::vector<std::string>& paths);
    void OnAbout();
    // True when the command was the about entry's (id masked with 0xFFF0 is
    // 16); the platform handles every other one itself.
    bool OnSysCommand(unsigned id);
    // Cancels a conversion in the background and waits for it first.
    void OnExit();
    // Shows the progress of the conversion in the background.
    void OnProgressTick();

    bool Busy() const { return m_busy; }
    // Whether the last conversion, or every file of the last several,
    // converted with its page written.
    bool LastRunSucceeded() const { return m_lastRunSucceeded; }

    // Splits the current operation at "-->" into m_sourceCode and
    // m_targetCode (unknown names are added with code 0) and returns the byte
    // order flag: 0 for "UNICODE-little-endian-->GBK", 1 otherwise.
    std::int32_t ParseOperation();

    // The job for one input with the operation and the options as they are
    // now. Makes no platform call: ParseOperation and the start-up folder
    // come first.
    std::unique_ptr<ConversionJob> MakeJob(const std::string& inputPath);
    // The output of an input as messages name it: beside the input with
    // ".txt" appended, or in the folder chosen for this run.
    std::string OutputOf(const std::string& inputPath, bool several) const;
    // Converts, writes the output and the page, and keeps what the views will
    // show. Makes no platform call.
    static void Convert(ConversionJob& job);
    // Shows the messages and the results of a converted job.
    ConversionOutcome FinishConversion(const ConversionJob& job);

    ConversionOptions m_options;

    std::string m_inputPath;
    std::map<std::string, morvane::EncodingCode> m_codeByName;
    morvane::EncodingCode m_sourceCode = 0;
    morvane::EncodingCode m_targetCode = 0;
    std::string m_hexText;

private:
    // The first part of every start: fields read, start-up folder current
    // again, the operation parsed, the inputs known; then whether the user
    // goes on where results exist or folders cannot be written. False when
    // not; the views are cleared only when the conversion goes ahead.
    bool PrepareConversion(std::vector<std::string>& inputs);
    // The files of the path field: those chosen together while it shows
    // them, else its one path.
    std::vector<std::string> InputsOfField() const;
    bool ConfirmOutputs(const std::vector<std::string>& inputs);
    void SetBusy(bool busy);
    void StartBatch(std::vector<std::string> inputs);
    void RunNextOfBatch();
    void BatchJobFinished(const std::shared_ptr<ConversionJob>& job);
    void EndBatch();
    void ShowResults(const ConversionJob& job);

    CDialogPlatform& m_platform;
    std::vector<std::string> m_listEntries; // what the list holds, in its order
    std::string m_operation;                // as ParseOperation last read it
    std::filesystem::path m_cacheFolder;

    bool m_busy = false;
    bool m_lastRunSucceeded = false;
    std::atomic<bool> m_cancel{false};
    // The input read so far of the conversion in the background, and its
    // size (0 when unknown, the largest value before the conversion has
    // told), written by its thread.
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};

    // Files chosen together, waiting for the start button, and the text the
    // path field shows for them.
    std::vector<std::string> m_pendingFiles;
    std::string m_pendingFieldText;
    // Set by the answer "always replace" until the dialog closes.
    bool m_alwaysReplace = false;
    // Where this run's outputs go when the user chose a folder for them.
    std::filesystem::path m_outputFolder;

    // Several files: what is left, a line for each one done, the counts, and
    // the last result.
    std::vector<std::string> m_batch;
    std::size_t m_batchNext = 0;
    std::size_t m_batchConverted = 0;
    std::size_t m_batchWithSubstitutes = 0;
    std::size_t m_batchFailed = 0;
    std::vector<std::string> m_batchLines;
    std::vector<std::filesystem::path> m_batchOutputs; // to tell when two share one
    std::string m_batchCancelledFile;
    std::shared_ptr<ConversionJob> m_lastConverted;
};

// True when path names something other than a folder that the process may
// read.
bool IsReadableFile(const char* path);

// Why the process cannot make files in folder (the system's reason), or ""
// when it can.
std::string FolderProblem(const std::filesystem::path& folder);

// The paths as the path field shows several files: each in double quotes,
// separated by spaces; and back, nothing when text is not of that form.
std::string QuotedPaths(const std::vector<std::string>& paths);
std::vector<std::string> SplitQuotedPaths(const std::string& text);

// The files among input and output that exist: what the result page must
// never replace.
std::vector<FileIdentity> FilesOfConversion(const std::filesystem::path& input,
                                            const std::filesystem::path& output);

// The address of a local file for the result view: "file://" and the absolute
// path, with every byte outside the unreserved set percent-encoded.
std::string FileAddress(const std::filesystem::path& path);
