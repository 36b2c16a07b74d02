/*
 * Runs converters over byte strings, either in one final step or through the stream driver, and
 * gathers output, faults and success in one Converted. Reference bytes for comparison come from
 * glibc iconv or a Python child process. UTF-32LE is the meeting point: it links two converters
 * where no direct one exists, and it carries code points to and from iconv. Setup problems are
 * recorded as test failures and then returned as null, nullopt or partial output, so callers still
 * have to check what they get.
 */
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace morvane;

namespace {

// Appends to a vector it does not own, which must outlive it. Write does not refuse data, so a
// failed stream is not the sink's doing.
class VectorSink final : public CByteSink {
public:
    explicit VectorSink(Bytes* bytes) : m_bytes(bytes) {}
    bool Write(const unsigned char* data, std::size_t length) override {
        m_bytes->insert(m_bytes->end(), data, data + length);
        return true;
    }

private:
    Bytes* m_bytes;
};

} // namespace

Converted StepWhole(const CConverter& converter, const Bytes& input, ConvertState state) {
    Converted result;
    // The buffer is sized for the worst case because there is no second step to take up leftover
    // output; it is cut to the produced length afterwards.
    result.bytes.resize(converter.MaxOutput(input.size()));
    ConvertStep step;
    step.input = input.data();
    step.inputLength = input.size();
    step.output = result.bytes.data();
    step.outputCapacity = result.bytes.size();
    step.final = true;
    // A step that returns 0 but leaves input unread also counts as failed.
    result.ok = converter.Step(step, state) == 0 && step.consumed == input.size();
    result.bytes.resize(step.produced);
    result.faults = step.faults;
    return result;
}

Converted Stream(std::vector<StreamStage> stages, const Bytes& input, std::size_t chunk,
                 std::size_t feed) {
    Converted result;
    VectorSink sink(&result.bytes);
    CConversionStream stream(std::move(stages), sink, chunk);
    // Zero means one piece: the size plus one passes the end and std::min trims it. With 10 bytes
    // and a feed of 7 the pieces are 7 and 3. Empty input makes no Feed call, only Finish.
    if (feed == 0) {
        feed = input.size() + 1;
    }
    for (std::size_t at = 0; at < input.size() && result.ok; at += feed) {
        result.ok = stream.Feed(input.data() + at, std::min(feed, input.size() - at));
    }
    result.ok = result.ok && stream.Finish();
    result.faults = stream.Faults();
    return result;
}

// Null has two causes: no direct converter for the pair, which is silent, or tables that fail to
// load, which also records a test failure.
std::unique_ptr<CConverter> LoadedTranscoder(Codec source, Codec target) {
    std::unique_ptr<CConverter> converter(NewTranscoder(source, target));
    if (converter != nullptr && converter->Load(kSourceConf) < 0) {
        ADD_FAILURE() << converter->LoadError();
        converter.reset();
    }
    return converter;
}

Converted ConvertWith(Codec source, Codec target, const Bytes& input) {
    // The stages hold plain pointers, so this vector must keep the converters alive until Stream
    // returns.
    std::vector<std::unique_ptr<CConverter>> owned;
    if (std::unique_ptr<CConverter> direct = LoadedTranscoder(source, target)) {
        owned.push_back(std::move(direct));
    } else {
        owned.push_back(LoadedTranscoder(source, Codec::kUtf32Le));
        owned.push_back(LoadedTranscoder(Codec::kUtf32Le, target));
    }
    std::vector<StreamStage> stages;
    for (const auto& converter : owned) {
        if (converter == nullptr) {
            return {{}, {}, false};
        }
        stages.push_back({converter.get(), {}});
    }
    return Stream(std::move(stages), input);
}

// iconv_open takes the target first, the reverse of this constructor, and signals failure with -1,
// not null.
Iconv::Iconv(const char* from, const char* to) : m_cd(iconv_open(to, from)) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    }
}

Iconv::~Iconv() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(m_cd);
    }
}

std::optional<Bytes> Iconv::Run(const Bytes& input) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Returns the descriptor to its initial state, so that nothing left by an earlier or refused
    // run leaks into this one.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    Bytes output(input.size() * 4 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    std::size_t inLeft = input.size();
    char* out = reinterpret_cast<char*>(output.data());
    std::size_t outLeft = output.size();
    // The second call, without input, writes out whatever iconv still holds, such as a closing
    // shift sequence in UTF-7.
    if (iconv(m_cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(m_cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    output.resize(output.size() - outLeft);
    return output;
}

Bytes Utf32Le(const std::u32string& text) {
    Bytes bytes;
    bytes.reserve(text.size() * 4);
    for (char32_t c : text) {
        // Low byte first on any host: U+4E00 becomes 00 4E 00 00.
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(static_cast<unsigned char>(c >> (8 * k)));
        }
    }
    return bytes;
}

Bytes Utf32Le(char32_t c) {
    return Utf32Le(std::u32string(1, c));
}

std::u32string FromUtf32Le(const Bytes& bytes) {
    std::u32string text;
    // One to three stray bytes at the end are ignored.
    for (std::size_t at = 0; at + 3 < bytes.size(); at += 4) {
        text += char32_t{bytes[at]} | (char32_t{bytes[at + 1]} << 8) |
                (char32_t{bytes[at + 2]} << 16) | (char32_t{bytes[at + 3]} << 24);
    }
    return text;
}

Bytes ReadSourceFile(const std::string& relativePath) {
    std::ifstream file(std::string(VARNISK_TEST_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes RunPython(const std::string& program, const Bytes& input) {
    // Must live until pclose, since the child reads both its program and its input from this
    // folder. Using files also spares the program text from shell quoting.
    ScratchFolder scratch;
    const std::filesystem::path in = scratch.Write("in", std::string(input.begin(), input.end()));
    const std::filesystem::path script = scratch.Write("program.py", program);
    const std::string command = "python3 " + script.string() + " < " + in.string();
    FILE* pipe = popen(command.c_str(), "r");
    Bytes output;
    if (pipe == nullptr) {
        return output;
    }
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.insert(output.end(), buffer, buffer + got);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}
