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
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Stream.h"
#include "engine/TextForms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The stand-in reader and writer of UTF-8 around the pivot; the engine's own
// come with the encodings. Malformed UTF-8 becomes U+FFFD byte by byte.
class CUtf8Reader final : public CConverter {
public:
    std::int32_t Step(ConvertStep& step, ConvertState&) const override {
        const unsigned char* in = step.input;
        const unsigned char* const end = in + step.inputLength;
        unsigned char* out = step.output;
        unsigned char* const outEnd = out + step.outputCapacity;
        while (in < end && outEnd - out >= 4) {
            const unsigned lead = *in;
            std::uint32_t scalar = lead;
            std::size_t length = 1;
            if (lead >= 0x80) {
                length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                if (static_cast<std::size_t>(end - in) < length && !step.final) {
                    break;
                }
                scalar = lead & (0x7FU >> length);
                bool valid = lead >= 0xC2 && lead <= 0xF4 &&
                             static_cast<std::size_t>(end - in) >= length;
                for (std::size_t i = 1; valid && i < length; ++i) {
                    valid = (in[i] & 0xC0) == 0x80;
                    scalar = (scalar << 6) | (in[i] & 0x3FU);
                }
                if (!valid) {
                    scalar = 0xFFFD;
                    length = 1;
                    step.faults.Malformed(step.OffsetOf(in));
                }
            }
            out[0] = static_cast<unsigned char>(scalar);
            out[1] = static_cast<unsigned char>(scalar >> 8);
            out[2] = static_cast<unsigned char>(scalar >> 16);
            out[3] = 0;
            out += 4;
            in += length;
        }
        step.consumed = static_cast<std::size_t>(in - step.input);
        step.produced = static_cast<std::size_t>(out - step.output);
        return 0;
    }
    std::size_t MaxUnitOutput() const override { return 4; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 4 * inputLength; }
};

class CUtf8Writer final : public CConverter {
public:
    std::int32_t Step(ConvertStep& step, ConvertState&) const override {
        const unsigned char* in = step.input;
        const unsigned char* const end = in + step.inputLength;
        unsigned char* out = step.output;
        unsigned char* const outEnd = out + step.outputCapacity;
        while (end - in >= 4 && outEnd - out >= 4) {
            const std::uint32_t c = in[0] | (std::uint32_t{in[1]} << 8) |
                                    (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 24);
            if (c < 0x80) {
                *out++ = static_cast<unsigned char>(c);
            } else if (c < 0x800) {
                *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else {
                *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            in += 4;
        }
        step.consumed = static_cast<std::size_t>(in - step.input);
        step.produced = static_cast<std::size_t>(out - step.output);
        return 0;
    }
    std::size_t MaxUnitOutput() const override { return 4; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return inputLength; }
};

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
    static const CUtf8Reader reader;
    static const CUtf8Writer writer;
    if (const auto form = FindTextForm(mode)) {
        const auto stage = TextFormStage(*form, &error);
        if (stage) {
            stages = {StreamStage{&reader, {}, nullptr}, *stage, StreamStage{&writer, {}, nullptr}};
        }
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
