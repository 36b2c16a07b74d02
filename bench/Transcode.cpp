// varnisk_transcode FROM TO INPUT OUTPUT: streams a file through the planned
// conversion into another, as a whole-process comparison with iconv needs
// (bench/compare_iconv.sh). Prints the faults on stderr; exit 1 on failure.
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Stream.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Passes each block straight to the descriptor without buffering. It does not own the descriptor:
// main closes it, after Finish.
class FileSink final : public CByteSink {
public:
    explicit FileSink(int fd) : m_fd(fd) {}
    bool Write(const unsigned char* data, std::size_t length) override {
        // One write may take only part of the block: of 10 bytes it may take 6, and the next pass
        // sends the other 4. A zero result counts as failure, so the loop cannot spin.
        while (length > 0) {
            const ssize_t written = ::write(m_fd, data, length);
            if (written <= 0) {
                return false;
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: varnisk_transcode FROM TO INPUT OUTPUT\n");
        return 2;
    }
    const char* conf = std::getenv("VARNISK_CONF");
    CMorvane::SetConfigFolder(conf != nullptr ? conf : VARNISK_TRANSCODE_CONF_DIR);
    std::string error;
    // Planned before the files are opened, so an unsupported pair leaves an existing output file
    // untouched. An empty plan means failure.
    std::vector<StreamStage> stages = PlanConversion(argv[1], argv[2], &error);
    if (stages.empty()) {
        std::fprintf(stderr, "varnisk_transcode: %s\n", error.c_str());
        return 1;
    }
    const int in = ::open(argv[3], O_RDONLY);
    // O_TRUNC empties the file before the first read, so INPUT and OUTPUT must be different files.
    const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        std::perror("varnisk_transcode");
        return 1;
    }
    FileSink sink(out);
    CConversionStream stream(std::move(stages), sink);
    for (;;) {
        std::size_t room = 0;
        // The stream lends the space, read fills it directly, and Commit reports how much arrived.
        // Both are asked anew on each pass.
        unsigned char* space = stream.InputSpace(&room);
        if (space == nullptr) {
            return 1;
        }
        const ssize_t got = ::read(in, space, room);
        if (got < 0) {
            std::perror("varnisk_transcode");
            return 1;
        }
        // Only zero marks the end of the file; a read shorter than room is simply committed.
        if (got == 0) {
            break;
        }
        if (!stream.Commit(static_cast<std::size_t>(got))) {
            return 1;
        }
    }
    if (!stream.Finish()) {
        return 1;
    }
    const TextFaults faults = stream.Faults();
    // Fetched after Finish so that the end of the text is covered. Faults are reported but leave
    // the exit status alone.
    if (faults.Any()) {
        std::fprintf(stderr, "malformed %llu, unmappable %llu\n",
                     static_cast<unsigned long long>(faults.malformed),
                     static_cast<unsigned long long>(faults.unmappable));
    }
    ::close(in);
    // Closing the output can reveal a late write error, so its result decides the exit status.
    return ::close(out) == 0 ? 0 : 1;
}
