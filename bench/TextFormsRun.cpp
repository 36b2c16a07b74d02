// varnisk_textforms: converts one file through the streaming driver, as a
// front end would, so that the whole process can be timed beside the opencc
// command and its output compared with opencc's.
//
//   varnisk_textforms [--conf DIR] [--chunk BYTES] MODE INPUT OUTPUT
//
// --chunk: the driver's chunk (default 64 KiB).
// MODE: to-traditional or to-simplified (UTF-8 in and out, through UTF-32LE:
// reader, text form stage, writer), an operation of the list such as
// GB-->BIG5 or gb2big5, or type:N for the converter of type N alone. Exit
// status 0 when the whole text was written.

#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Plan.h"
#include "engine/Stream.h"
#include "engine/TextForms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace morvane;

namespace {

class CFileSink final : public CByteSink {
public:
    explicit CFileSink(std::FILE* file) : m_file(file) {}
    bool Write(const unsigned char* data, std::size_t length) override {
        return std::fwrite(data, 1, length, m_file) == length;
    }

private:
    std::FILE* m_file;
};

int Usage() {
    std::fputs("usage: varnisk_textforms [--conf DIR] [--chunk BYTES] MODE INPUT OUTPUT\n"
               "MODE: to-traditional, to-simplified (UTF-8), an operation (GB-->BIG5), type:N\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string conf = VARNISK_TEXTFORMS_CONF_DIR;
    // Small buffers: every fresh page costs a fault, dear on virtual machines,
    // and buffers of a few hundred KiB stay in the cache.
    std::size_t chunk = std::size_t{64} << 10;
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (std::strcmp(argv[arg], "--conf") == 0) {
            conf = argv[arg + 1];
        } else if (std::strcmp(argv[arg], "--chunk") == 0) {
            chunk = std::strtoul(argv[arg + 1], nullptr, 10);
        } else {
            return Usage();
        }
    }
    if (argc - arg != 3) {
        return Usage();
    }
    CMorvane::SetConfigFolder(conf.c_str());
    const std::string mode = argv[arg];
    std::string error;
    std::vector<StreamStage> stages;
    if (const auto form = FindTextForm(mode)) {
        const EncodingInfo& utf8 = *FindEncoding("UTF-8");
        stages = PlanConversion(utf8, utf8, *form, &error);
    } else if (const OperationInfo* operation = FindOperation(mode)) {
        stages = PlanOperation(*operation, &error);
    } else if (mode.rfind("type:", 0) == 0) {
        const auto type = static_cast<std::int32_t>(std::strtol(mode.c_str() + 5, nullptr, 10));
        if (const CConverter* converter = AcquireConverter(type, &error)) {
            stages = {StreamStage{converter, {}, nullptr}};
        }
    } else {
        return Usage();
    }
    if (stages.empty()) {
        std::fprintf(stderr, "varnisk_textforms: %s\n", error.c_str());
        return 1;
    }
    std::FILE* in = std::fopen(argv[arg + 1], "rb");
    std::FILE* out = std::fopen(argv[arg + 2], "wb");
    if (in == nullptr || out == nullptr) {
        std::fprintf(stderr, "varnisk_textforms: cannot open %s\n",
                     in == nullptr ? argv[arg + 1] : argv[arg + 2]);
        return 1;
    }
    CFileSink sink(out);
    CConversionStream stream(std::move(stages), sink, chunk);
    bool ok = true;
    for (;;) {
        std::size_t room = 0;
        unsigned char* space = stream.InputSpace(&room);
        if (space == nullptr) {
            ok = false;
            break;
        }
        const std::size_t got = std::fread(space, 1, room, in);
        if (got == 0) {
            break;
        }
        if (!stream.Commit(got)) {
            ok = false;
            break;
        }
    }
    ok = ok && std::ferror(in) == 0 && stream.Finish();
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fputs("varnisk_textforms: the conversion failed\n", stderr);
        return 1;
    }
    return 0;
}
