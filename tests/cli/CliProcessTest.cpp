// The built varnisk program run as a user runs it: from a folder of its own,
// in pipes, on links, devices and FIFOs, with its standard streams, files and
// exit status observed from outside.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;

// Forks the program under test with a chosen environment, set of streams and limits, then compares
// its exit status, ending signal, captured text and the files it leaves with exact expectations.
// The fixture gives each test a fresh work folder and a launcher. Starting a run records in the
// launcher where its output goes, and waiting reads it back from there, so a started run has to be
// collected before the next one starts. Expected conversions come from ICU or from literal bytes,
// not from the program itself. Where a FIFO is involved, the test plays the other end from a
// thread or between start and wait.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The operation most tests use, because its result is easy to state: UTF-16 with the low byte
// first and no byte order mark, so "A" becomes 41 00.
constexpr const char* kUtf8ToUnicode = "UTF8-->UNICODE-little-endian";

// The defaults also stand for a run that could not be started or waited for: status -1 with signal
// 0. A status of -1 with a signal set means the program was killed.
struct ProcessResult {
    int status = -1; // the exit status, or -1 when the program did not exit
    int signal = 0;  // the signal that ended it, if one did
    // Stays empty when the run had a stdoutPath; the test then reads that file itself.
    std::string out;
    std::string err;
};

// Apart from the environment, these settings are applied in the child between fork and execve, so
// the test process keeps its own streams, limits and user.
struct ProcessOptions {
    std::vector<std::string> environment; // added to ours, VARNISK_CONF removed
    // /dev/null is at its end at once, so a program that reads standard input by default cannot
    // hang on a terminal.
    std::string stdinPath = "/dev/null";
    std::string stdoutPath; // empty: captured
    bool appendStdout = false; // stdoutPath opened as >> opens it
    // Closed after the redirections, so an entry here wins over stdinPath or stdoutPath for the
    // same descriptor.
    std::vector<int> closed;   // standard descriptors the program starts without
    std::optional<rlim_t> fileSizeLimit;
    std::optional<rlim_t> descriptorLimit;
    bool unprivileged = false; // run as nobody when the tests run as root
};

// The usual Linux number of the user nobody, used as the group number as well.
constexpr uid_t kNobody = 65534;

// Creates or empties the file, and has closed it by the time it returns, so a program started next
// sees the whole text. On a FIFO the open waits for a reader, so call it there from a thread of
// its own.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Launches one program in one folder. Start overwrites the paths that Wait reads, and the capture
// files have fixed names, so runs of one object must not overlap.
class CProgram {
public:
    CProgram(fs::path program, fs::path folder, fs::path capture)
        : m_program(std::move(program)), m_folder(std::move(folder)),
          m_capture(std::move(capture)) {}

    // Starts the program; Wait collects it.
    pid_t Start(const std::vector<std::string>& args, const ProcessOptions& options) {
        // Both pointer arrays are built before the fork, which leaves the child little more than
        // system calls to make.
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            // 13 is the length of "VARNISK_CONF=" with its equals sign, so a longer name such as
            // VARNISK_CONFIG is kept. Without this filter a setting in the developer's shell would
            // decide which tables the tests use.
            if (std::strncmp(*variable, "VARNISK_CONF=", 13) != 0) {
                variables.emplace_back(*variable);
            }
        }
        variables.insert(variables.end(), options.environment.begin(), options.environment.end());
        // The pointers lead into the strings of the vector above, so that vector must not change
        // from here on: growing it could move the strings.
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        // execve finds the end of the environment, and of the arguments below, by a null pointer.
        envp.push_back(nullptr);
        std::vector<std::string> argStrings = {m_program.string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argStrings) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // Set before the fork because the parent needs it too: Wait reads the captured output from
        // this path.
        m_outPath = options.stdoutPath.empty() ? (m_capture / "stdout").string()
                                               : options.stdoutPath;
        m_captured = options.stdoutPath.empty();
        const std::string errPath = (m_capture / "stderr").string();
        m_errPath = errPath;

        const pid_t child = ::fork();
        // The child leaves only through execve or _exit, so buffers and destructors copied from
        // the test process do not run a second time. Status 126 means the setup here failed, 127
        // that the program could not be executed.
        if (child == 0) {
            // Comes before the opens and execve, so relative stream paths and a relative program
            // path are looked up from the work folder.
            if (::chdir(m_folder.c_str()) != 0) {
                ::_exit(126);
            }
            const int in = ::open(options.stdinPath.c_str(), O_RDONLY);
            // Only the capture file is emptied. A path given by the test keeps its contents, and
            // with appendStdout each write goes to its end. If the path is a FIFO, the child waits
            // here until somebody opens it for reading.
            const int out = ::open(m_outPath.c_str(),
                                   O_WRONLY | O_CREAT | (m_captured ? O_TRUNC : 0) |
                                       (options.appendStdout ? O_APPEND : 0),
                                   0666);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
                ::dup2(in, 0) < 0) {
                ::_exit(126);
            }
            // Drops the extra copies, which would otherwise use up the descriptor limit and hold a
            // FIFO open. A descriptor that is already 0, 1 or 2 is the stream itself and must
            // stay.
            for (const int fd : {in, out, err}) {
                if (fd > 2) {
                    ::close(fd);
                }
            }
            // Has to follow dup2, which would open the descriptor again. The program then starts
            // with a gap, and the first file it opens gets the lowest free number, for example 1.
            for (const int fd : options.closed) {
                ::close(fd);
            }
            if (options.fileSizeLimit) {
                // The soft and the hard limit are set alike, so an ordinary user's program cannot
                // raise its own limit again. Limits survive execve.
                const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (options.descriptorLimit) {
                // Counts descriptor numbers, so with 20 the program can use 0 to 19, its standard
                // streams included.
                const rlimit limit{*options.descriptorLimit, *options.descriptorLimit};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            // The group goes first, since after setuid the process no longer has the right to
            // change it. The streams are already open by now, so nobody needs no access to the
            // capture folder. When the tests do not run as root, nothing changes.
            if (options.unprivileged && ::geteuid() == 0 &&
                (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // In the parent a failed fork gives -1 here, which Wait turns into the default result.
        return child;
    }

    // Blocks until the program ends and uses the paths of the latest Start. The files are read
    // only after that end, so they are complete.
    ProcessResult Wait(pid_t child) const {
        ProcessResult result;
        int status = 0;
        // The test for a negative child comes first because waitpid(-1) would wait for any child
        // instead of failing.
        if (child < 0 || ::waitpid(child, &status, 0) != child) {
            return result;
        }
        // exit(2) gives status 2 and signal 0; an end by SIGKILL gives status -1 and signal 9.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        // A path chosen by the test is not read here: on a FIFO that would wait for a writer, and
        // /dev/full never comes to an end.
        if (m_captured) {
            result.out = ReadFileText(m_outPath);
        }
        result.err = ReadFileText(m_errPath);
        return result;
    }

    // Returns only when the program has ended, so the other end of a FIFO it uses must already be
    // served by another thread.
    ProcessResult Run(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        return Wait(Start(args, options));
    }

private:
    fs::path m_program;
    fs::path m_folder;
    fs::path m_capture;
    // This path, the next one and the flag describe the latest Start and mean nothing before the
    // first one.
    std::string m_outPath;
    std::string m_errPath;
    bool m_captured = true;
};

// Encodes characters up to U+FFFF in one to three bytes; there is no four-byte form, and
// surrogates are for the caller to keep out. U+00E9 becomes C3 A9, and U+4E2D becomes E4 B8 AD: 4
// from the top bits, 38 from the middle six, 2D from the last six.
void AppendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Valid UTF-8 of plane-0 characters only: mostly Han and ASCII, line breaks,
// and every other length of sequence.
std::string RandomText(std::uint32_t seed, int characters) {
    // The seed fixes the text for a given standard library, so a failure reported with its seed
    // can be repeated.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 99);
    std::string text;
    for (int i = 0; i < characters; ++i) {
        // A percentage draw: 0 to 34 printable ASCII, 35 to 39 a line break, 40 to 79 Han, 80 to
        // 89 two-byte characters, 90 to 99 other three-byte ones.
        const int k = kind(random);
        char32_t c;
        if (k < 35) {
            c = std::uniform_int_distribution<char32_t>(0x20, 0x7E)(random);
        } else if (k < 40) {
            // 36 and 38 give CR LF, 35, 37 and 39 a bare LF. Either counts as one character of the
            // total, so the text can hold slightly more code units than asked for.
            text += (k % 2 == 0) ? "\r\n" : "\n";
            continue;
        } else if (k < 80) {
            c = std::uniform_int_distribution<char32_t>(0x4E00, 0x9FFF)(random);
        } else if (k < 90) {
            c = std::uniform_int_distribution<char32_t>(0x80, 0x7FF)(random);
        } else {
            // Draws again for U+D800 to U+DFFF: surrogates have no valid UTF-8 form, and ICU and
            // the program could not be compared on them.
            do {
                c = std::uniform_int_distribution<char32_t>(0x800, 0xFFFF)(random);
            } while (c >= 0xD800 && c <= 0xDFFF);
        }
        AppendUtf8(text, c);
    }
    return text;
}

Bytes Utf16(const std::string& utf8) {
    Bytes expected;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void.
    EXPECT_TRUE(IcuConvert("UTF-8", "UTF-16LE", ToBytes(utf8), &expected));
    return expected;
}

// Leftover temporary files of ours in a folder.
std::vector<std::string> Temporaries(const fs::path& folder) {
    // Looks at this folder alone and not below it, so a test whose output lands in a subfolder has
    // to ask about that one too.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (entry.path().filename().string().rfind(".varnisk-", 0) == 0) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// googletest builds a new fixture for each test, so no test sees the files of another.
class CliProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const char* program = std::getenv("VARNISK_BIN");
        // An empty value counts as unset. A skip in SetUp also keeps the test body from running,
        // so the empty m_program is never used.
        if (program == nullptr || *program == '\0') {
            GTEST_SKIP() << "VARNISK_BIN names no program; run through ctest";
        }
        // The program runs in a folder without conf/ and apart from the
        // captured streams.
        m_work = m_scratch.Path() / "work";
        m_capture = m_scratch.Path() / "capture";
        fs::create_directory(m_work);
        fs::create_directory(m_capture);
        m_program.emplace(program, m_work, m_capture);
    }

    ProcessResult Run(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        return m_program->Run(args, options);
    }

    ScratchFolder m_scratch;
    fs::path m_work;
    fs::path m_capture;
    // Optional because the path of the program is known only in SetUp.
    std::optional<CProgram> m_program;
};

TEST_F(CliProcess, ConvertsUtf8ExactlyAsIcuFromAFolderWithoutTables) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // 20000, 40000 and 60000 characters for the three seeds.
        const std::string text = RandomText(seed, 20000 * static_cast<int>(seed));
        const std::string name = "text" + std::to_string(seed) + ".txt";
        WriteText(m_work / name, text);

        const ProcessResult result = Run({"convert", kUtf8ToUnicode, name});

        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // Without -o the result goes beside the input under its full name plus ".txt": text1.txt
        // gives text1.txt.txt. EXPECT_TRUE on the comparison keeps a mismatch from printing tens
        // of thousands of bytes.
        EXPECT_TRUE(ReadFileBytes(m_work / (name + ".txt")) == Utf16(text));
    }
    // The page is written only when --page asks for it.
    EXPECT_FALSE(fs::exists(m_work / "result.htm"));
}

// A filter: standard input in, standard output out, nothing else on either.
TEST_F(CliProcess, WorksInAPipe) {
    const std::string text = RandomText(4, 300000); // several chunks
    WriteText(m_work / "in.txt", text);
    const Bytes expected = Utf16(text);
    // Four ways to say the same: no names at all, a dash for the input, dashes for both, and the
    // device names of the streams.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", "utf8toutf16le"},
          std::vector<std::string>{"convert", "utf8toutf16le", "-"},
          std::vector<std::string>{"convert", "utf8toutf16le", "-", "-o", "-"},
          std::vector<std::string>{"convert", "utf8toutf16le", "/dev/stdin", "-o", "/dev/stdout"}}) {
        SCOPED_TRACE(args.back());
        ProcessOptions options;
        options.stdinPath = (m_work / "in.txt").string();
        const ProcessResult result = Run(args, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(ToBytes(result.out) == expected);
    }
    EXPECT_TRUE(Temporaries(m_work).empty());
}

// A text form in a style, as a filter: GBK in, UTF-8 with tone marks out.
TEST_F(CliProcess, WritesPinyinWithToneMarksInUtf8InAPipe) {
    Bytes gbk;
    ASSERT_TRUE(IcuConvert("UTF-8", "GBK", ToBytes("银行，绿色。\n"), &gbk));
    WriteText(m_work / "in.txt", std::string(gbk.begin(), gbk.end()));
    ProcessOptions options;
    options.stdinPath = (m_work / "in.txt").string();
    // The expected text also checks the choice of a reading: the second character can be read xíng
    // too, but is háng in this word. The separator stands between syllables and not around the
    // punctuation.
    const ProcessResult result =
        Run({"convert", "gb2pinyin", "--pinyin", "marks", "--separator", " ", "-t", "UTF-8",
             "--conf", VARNISK_TEST_SOURCE_CONF_DIR},
            options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "yín háng，lǜ sè。\n");
}

TEST_F(CliProcess, ReadsAFifoToItsEnd) {
    const fs::path fifo = m_work / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = RandomText(5, 100000);
    // Opening a FIFO waits for the other end, so writing from this thread before Run would never
    // return. The text is also larger than a pipe usually holds, so the program has to read it in
    // several pieces.
    std::thread writer([&] { WriteText(fifo, text); });
    const ProcessResult result = Run({"convert", kUtf8ToUnicode, "fifo", "-o", "out.bin"});
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFileBytes(m_work / "out.bin") == Utf16(text));
}

// Regression: a file whose size the system does not know in advance (/proc,
// /sys) was read by its announced size: empty, or padded with NUL bytes.
TEST_F(CliProcess, ReadsFilesOfUnknownSizeToTheirEnd) {
    // The test reads the file itself to learn the expected text, which differs from one system to
    // the next.
    const Bytes text = ReadFileBytes("/proc/version");
    if (text.empty()) {
        GTEST_SKIP() << "no /proc/version";
    }
    const ProcessResult result =
        Run({"convert", kUtf8ToUnicode, "/proc/version", "-o", "out.bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFileBytes(m_work / "out.bin") == Utf16(std::string(text.begin(), text.end())));
}

// Regression: an existing output that was a link was replaced by a regular
// file, and as root -o /dev/stdout replaced the system's link.
TEST_F(CliProcess, OutputPathsAreWrittenTheSafeWay) {
    WriteText(m_work / "in.txt", "A");
    const Bytes converted = {0x41, 0x00};

    // A regular file is replaced and keeps its permissions.
    WriteText(m_work / "old.bin", "old");
    // With the common umask of 022 a new file would get 0644, so 0640 afterwards shows that the
    // old mode was carried over.
    fs::permissions(m_work / "old.bin", fs::perms(0640));
    ASSERT_EQ(Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "old.bin"}).status, 0);
    EXPECT_EQ(ReadFileBytes(m_work / "old.bin"), converted);
    EXPECT_EQ(fs::status(m_work / "old.bin").permissions(), fs::perms(0640));

    // A link stays a link; its final target gets the result.
    fs::create_directory(m_work / "real");
    WriteText(m_work / "real" / "target.bin", "old");
    fs::create_symlink("real/target.bin", m_work / "hop");
    // Two links in a row, link.bin to hop to real/target.bin, so following only the first would
    // replace hop.
    fs::create_symlink("hop", m_work / "link.bin");
    ASSERT_EQ(Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "link.bin"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(m_work / "link.bin"));
    EXPECT_TRUE(fs::is_symlink(m_work / "hop"));
    EXPECT_EQ(ReadFileBytes(m_work / "real" / "target.bin"), converted);

    // A dangling link gets its target created.
    fs::create_symlink("real/new.bin", m_work / "dangling");
    ASSERT_EQ(Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "dangling"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(m_work / "dangling"));
    EXPECT_EQ(ReadFileBytes(m_work / "real" / "new.bin"), converted);

    // A FIFO is written in place, never replaced.
    ASSERT_EQ(::mkfifo((m_work / "out.fifo").c_str(), 0600), 0);
    Bytes fromFifo;
    // The program's open for writing waits for this reader, and the reader ends when the program
    // closes the FIFO. fromFifo may be looked at only after the join.
    std::thread reader([&] { fromFifo = ReadFileBytes(m_work / "out.fifo"); });
    EXPECT_EQ(Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "out.fifo"}).status, 0);
    reader.join();
    EXPECT_EQ(fromFifo, converted);
    EXPECT_TRUE(fs::is_fifo(m_work / "out.fifo"));

    // A device node made here, when we may make one, is written in place.
    if (::mknod((m_work / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "null"}).status, 0);
        EXPECT_TRUE(fs::is_character_file(m_work / "null"));
    }
    EXPECT_TRUE(Temporaries(m_work).empty());
    // The link targets lie in real, so a temporary file could have been left there as well.
    EXPECT_TRUE(Temporaries(m_work / "real").empty());
}

TEST_F(CliProcess, OutputThatIsTheInputIsRefusedBeforeAnythingIsTouched) {
    WriteText(m_work / "in.txt", "A");
    fs::create_symlink("in.txt", m_work / "link");
    // A hard link is the same file under a second name with no link to follow, so comparing
    // resolved paths would not find it.
    fs::create_hard_link(m_work / "in.txt", m_work / "hard");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", kUtf8ToUnicode, "in.txt", "-o", "in.txt"},
          std::vector<std::string>{"convert", kUtf8ToUnicode, "in.txt", "-o", "link"},
          std::vector<std::string>{"convert", kUtf8ToUnicode, "link", "-o", "hard"}}) {
        const ProcessResult result = Run(args);
        EXPECT_EQ(result.status, 1) << args[2];
        EXPECT_NE(result.err.find("the output is the input file itself"), std::string::npos)
            << result.err;
    }
    // Standard output redirected onto the input file.
    ProcessOptions options;
    options.stdinPath = (m_work / "in.txt").string();
    // Start does not empty a path given by the test, so the "A" is still there when the program
    // starts, and the last check shows that it was not written over.
    options.stdoutPath = (m_work / "in.txt").string();
    EXPECT_EQ(Run({"convert", kUtf8ToUnicode}, options).status, 1);
    EXPECT_EQ(ReadFileText(m_work / "in.txt"), "A");
}

// As the shell and cp refuse them: a file we may not write is not replaced,
// and a folder we may not write is named.
TEST_F(CliProcess, WhatCannotBeWrittenIsRefusedAndNamed) {
    if (::geteuid() != 0 && ::geteuid() == kNobody) {
        GTEST_SKIP() << "runs as nobody";
    }
    // Lets nobody create files in the work folder, so the refusal of read-only.txt can come only
    // from the mode of that file.
    fs::permissions(m_work, fs::perms::all);
    fs::create_directory(m_work / "locked");
    WriteText(m_work / "in.txt", "A");
    WriteText(m_work / "locked" / "o", "older");
    WriteText(m_work / "read-only.txt", "older");
    fs::permissions(m_work / "read-only.txt", fs::perms(0444));
    // Here the file itself may be written by anyone, so the refusal can come only from its folder.
    // The folder is locked last, after everything has been put into it.
    fs::permissions(m_work / "locked" / "o", fs::perms(0666));
    fs::permissions(m_work / "locked", fs::perms(0555));
    ProcessOptions options;
    options.unprivileged = true;
    const ProcessResult intoFolder =
        Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "locked/o"}, options);
    const ProcessResult readOnly =
        Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "read-only.txt"}, options);
    // Gives the folder its write permission back, without which an ordinary user could not delete
    // what is in it.
    fs::permissions(m_work / "locked", fs::perms(0755));
    EXPECT_EQ(intoFolder.status, 1);
    EXPECT_EQ(intoFolder.err,
              "varnisk: locked/o: cannot write into the folder locked: Permission denied\n");
    EXPECT_EQ(ReadFileText(m_work / "locked" / "o"), "older");
    // Compares the whole listing, so a leftover of any name would show, not just one with our
    // prefix.
    EXPECT_EQ(FolderEntries(m_work / "locked"), (std::set<std::string>{"o"}));
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.err, "varnisk: read-only.txt: Permission denied\n");
    EXPECT_EQ(ReadFileText(m_work / "read-only.txt"), "older");
    EXPECT_TRUE(Temporaries(m_work).empty());
}

// Regression: converting a log past its size limit converted the line that
// emptying it left; a FIFO of the log's name made every conversion wait.
TEST_F(CliProcess, TheLogIsConvertedAsItIsAndNeverWaitedOn) {
    fs::create_directory(m_work / "log");
    const std::string line = "Thu Mar  6 14:02:45 2008 a line of the log\n";
    std::string log;
    // Each line has 43 bytes, so the loop stops after 232559 lines, at 10000037 bytes, just past
    // ten million.
    while (log.size() <= 10'000'000) {
        log += line;
    }
    WriteText(m_work / "log" / "Morvane.log", log);
    ProcessOptions options;
    // The work folder has no tables of its own, so this operation has to be told where they are.
    options.environment = {std::string("VARNISK_CONF=") + VARNISK_TEST_SOURCE_CONF_DIR};
    ProcessResult result = Run({"convert", "gb2big5", "log/Morvane.log", "-o", "out.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // The log is plain ASCII, which this conversion leaves as it is, so input and output must be
    // equal.
    EXPECT_TRUE(ReadFileText(m_work / "out.txt") == log);
    EXPECT_TRUE(ReadFileText(m_work / "log" / "Morvane.log") == log);

    fs::remove(m_work / "log" / "Morvane.log");
    // Nobody reads this FIFO, so an ordinary open for writing would wait for ever and Run would
    // not return. The input is the default /dev/null, hence empty.
    ASSERT_EQ(::mkfifo((m_work / "log" / "Morvane.log").c_str(), 0600), 0);
    result = Run({"convert", "gb2big5", "-", "-o", "out.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
}

// The engine's log goes where it always went: ./log/Morvane.log of the
// current folder, when that folder has a "log" folder, and nowhere else.
TEST_F(CliProcess, TablesReadAreLoggedInTheLogFolderOfTheCurrentFolderOnly) {
    WriteText(m_work / "in.txt", "\xD6\xD0");
    ProcessOptions options;
    options.environment = {std::string("VARNISK_CONF=") + VARNISK_TEST_SOURCE_CONF_DIR};
    ProcessResult result = Run({"convert", "gb2big5", "in.txt", "-o", "out.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // The program may use a log folder but must not create one.
    EXPECT_FALSE(fs::exists(m_work / "log"));

    fs::create_directory(m_work / "log");
    result = Run({"convert", "gb2big5", "in.txt", "-o", "out.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string log = ReadFileText(m_work / "log" / "Morvane.log");
    EXPECT_NE(log.find(std::string("conversion table items loaded from file : ") +
                       VARNISK_TEST_SOURCE_CONF_DIR),
              std::string::npos)
        << log;
}

// Regression: -j 64 under `ulimit -n 64` failed most files with "Too many
// open files": no more run at once than the descriptors allow.
TEST_F(CliProcess, ALowLimitOfOpenFilesThrottlesTheJobs) {
    // Spreads the files over in/0, in/1 and in/2, 50 in each, so the run also has to rebuild
    // subfolders below out.
    for (int i = 0; i < 150; ++i) {
        fs::create_directories(m_work / "in" / std::to_string(i % 3));
        WriteText(m_work / "in" / std::to_string(i % 3) / std::to_string(i), std::to_string(i));
    }
    ProcessOptions options;
    // Far fewer than 64 jobs need, as each job has files of its own to open.
    options.descriptorLimit = 20;
    const ProcessResult result =
        Run({"convert", kUtf8ToUnicode, "-r", "in", "--out-dir", "out", "-j", "64", "-v"}, options);
    EXPECT_EQ(result.status, 0);
    // The lowered number of jobs is announced on standard error, not applied silently.
    EXPECT_NE(result.err.find("varnisk: -j 64: "), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("varnisk: converted 150 files, 0 failed\n")) << result.err;
    // 149 leaves 2 when divided by 3, so it lies in folder 2. The literal is split because "\04"
    // would be read as one octal escape, and the length 6 is given because a plain literal would
    // end at its first NUL.
    EXPECT_EQ(ReadFileText(m_work / "out" / "2" / "149.txt"), std::string("1\0" "4\0" "9\0", 6));
}

// A write that fails half way (a full disk, a file size limit) is no success
// and leaves the older output as it was.
TEST_F(CliProcess, FailedWriteLeavesTheOldOutputIntact) {
    WriteText(m_work / "in.txt", RandomText(6, 200000));
    WriteText(m_work / "out.bin", "older result");
    ProcessOptions options;
    // 200000 characters make at least 400000 bytes of UTF-16, so the limit strikes in the middle
    // of the output. By default the system ends a process at this limit with SIGXFSZ; the expected
    // status 1 and message require the program to see a failed write instead.
    options.fileSizeLimit = 100000;
    const ProcessResult result =
        Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "out.bin", "-v"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "varnisk: out.bin: File too large\n");
    EXPECT_EQ(ReadFileText(m_work / "out.bin"), "older result");
    EXPECT_TRUE(Temporaries(m_work).empty());
}

// Ended by a signal while it writes, it leaves no temporary file behind:
// SIGKILL too, since the file has no name until the result is whole.
TEST_F(CliProcess, ASignalLeavesNoTemporaryFile) {
    const fs::path fifo = m_work / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string block(1 << 20, 'a');
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        // Start instead of Run, because the signal has to be sent while the program is still
        // working.
        const pid_t child =
            m_program->Start({"convert", kUtf8ToUnicode, "fifo", "-o", "out.bin"}, {});
        bool nameless = true;
        {
            // This open returns once the program has opened the FIFO for reading, so the program
            // is surely running by then.
            std::ofstream writer(fifo, std::ios::binary);
            // More than a pipe holds has gone in: the program reads, its
            // output open.
            writer << block << block << std::flush;
            // Taken while the output is being written: no visible temporary file now means that
            // the file system supports nameless ones.
            nameless = Temporaries(m_work).empty();
            ::kill(child, signal);
            // The writer is still open here, so the program cannot reach the end of its input and
            // finish normally before the signal ends it. Everything was flushed earlier, so
            // closing the writer afterwards writes nothing into a pipe without a reader.
            const ProcessResult result = m_program->Wait(child);
            EXPECT_EQ(result.signal, signal);
        }
        // Only a file system without nameless files can leave one to SIGKILL.
        if (signal != SIGKILL || nameless) {
            EXPECT_TRUE(Temporaries(m_work).empty());
        }
        EXPECT_FALSE(fs::exists(m_work / "out.bin"));
    }
}

// Regression: `--hex | head -c10` ended the program by SIGPIPE and left its
// temporary file.
TEST_F(CliProcess, AClosedPipeLeavesNoTemporaryFile) {
    // A mebibyte of input gives a hex dump of several mebibytes, far more than a pipe holds, so
    // the program is still writing when the reader goes away.
    WriteText(m_work / "in.txt", std::string(1 << 20, 'a'));
    const fs::path fifo = m_work / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessOptions options;
    options.stdoutPath = fifo.string();
    const pid_t child =
        m_program->Start({"convert", kUtf8ToUnicode, "in.txt", "-o", "out.bin", "--hex"}, options);
    {
        // The child waits in its open of the FIFO until this one. Leaving the block closes the
        // only reading end, and Wait must come after that, or the program would stay blocked on a
        // full pipe.
        std::ifstream reader(fifo, std::ios::binary);
        char head[10];
        reader.read(head, sizeof head);
    }
    const ProcessResult result = m_program->Wait(child);
    // The run must still end by the signal, as a filter in a shell pipeline does, and not with an
    // exit status.
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_TRUE(Temporaries(m_work).empty());
    EXPECT_FALSE(fs::exists(m_work / "out.bin"));
}

// Regression: -o /dev/stdout replaced the file standard output was
// redirected to by a new one, keeping only the result; into a pipe it failed.
TEST_F(CliProcess, NamesOfOpenDescriptorsAreWrittenInPlace) {
    WriteText(m_work / "in.txt", "A");
    // A link of our own to the stream's name: recognising only the literal names would miss it.
    fs::create_symlink("/dev/stdout", m_work / "link");
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "link"}) {
        SCOPED_TRACE(name);
        WriteText(m_work / "grp.txt", "header\n");
        ProcessOptions options;
        options.stdoutPath = (m_work / "grp.txt").string();
        options.appendStdout = true;
        const ProcessResult result = Run({"convert", kUtf8ToUnicode, "in.txt", "-o", name}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        // Nine bytes: seven of the header line, then 41 00. Losing the header would mean that the
        // file was replaced or written from its start.
        EXPECT_EQ(ReadFileText(m_work / "grp.txt"), std::string("header\nA\0", 9));

        const fs::path fifo = m_work / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        options.stdoutPath = fifo.string();
        options.appendStdout = false;
        std::string piped;
        // The child opens its standard output before the program runs and waits there for a
        // reader, so the reading has to happen in parallel.
        std::thread reader([&] { piped = ReadFileText(fifo); });
        const ProcessResult intoPipe = Run({"convert", kUtf8ToUnicode, "in.txt", "-o", name}, options);
        reader.join();
        EXPECT_EQ(intoPipe.status, 0) << intoPipe.err;
        EXPECT_EQ(piped, std::string("A\0", 2));
        fs::remove(fifo);
    }
    const ProcessResult toError = Run({"convert", kUtf8ToUnicode, "in.txt", "-o", "/dev/stderr"});
    EXPECT_EQ(toError.status, 0);
    // Standard error is always captured, so the converted bytes turn up there, with no message
    // around them.
    EXPECT_EQ(toError.err, std::string("A\0", 2));
    EXPECT_TRUE(Temporaries(m_work).empty());
}

// Regression: the page replaced the file standard input was read from, and
// the file standard output was appended to.
TEST_F(CliProcess, PageNeverReplacesTheStandardStreamsFiles) {
    WriteText(m_work / "in.txt", "A");
    WriteText(m_work / "result.htm", "B");
    ProcessOptions fromPage;
    // The page is named result.htm in the current folder, which makes its target the very file
    // that standard input reads.
    fromPage.stdinPath = (m_work / "result.htm").string();
    fromPage.stdoutPath = (m_work / "out.txt").string();
    ProcessResult result = Run({"convert", kUtf8ToUnicode, "--page"}, fromPage);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "varnisk: result.htm: it is an input or an output of this run; nothing converted\n");
    EXPECT_EQ(ReadFileText(m_work / "result.htm"), "B");

    ProcessOptions ontoPage;
    ontoPage.stdoutPath = (m_work / "result.htm").string();
    ontoPage.appendStdout = true;
    result = Run({"convert", kUtf8ToUnicode, "in.txt", "--page", "-o", "-"}, ontoPage);
    EXPECT_EQ(result.status, 1);
    // With >> the file is an output of the run, so neither the page nor the converted bytes may
    // reach it.
    EXPECT_EQ(ReadFileText(m_work / "result.htm"), "B");
}

// Regression: with standard output closed, the input took its descriptor
// and the run said "the output is the input file itself".
TEST_F(CliProcess, ClosedStandardStreamsAreReportedAsSuch) {
    WriteText(m_work / "in.txt", "A");
    struct Case {
        std::vector<std::string> args;
        // The number of the descriptor the program starts without: 0 for input, 1 for output.
        int closed;
        int status;
        std::string err;
    };
    // A closed stream matters only to a run that needs it. The fourth case writes to a file and
    // succeeds without standard output, while --hex needs it even with -o. Closed output gives
    // status 1, closed input status 2.
    const std::vector<Case> cases = {
        {{"convert", kUtf8ToUnicode, "in.txt", "-o", "-"}, 1, 1,
         "varnisk: standard output is closed\n"},
        {{"convert", kUtf8ToUnicode, "in.txt", "--hex", "-o", "out.bin"}, 1, 1,
         "varnisk: standard output is closed\n"},
        {{"list"}, 1, 1, "varnisk: standard output is closed\n"},
        {{"convert", kUtf8ToUnicode, "in.txt", "-o", "out.bin"}, 1, 0, ""},
        {{"convert", kUtf8ToUnicode, "-o", "out.bin"}, 0, 2, "varnisk: standard input is closed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProcessOptions options;
        options.closed = {c.closed};
        const ProcessResult result = Run(c.args, options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(ReadFileText(m_work / "in.txt"), "A");
}

TEST_F(CliProcess, DamagedTableFailsItsOperationsAndNoOther) {
    const fs::path tables = m_scratch.Path() / "tables";
    fs::create_directory(tables);
    fs::copy_file(fs::path(VARNISK_TEST_SOURCE_CONF_DIR) / "gbk2utf8.txt", tables / "gbk2utf8.txt");
    // The first line announces 24066 entries and only two follow, which is what the expected
    // message counts.
    WriteText(tables / "GBK2UNI.txt", "24066\n0x0041\n0x0042\n");
    WriteText(m_work / "in.txt", "abc");
    ProcessOptions options;
    options.environment = {"VARNISK_CONF=" + tables.string()};

    ProcessResult result = Run({"convert", "gbk2utf16le", "in.txt"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "varnisk: " + tables.string() +
                              "/GBK2UNI.txt: cut short: 2 of 24066 entries\n");
    EXPECT_FALSE(fs::exists(m_work / "in.txt.txt"));

    // Same folder, but this operation reads the intact table, so the damaged one must not stop it.
    result = Run({"convert", "gb2utf8", "in.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileText(m_work / "in.txt.txt"), "abc");
}

struct StreamCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out; // exact
    std::string err; // exact, or "*" for any non-empty text
};

// googletest finds this function by its name and prints the case name with it, instead of a dump
// of the object's bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the fixture, so each case runs as a test of its own with its own folder.
class CliProcessStreams : public CliProcess, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(CliProcessStreams, SplitsStreamsAndExitStatus) {
    WriteText(m_work / "empty.txt", "");
    WriteText(m_work / "a.txt", "A");
    const StreamCase& c = GetParam();
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    if (c.err == "*") {
        EXPECT_NE(result.err, "");
    } else {
        EXPECT_EQ(result.err, c.err);
    }
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores. In these cases a wrong command line and a missing input both end with
// status 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliProcessStreams,
    ::testing::Values(
        StreamCase{"HexDump", {"convert", kUtf8ToUnicode, "a.txt", "--hex"}, 0, "41 00 \n", ""},
        StreamCase{"DataOnStandardOutput", {"convert", kUtf8ToUnicode, "a.txt", "-o", "-"}, 0,
                   std::string("A\0", 2), ""},
        StreamCase{"MissingInput", {"convert", kUtf8ToUnicode, "missing.txt"}, 2, "",
                   "varnisk: missing.txt: No such file or directory\n"},
        StreamCase{"EmptyInput", {"convert", kUtf8ToUnicode, "empty.txt", "-o", "-"}, 0, "", ""},
        StreamCase{"UnknownOperation", {"convert", "UTF8", "a.txt"}, 2, "", "*"},
        StreamCase{"NoArguments", {}, 2, "", "*"},
        StreamCase{"UnknownOption", {"list", "--bogus"}, 2, "", "*"},
        StreamCase{"Version", {"--version"}, 0, "varnisk " VARNISK_TEST_VERSION "\n", ""}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

TEST_F(CliProcess, PageLandsInTheFolderItRunsIn) {
    fs::create_directory(m_work / "data");
    WriteText(m_work / "data" / "a.txt", "<");
    const ProcessResult result = Run({"convert", kUtf8ToUnicode, "data/a.txt", "--page"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The "<" is character 60 and must appear as a numeric reference, or a browser would take it
    // for markup.
    EXPECT_EQ(ReadFileText(m_work / "result.htm"),
              "<html><head><meta http-equiv=\"content-type\" "
              "content=\"text/html;charset=unicode\"></head>"
              "<body style=\"white-space: pre-wrap\">&#60;</body></html>");
    // The page belongs to the current folder, not to the folder of the input.
    EXPECT_FALSE(fs::exists(m_work / "data" / "result.htm"));
}

TEST_F(CliProcess, StandardOutputWriteErrorIsReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    WriteText(m_work / "a.txt", "A");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"convert", kUtf8ToUnicode, "a.txt", "-o", "-"}}) {
        ProcessOptions options;
        // Every write to this device fails as if the disk were full, though opening it works.
        options.stdoutPath = "/dev/full";
        const ProcessResult result = Run(args, options);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_NE(result.err, "") << args[0];
    }
}

// The shipped sample, put into HZ and UTF-7 by ICU, converts from the command
// line exactly as ICU reads it back.
TEST_F(CliProcess, ConvertsHzAndUtf7FilesAsIcuReadsThem) {
    const Bytes sample = ReadFileBytes(VARNISK_TEST_SAMPLE_TEXT);
    ASSERT_FALSE(sample.empty());
    const struct {
        const char* operation;
        const char* encoding; // of the input file, for ICU
        const char* target;   // of the output file, for ICU
    } cases[] = {{"HZ-->GB", "HZ", "GB2312"},
                 {"UTF7-->UNICODE-little-endian", "UTF-7", "UTF-16LE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        Bytes input;
        Bytes expected;
        ASSERT_TRUE(IcuConvert("UTF-8", c.encoding, sample, &input));
        // Made straight from the sample, not from the HZ or UTF-7 input, so the program has to
        // recover the full text. This relies on the sample having only characters that GB2312 can
        // hold.
        ASSERT_TRUE(IcuConvert("UTF-8", c.target, sample, &expected));
        const std::string name = std::string("sample-") + c.encoding + ".txt";
        WriteText(m_work / name, std::string(input.begin(), input.end()));
        const ProcessResult result = Run({"convert", c.operation, name});
        EXPECT_EQ(result.status, 0) << result.err;
        // Compared as hex, so a mismatch can be read in the test's output.
        EXPECT_EQ(ToHex(ReadFileBytes(m_work / (name + ".txt"))), ToHex(expected));
    }
}

} // namespace
