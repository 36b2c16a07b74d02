// The main dialog's logic: the name-to-code map, the operation list, the
// start-up folder and the handlers, written against CDialogPlatform.
#pragma once

#include "engine/Morvane.h"
#include "frontend/Files.h"
#include "ui/DialogPlatform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The folder current when the dialog was initialised; every conversion makes
// it current again, so relative paths of the engine and the page resolve
// against it.
extern std::filesystem::path g_startupFolder;

struct ConversionOptions {
    std::filesystem::path outputPath; // empty: the input path with ".txt" appended
    bool writePage = true;            // "result.htm" in the start-up folder, then shown
    bool renderHexView = true;
    // A window cannot show a hex dump of many megabytes without freezing:
    // beyond this many bytes the hex view shows the first ones after a note
    // of how much that is. 0 shows everything.
    std::size_t hexViewLimit = 0;
    // Told of the input read so far after every chunk.
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)> progress;
    // Set from another thread to stop the conversion.
    const std::atomic<bool>* cancel = nullptr;
};

enum class ConversionOutcome {
    Converted,
    InvalidPath,      // empty, missing, a folder, unreadable
    ConversionFailed, // a table could not be loaded, or reading or converting failed
    OutputFailed,     // the output file could not be created or written
    PageFailed,       // converted and written, but "result.htm" could not be written
    Cancelled,        // stopped on request; no output was written
};

class CVarniskDlgLogic {
public:
    explicit CVarniskDlgLogic(CDialogPlatform& platform) : m_platform(platform) {}

    // The eleven operations in the order they are added to the list, and in
    // the order the list shows them (by the GB bytes of their texts).
    static const std::vector<std::string>& Operations();
    static std::vector<std::string> SortedOperations();

    void OnInitDialog();
    ConversionOutcome OnStartConversion();
    void OnClearResults();
    void OnBrowse();
    // A file dropped onto the dialog counts as browsed.
    void OnFileDropped(const std::string& path);
    void OnAbout();
    // True when the command was the about entry's (id masked with 0xFFF0 is
    // 16); the platform handles every other one itself.
    bool OnSysCommand(unsigned id);
    void OnExit();

    // Splits the current operation at "-->" into m_sourceCode and
    // m_targetCode (unknown names are added with code 0) and returns the byte
    // order flag: 0 for "UNICODE-little-endian-->GBK", 1 otherwise.
    std::int32_t ParseOperation();

    ConversionOptions m_options;

    std::string m_inputPath;
    std::map<std::string, EncodingCode> m_codeByName;
    EncodingCode m_sourceCode = 0;
    EncodingCode m_targetCode = 0;
    std::string m_hexText;

private:
    CDialogPlatform& m_platform;
    std::vector<std::string> m_listEntries; // what the list holds, in its order
};

// True when path names something other than a folder that opens for reading.
bool IsReadableFile(const char* path);

// The files among input and output that exist: what the result page must
// never replace.
std::vector<FileIdentity> FilesOfConversion(const std::filesystem::path& input,
                                            const std::filesystem::path& output);

// The address of a local file for the result view: "file://" and the absolute
// path, with every byte outside the unreserved set percent-encoded.
std::string FileAddress(const std::filesystem::path& path);
