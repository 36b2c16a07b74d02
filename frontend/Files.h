// Reading a conversion's input and writing its output the way a careful Unix
// tool does: streams of any size, pipes and devices read to their end, output
// files replaced whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Which file an open descriptor or a path is, to tell two names of one file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;

    bool Same(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The name a front end shows for standard input and output.
inline constexpr const char* kStandardStream = "-";

// An input read from its start to its end: a file, a pipe, a device, or
// standard input ("-").
class CInputFile {
public:
    CInputFile() = default;
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;
    ~CInputFile();

    // false, with the system's reason in *error, when it cannot be opened or
    // is a folder.
    bool Open(const std::string& path, std::string* error);
    // Opens a file that a listing found at path, as listed: false when it has
    // become something else since (a link, which is not followed, a FIFO or
    // device, which is not waited on, or another file).
    bool OpenListed(const std::string& path, const FileIdentity& listed, std::string* error);

    // Up to size bytes; 0 at the end; -1 on a read error (*error says why).
    // Never pads: what it returns is what the file held.
    std::int64_t Read(unsigned char* buffer, std::size_t size, std::string* error);

    // After the end was read: false when a regular file shrank while it was
    // read, so that what was read is not the whole file.
    bool CheckWhole(std::string* error);

    // The size of a regular file when it was opened; nothing for streams.
    std::optional<std::uint64_t> Size() const { return m_size; }
    const FileIdentity& Identity() const { return m_identity; }
    const std::string& Name() const { return m_name; }

private:
    int m_fd = -1;
    bool m_owned = false;
    std::string m_name;
    FileIdentity m_identity;
    std::optional<std::uint64_t> m_size;
    std::uint64_t m_read = 0;
};

// An output written so that a failure never leaves half a file: a regular
// file (or a new one) is written to a temporary file in its folder and takes
// its place at Commit, keeping the old file's permissions; a symbolic link is
// followed and its final target replaced that way, the link kept; a target
// that is not a regular file (a device, a FIFO, standard output "-") is
// written in place and never replaced, and so is a name of one of the
// process's open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which
// is written through that descriptor. The temporary file has no name until
// Commit where the file system allows it, so that nothing is left behind
// whatever ends the process. Nothing is touched before Open has checked the
// target; an output that is one of the files it must not touch (the inputs)
// is refused, and so is an existing file we may not write, as the shell
// refuses it.
class COutputFile {
public:
    enum class Links {
        // The target of a link is written, a device or FIFO in place: an
        // output the user named.
        kFollow,
        // Whatever has the name is replaced, a link never followed: a file of
        // our own such as the result page.
        kReplace,
    };

    COutputFile() = default;
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    // An output neither committed nor aborted is aborted.
    ~COutputFile();

    bool Open(const std::string& path, const std::vector<FileIdentity>& untouchable,
              std::string* error, Links links = Links::kFollow);
    bool Write(const unsigned char* data, std::size_t length, std::string* error);
    // Makes the output final: the temporary file takes the target's place.
    bool Commit(std::string* error);
    // Removes the temporary file; an older output stays as it was.
    void Abort();

    const std::string& Name() const { return m_name; }
    // Where the bytes land in the end (the link's target for a followed link).
    const std::string& Target() const { return m_target; }
    bool InPlace() const { return m_temporary.empty(); }
    // The file the output is now; nothing before Commit for a replaced file.
    std::optional<FileIdentity> TargetIdentity() const;

private:
    bool OpenTemporary(mode_t mode, std::string* error);

    int m_fd = -1;
    bool m_owned = false;
    std::string m_name;
    std::string m_target;
    std::string m_temporary;
    bool m_anonymous = false; // a temporary file without a name until Commit
    int m_cleanupSlot = -1;
};

// Where an output lands, to tell before anything is written whether two
// outputs, or an output and an input, are one file: the file itself when it
// exists, else the nearest folder that exists and the rest of the path.
struct FilePlace {
    FileIdentity file;
    std::string rest; // "" for an existing file

    bool Same(const FilePlace& other) const { return file.Same(other.file) && rest == other.rest; }
};

// The place of an output path as COutputFile writes it: through its links
// with kFollow, the name itself with kReplace; "-" and the names of open
// descriptors are the files those descriptors are open on. Nothing when the
// place cannot be told (a folder on the way cannot be read, a descriptor that
// is not open).
std::optional<FilePlace> PlaceOfOutput(const std::string& path, COutputFile::Links links);

// The file an input path or "-" names, when it is a regular file.
std::optional<FileIdentity> RegularFileOf(const std::string& path);

// The descriptor of ours a path names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link to one of them); nothing for other paths.
std::optional<int> OwnDescriptorOf(const std::string& path);

// Removes the temporary files of outputs still open when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP) or writes to a pipe nobody reads
// (SIGPIPE), then lets the signal end it as it would have. Lets a write
// beyond the file size limit fail with an error instead of ending the
// process. For programs that write files; call once.
void InstallInterruptCleanup();

// Temporary files get a name from the start, as where the file system has no
// nameless ones: for the tests of that way.
void UseNamedTemporaries(bool named);

// The system's text for an errno value.
std::string SystemReason(int error);
