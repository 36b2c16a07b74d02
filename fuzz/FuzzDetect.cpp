// libFuzzer target: "-f auto" never decides wrong. A decision is wrong when
// the decided encoding reads the text otherwise than the encoding it was
// written in; undecided is always allowed. Two kinds of text, both known:
//
// Input layout:
//   byte 0   bit 0 clear: ASCII. The rest becomes printable ASCII, a byte
//            from F0 on standing for one of "+", "~{", "~}", "~", "-", line
//            ends and other signs that matter to HZ and UTF-7 (kTokens).
//            The text was written in ASCII: the reading must be the text.
//            bit 0 set: a short paragraph of the Debian guide in Chinese
//            (bench/data), simplified or traditional by bit 1.
//   bytes 1-2  (paragraph) where it starts in the guide, big-endian, scaled
//   byte 3     (paragraph) its length: 20 to 785 bytes of UTF-8
//   byte 4     (paragraph) the encoding it is written in (kEncodings)
//   rest       (paragraph) ASCII put before it, as in the ASCII mode
//
// HZ and UTF-7 are ASCII as well, and text that is valid ASCII is read as
// ASCII unless the 7-bit encoding shows itself: a paragraph in one of them
// that holds fewer than three Han characters may be read as its own bytes.
//
#include "detect/Detection.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Plan.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace morvane;

#ifndef VARNISK_SOURCE_DIR
#error "VARNISK_SOURCE_DIR must name the source tree"
#endif

namespace {

using Bytes = std::vector<unsigned char>;

const char* const kTokens[16] = {"+",  "~{", "~}", "~",   "-",  "\n", "\r\n", "~\n",
                                 "+-", "~~", "/",  "+A", "~{~}", "\t", "=",   "."};

const char* const kEncodings[] = {"GBK",      "BIG5",     "UTF-8",    "GB18030",
                                  "HZ-GB-2312", "UTF-7",  "UTF-16LE", "UTF-16BE",
                                  "UTF-32LE", "UTF-16",   "UTF-32BE", "GBK"};

Bytes g_simplified;
Bytes g_traditional;

Bytes ReadCorpus(const char* name) {
    std::ifstream file(std::string(VARNISK_SOURCE_DIR) + "/bench/data/" + name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "varnisk_fuzz_detect: cannot read bench/data/%s\n", name);
        std::abort();
    }
    return bytes;
}

void AppendAscii(Bytes& text, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b >= 0xF0) {
            for (const char* c = kTokens[b - 0xF0]; *c != '\0'; ++c) {
                text.push_back(static_cast<unsigned char>(*c));
            }
        } else {
            text.push_back(static_cast<unsigned char>(0x20 + b % 95));
        }
    }
}

// The text from one encoding to another through a stream; false when there
// is no plan.
bool Convert(const char* from, const char* to, const Bytes& text, Bytes* out) {
    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(from, to, &error);
    if (stages.empty()) {
        return false;
    }
    *out = RunStream(stages, text.data(), text.size(), 4096, 0).bytes;
    return true;
}

std::size_t HanCharacters(const Bytes& utf32) {
    std::size_t han = 0;
    for (std::size_t at = 0; at + 3 < utf32.size(); at += 4) {
        const std::uint32_t c = utf32[at] | (std::uint32_t{utf32[at + 1]} << 8) |
                                (std::uint32_t{utf32[at + 2]} << 16);
        han += c >= 0x4E00 && c <= 0x9FFF ? 1u : 0u;
    }
    return han;
}

// The text written in truth must read the same in whatever detection decides.
void CheckDetection(const Bytes& text, const char* truth) {
    const Detection detection = DetectEncoding(text.data(), text.size(), true);
    if (!detection.Decided()) {
        return;
    }
    Bytes expected;
    Bytes read;
    FUZZ_CHECK(Convert(truth, "UTF-32LE", text, &expected));
    FUZZ_CHECK(Convert(detection.encoding.c_str(), "UTF-32LE", text, &read));
    const std::string encoding(truth);
    if ((encoding == "HZ-GB-2312" || encoding == "UTF-7") && detection.method == "ASCII" &&
        HanCharacters(expected) < 3) {
        return;
    }
    if (read != expected) {
        std::fprintf(stderr, "varnisk_fuzz_detect: text in %s decided %s (%s)\n", truth,
                     detection.encoding.c_str(), detection.method.c_str());
    }
    FUZZ_CHECK(read == expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    CMorvane::SetConfigFolder(VARNISK_SOURCE_CONF_DIR);
    g_simplified = ReadCorpus("maint-guide.zh-cn.txt");
    g_traditional = ReadCorpus("maint-guide.zh-tw.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        Bytes text;
        AppendAscii(text, data + 1, size - 1);
        CheckDetection(text, "UTF-8");
        return 0;
    }
    if (size < 5) {
        return 0;
    }
    const Bytes& corpus = (data[0] & 2) != 0 ? g_traditional : g_simplified;
    std::size_t start = ((std::size_t{data[1]} << 8) | data[2]) * (corpus.size() - 1024) / 65536;
    while ((corpus[start] & 0xC0) == 0x80) {
        ++start;
    }
    std::size_t end = start + 20 + std::size_t{data[3]} * 3;
    while (end < corpus.size() && (corpus[end] & 0xC0) == 0x80) {
        ++end;
    }
    Bytes utf8;
    AppendAscii(utf8, data + 5, size - 5);
    utf8.insert(utf8.end(), corpus.begin() + static_cast<std::ptrdiff_t>(start),
                corpus.begin() + static_cast<std::ptrdiff_t>(end));
    const char* encoding = kEncodings[data[4] % std::size(kEncodings)];
    Bytes text;
    FUZZ_CHECK(Convert("UTF-8", encoding, utf8, &text));
    CheckDetection(text, encoding);
    return 0;
}
