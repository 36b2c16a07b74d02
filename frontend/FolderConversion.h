// Converting a folder tree into a mirror of it, several files at once: what
// a front end calls to convert an archive in one process.
#pragma once

#include "frontend/Conversion.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One regular file of the tree and where its result goes.
struct FolderFile {
    std::string input;
    std::string output;
    std::size_t folder = 0; // its output folder, an index into FolderPlan::folders
    FileIdentity identity;
};

// An entry of the tree that is not converted, and why.
struct FolderNote {
    std::string path;
    std::string reason;
};

// What a walk of the input tree found. Nothing is written while walking, so
// the outputs of a run are never among its inputs.
struct FolderPlan {
    std::string inputRoot;
    std::string outputRoot;
    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
    struct Folder {
        std::string path;
        std::size_t parent = kNoParent;
    };
    // The output folders to create, each after its parent; the first is the
    // output root. Empty folders of the tree are mirrored too.
    std::vector<Folder> folders;
    std::vector<FolderFile> files;
    // Symbolic links and special files (FIFOs, devices, sockets): a link may
    // lead out of the tree or round in a loop, and a FIFO or device may never
    // end, so neither is read.
    std::vector<FolderNote> skipped;
    // Folders of the tree that could not be listed: their files are unknown.
    std::vector<FolderNote> unreadable;
};

// Walks the tree under input, folders and files in name order, and plans the
// mirror under output: the file input/a/b gives output/a/b.txt, as a single
// file gives its name with ".txt" appended. Links inside the tree are not
// followed (input itself may be one). The output folder is skipped (and
// noted so) where it lies inside the tree. False, with *error, when input is not a folder that
// can be listed, or output is input itself.
bool PlanFolderConversion(const std::string& input, const std::string& output, FolderPlan* plan,
                          std::string* error);

// What became of one entry of a plan, as the run goes.
struct FolderEvent {
    enum class Kind {
        kFile,          // a file was converted or failed: see report
        kFolderFailed,  // an output folder could not be made; its files were not tried
        kUnreadable,    // a folder of the tree could not be listed
    };
    Kind kind = Kind::kFile;
    const FolderFile* file = nullptr; // for kFile
    ConversionReport report;          // for kFile
    std::string path;                 // the folder, for the other kinds
    std::string reason;
    std::size_t filesNotTried = 0;    // for kFolderFailed
};

struct FolderSummary {
    std::size_t converted = 0;
    // Files that failed or were not tried, and folders that could not be
    // listed.
    std::size_t failed = 0;
    std::size_t skipped = 0;
    // Conversions that ran at once: fewer than asked when the files were
    // fewer or the limit of open descriptors allowed fewer.
    unsigned threads = 0;
};

struct FolderRunOptions {
    // Conversions at once, each on a thread of its own.
    unsigned threads = 1;
    // Copied for every file, its input and output set from the plan: the
    // stages (converters are only read, so one plan serves every thread),
    // strict, cancel. A progress callback must be safe to call from several
    // threads at once.
    ConversionRequest prototype;
    // Completes a file's request before it is converted, on the thread that
    // converts it (a plan of its own, from its first bytes).
    std::function<void(const FolderFile&, ConversionRequest&)> prepare;
    // Called once for every file and problem, never on two threads at once:
    // under lock when one is given (others that write where onEvent writes
    // take it too), else under a lock of the run's own.
    std::function<void(const FolderEvent&)> onEvent;
    std::mutex* lock = nullptr;
};

// Each file is read only if it is still the regular file the walk found
// (a link or a FIFO put in its place fails it). No more conversions run at
// once than the limit of open descriptors leaves room for.
FolderSummary RunFolderConversion(const FolderPlan& plan, const FolderRunOptions& options);

// The most conversions at once that the process's limit of open descriptors
// allows, beside those open now.
inline constexpr unsigned kDescriptorsPerConversion = 3; // input, output, one to spare
unsigned ConversionsTheDescriptorsAllow();

// The processors this process may run on, at least 1.
unsigned AvailableProcessors();
