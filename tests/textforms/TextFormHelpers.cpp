/*
 * Converts text between the encodings the text form tests compare, and runs a converter either in
 * one call or through the stream driver. ConvertWhole gives the reference result of a single final
 * step, and Stream sends the same kind of input through in pieces so that a test can compare the
 * two. The checks in here are non-fatal, so a helper still returns a value after a failure and a
 * caller must test a loaded converter for null itself.
 */
#include "tests/textforms/TextFormHelpers.h"

#include "engine/ConverterFactory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace morvane;

Bytes Utf32(const std::string& utf8) {
    Bytes out;
    if (utf8.empty()) {
        return out;
    }
    EXPECT_TRUE(IcuConvert("UTF-8", "UTF-32LE", ToBytes(utf8), &out));
    return out;
}

std::string Utf8(const Bytes& utf32) {
    Bytes out;
    if (utf32.empty()) {
        return {};
    }
    EXPECT_TRUE(IcuConvert("UTF-32LE", "UTF-8", utf32, &out));
    return std::string(out.begin(), out.end());
}

std::string Gbk(const std::string& utf8) {
    std::string gbk;
    Bytes out;
    // Goes character by character so that one which GBK lacks costs a single '?' and the rest of
    // the text still converts.
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The lead byte gives the length of the UTF-8 sequence: "中" (E4 B8 AD) starts with E4 and
        // is taken as 3 bytes. A byte below C0 is copied as it is.
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        const std::string character = utf8.substr(at, length);
        at += length;
        if (length == 1) {
            gbk += character;
        } else if (IcuConvert("UTF-8", "GBK", ToBytes(character), &out)) {
            gbk.append(out.begin(), out.end());
        } else {
            gbk += '?';
        }
    }
    return gbk;
}

std::string Big5ToUtf8(const Bytes& big5) {
    Bytes out;
    EXPECT_TRUE(IconvConvert("CP950", "UTF-8", big5, &out));
    return std::string(out.begin(), out.end());
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::unique_ptr<CConverter> Load(std::int32_t type, const std::string& folder) {
    std::string error;
    std::unique_ptr<CConverter> converter(CreateConverter(folder.c_str(), type, &error));
    EXPECT_NE(converter, nullptr) << error;
    return converter;
}

WholeResult ConvertWhole(const CConverter& converter, const Bytes& input) {
    WholeResult result;
    // An input of 10 bytes gets 40 + MaxUnitOutput() + 16 bytes. The step must take the whole
    // input at once, so too little room would show as a failed check on consumed.
    result.output.resize(4 * input.size() + converter.MaxUnitOutput() + 16);
    ConvertStep step;
    step.input = input.data();
    step.inputLength = input.size();
    step.output = result.output.data();
    step.outputCapacity = result.output.size();
    step.final = true;
    ConvertState state;
    EXPECT_EQ(converter.Step(step, state), 0);
    EXPECT_EQ(step.consumed, input.size());
    result.output.resize(step.produced);
    result.faults = step.faults;
    return result;
}

namespace {

class CVectorSink final : public CByteSink {
public:
    bool Write(const unsigned char* data, std::size_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    Bytes bytes;
};

} // namespace

Bytes Stream(const std::vector<StreamStage>& stages, const Bytes& input,
             const std::vector<std::size_t>& pieces, std::size_t chunk) {
    CVectorSink sink;
    CConversionStream stream(stages, sink, chunk);
    std::size_t at = 0;
    for (std::size_t piece = 0; at < input.size(); ++piece) {
        // The index stops at the last entry: sizes {3, 5} cut 12 bytes into 3, 5 and 4. The list
        // must not be empty, and its last size must not be 0, or the loop would make no headway.
        const std::size_t size = std::min(pieces[std::min(piece, pieces.size() - 1)],
                                          input.size() - at);
        EXPECT_TRUE(stream.Feed(input.data() + at, size));
        at += size;
    }
    EXPECT_TRUE(stream.Finish());
    return sink.bytes;
}

std::string OpenCC(const std::string& config, const std::string& text) {
    ScratchFolder scratch;
    scratch.Write("in.txt", text);
    // The file names are relative, so the command relies on the scratch folder being the current
    // folder while it runs.
    const std::string command = "opencc -c " + config + " -i in.txt -o out.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadText((scratch.Path() / "out.txt").string());
}
