#include "cli/VarniskCli.h"
#include "frontend/Files.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Puts /dev/null on a standard descriptor the caller closed, so that the
// next file we open does not take its number and pass for it; true when it
// was closed.
bool ReopenIfClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

// A standard output that was closed: every write fails.
class CClosedOutput final : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

} // namespace

int main(int argc, char** argv) {
    CliEnvironment environment;
    environment.stdinClosed = ReopenIfClosed(STDIN_FILENO);
    environment.stdoutClosed = ReopenIfClosed(STDOUT_FILENO);
    ReopenIfClosed(STDERR_FILENO);
    InstallInterruptCleanup();
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* conf = std::getenv("VARNISK_CONF");
    environment.conf = conf != nullptr ? conf : "";
    environment.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    // What the command prints goes nowhere when standard output is closed:
    // the stream fails at its first write, as a closed descriptor would.
    CClosedOutput nowhere;
    std::ostream closed(&nowhere);
    std::ostream& out = environment.stdoutClosed ? closed : std::cout;
    const int status = RunVarnisk(args, environment, out, std::cerr);
    // What we printed is part of the result: a full disk or a closed pipe
    // must not pass for success.
    if (!out.flush()) {
        std::cerr << (environment.stdoutClosed ? "varnisk: standard output is closed\n"
                                               : "varnisk: standard output: cannot write\n");
        return status == ExitStatus::kSuccess ? ExitStatus::kFailed : status;
    }
    return status;
}
