// libFuzzer target for the streaming driver: a text fed in pieces, through a
// stream working in small chunks, gives exactly what the whole text gives at
// once, for every operation; malformed input and its counts included. Bad
// input never leaves half a character in the output: no lone surrogate in
// UNICODE, no lone lead byte in GB, GBK or BIG5.
//
// Input layout (missing bytes read as 0):
//   byte 0   the operation (index into the operation table, then the pinyin
//            styles, modulo their number)
//   byte 1   the stream's chunk: 64 << (byte % 8) bytes
//   byte 2   seed of the piece sizes (1 to 97 bytes each)
//   rest     the text
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Plan.h"
#include "engine/Stream.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace morvane;

namespace {

struct Planned {
    const OperationInfo* operation;
    std::vector<StreamStage> stages;
};
std::vector<Planned> g_plans;

// UNICODE output holds surrogates in pairs only.
bool NoLoneSurrogate(const std::vector<unsigned char>& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = bytes[i] | (unsigned{bytes[i + 1]} << 8);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                return false;
            }
            const unsigned next = bytes[i + 2] | (unsigned{bytes[i + 3]} << 8);
            if (next < 0xDC00 || next > 0xDFFF) {
                return false;
            }
            i += 2;
        }
    }
    return bytes.size() % 2 == 0;
}

// GB, GBK and BIG5 output: ASCII and whole pairs, no byte of eight bits alone.
bool NoLoneLeadByte(const std::vector<unsigned char>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] >= 0x80) {
            if (bytes[i] == 0x80 || bytes[i] == 0xFF || i + 1 == bytes.size() ||
                bytes[i + 1] < 0x40 || bytes[i + 1] == 0x7F || bytes[i + 1] == 0xFF) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    CMorvane::SetConfigFolder(VARNISK_SOURCE_CONF_DIR);
    for (const OperationInfo& operation : AllOperations()) {
        std::string error;
        g_plans.push_back({&operation, PlanOperation(operation, &error)});
        if (g_plans.back().stages.empty()) {
            std::fprintf(stderr, "varnisk_fuzz_stream: %s: %s\n", operation.text, error.c_str());
            std::abort();
        }
    }
    // The styles that look ahead or keep state across steps: every reading,
    // the tone changes, names by line and by field, zhuyin with annotations.
    const OperationInfo* pinyin = FindOperation("gb2pinyin");
    for (int variant = 0; variant < 4; ++variant) {
        ReadingOptions options;
        options.style.separator = " ";
        options.style.heteronyms = variant == 0;
        options.style.sandhi = variant == 1 || variant == 3;
        options.style.names = variant >= 2;
        options.style.nameField = variant == 3 ? 2 : 0;
        options.style.annotate = variant == 1;
        options.style.tones = variant == 1 ? ToneStyle::kZhuyin : ToneStyle::kMarks;
        std::string error;
        g_plans.push_back({pinyin, PlanReadings(*pinyin, options, &error)});
        if (g_plans.back().stages.empty()) {
            std::fprintf(stderr, "varnisk_fuzz_stream: styled pinyin: %s\n", error.c_str());
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const OperationInfo& operation = *g_plans[data[0] % g_plans.size()].operation;
    const std::vector<StreamStage>& stages = g_plans[data[0] % g_plans.size()].stages;
    const std::size_t chunk = std::size_t{64} << (data[1] % 8);
    const std::uint32_t seed = data[2] | 1u;
    const FuzzRun whole = RunStream(stages, data + 3, size - 3, 8192, 0);
    const FuzzRun cut = RunStream(stages, data + 3, size - 3, chunk, seed);
    FUZZ_CHECK(whole.bytes == cut.bytes);
    FUZZ_CHECK(whole.faults.malformed == cut.faults.malformed);
    FUZZ_CHECK(whole.faults.unmappable == cut.faults.unmappable);
    FUZZ_CHECK(whole.faults.firstMalformedAt == cut.faults.firstMalformedAt);
    FUZZ_CHECK(whole.faults.firstUnmappableAt == cut.faults.firstUnmappableAt);
    FUZZ_CHECK(whole.faults.orderFromMark == cut.faults.orderFromMark);
    // Bad input never leaves half a character in the output.
    if (operation.target == Encoding::kUnicode) {
        FUZZ_CHECK(NoLoneSurrogate(whole.bytes));
    }
    if (operation.target == Encoding::kGb || operation.target == Encoding::kGbk ||
        operation.target == Encoding::kBig5) {
        FUZZ_CHECK(NoLoneLeadByte(whole.bytes));
    }
    return 0;
}
