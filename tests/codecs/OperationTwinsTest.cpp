// Every operation beside its twin, the -f/-t conversion between the same
// encodings (with the text form, where the operation rewrites the text too),
// on the same inputs: ordinary text, malformed bytes, edge cases and seeded
// random bytes. The differences are intended and listed below, each one
// asserted as it is; anything else must give the same bytes and the same
// fault counts both ways. docs/operations-and-twins.md tells a user the same.
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Plan.h"
#include "engine/Stream.h"
#include "engine/TextForms.h"
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace morvane;

using namespace std::string_literals;

namespace {

// The inputs on which an operation and its twin must agree: all but those
// that show one of the listed differences.
enum class Agreement {
    kEverywhere,
    kWithoutByte80,       // GBK's euro sign: the operations' tables have no 0x80
    kWhereBig5HoldsIt,    // and without 0x80: GBK2BIG5.txt has codes for symbols BIG5.txt lacks
    kWithoutUnicodeEdges, // no U+FFFD, no mark of the other order, no pair cut at the end
    kSevenBit,            // UTF-7: bytes 80 to FF are Latin-1 to the operation
    kHzAsWritten,         // seven bits, every "~" an escape but into GB mode, no "zW" line
};

struct Twin {
    const char* operation;
    const char* from;
    const char* to;
    std::optional<TextForm> form;
    const char* sampleEncoding; // iconv's name for the real text, null for HZ
    Agreement agreement;
};

const Twin kTwins[] = {
    {"gb2big5", "GBK", "BIG5", TextForm::kTraditional, "GBK", Agreement::kWhereBig5HoldsIt},
    {"gbk2big5", "GBK", "BIG5", TextForm::kTraditional, "GBK", Agreement::kWhereBig5HoldsIt},
    {"gb2utf8", "GBK", "UTF-8", std::nullopt, "GBK", Agreement::kWithoutByte80},
    {"gbk2utf16le", "GBK", "UTF-16LE", std::nullopt, "GBK", Agreement::kWithoutByte80},
    {"utf16le2gbk", "UTF-16LE", "GBK", std::nullopt, "UTF-16LE", Agreement::kWithoutUnicodeEdges},
    {"utf16be2gbk", "UTF-16BE", "GBK", std::nullopt, "UTF-16BE", Agreement::kWithoutUnicodeEdges},
    {"utf7toutf16le", "UTF-7", "UTF-16LE", std::nullopt, "UTF-7", Agreement::kSevenBit},
    {"utf8toutf16le", "UTF-8", "UTF-16LE", std::nullopt, "UTF-8", Agreement::kEverywhere},
    {"hz2gb", "HZ", "GBK", std::nullopt, nullptr, Agreement::kHzAsWritten},
    {"big5togb", "BIG5", "GBK", TextForm::kSimplified, "CP950", Agreement::kEverywhere},
    {"big5toutf8", "BIG5", "UTF-8", std::nullopt, "CP950", Agreement::kEverywhere},
    {"utf8togbk", "UTF-8", "GBK", std::nullopt, "UTF-8", Agreement::kEverywhere},
    {"gb2hz", "GBK", "HZ", std::nullopt, "GBK", Agreement::kEverywhere},
    {"gb18030toutf8", "GB18030", "UTF-8", std::nullopt, "GB18030", Agreement::kEverywhere},
    {"utf8togb18030", "UTF-8", "GB18030", std::nullopt, "UTF-8", Agreement::kEverywhere},
};

struct Input {
    std::string name;
    Bytes bytes;
};

// Short inputs every reader has an edge in: stray and cut lead bytes, codes
// without a character, escapes of HZ and UTF-7, marks, surrogates, bytes of
// eight bits in seven-bit encodings.
std::vector<Input> EdgeCases() {
    const std::pair<const char*, std::string> cases[] = {
        {"ascii", "plain text\r\n\tend"s},
        {"byte 80", "a\x80"
                    "b"s},
        {"byte FF", "a\xff"
                    "b"s},
        {"lead at the end", "a\xb0"s},
        {"lead before a blank", "\xb0 x"s},
        {"user-defined code", "\xaa\xa1"
                              "b"s},
        {"unassigned code", "\xa2\xe3"
                            "b"s},
        {"trail 7F", "\xb0\x7f"
                     "b"s},
        {"euro", "\xa2\xe3\x80"s},
        {"HZ tilde before a letter", "a~xb"s},
        {"HZ GB mode", "~{<:~}ok"s},
        {"HZ GB pair without a character", "~{+}~}"s},
        {"HZ cut escape", "a~"s},
        {"HZ zW line", "\nzW<:=;\nx"s},
        {"HZ lead at the end of GB mode", "~{<"s},
        {"HZ eight-bit pair", "\xc4\xe3"
                              "a"s},
        {"UTF-7 run", "+ZeVnLIqe-x"s},
        {"UTF-7 plus alone", "+!"s},
        {"UTF-7 high byte", "a\xe9"
                            "b"s},
        {"UTF-7 cut run", "+AKM"s},
        {"UTF-7 lone surrogate", "+2AA-"s},
        {"UTF-8 overlong", "\xc0\xaf"s},
        {"UTF-8 surrogate", "\xed\xa0\x80"s},
        {"UTF-8 cut", "a\xe4\xb8"s},
        {"UTF-8 mark", "\xef\xbb\xbf"
                       "a"s},
        {"UTF-16 mark", "\xff\xfe"
                        "a\x00"s},
        {"UTF-16 swapped mark", "\xfe\xff\x00"
                                "a"s},
        {"UTF-16 lone high surrogate", "\x00\xd8"
                                       "a\x00"s},
        {"UTF-16 cut pair", "a\x00\x00\xd8"
                            "b"s},
        {"UTF-16 odd byte", "a\x00"
                            "b"s},
        {"U+FFFD", "\xfd\xff"s},
        {"GB18030 four bytes", "\x81\x30\x81\x30"s},
        {"BIG5 pair", "\xa4\xa4\xa4\xe5"s},
        {"GBK symbol", "\xa1\xbd"
                       "a"s},
    };
    std::vector<Input> inputs;
    for (const auto& [name, text] : cases) {
        inputs.push_back({name, Bytes(text.begin(), text.end())});
    }
    return inputs;
}

// Seeded random bytes: any byte, the bytes the readers treat specially, and
// the seven-bit ones of those (HZ and UTF-7 text).
std::vector<Input> RandomInputs() {
    std::mt19937 random(20270102);
    const std::string special = "~{}zW+-/Aa0 \n\r\x08\x80\xff\xa1\xb0\xe4\xbd\xa0\x00\xd8\xdc";
    std::vector<Input> inputs;
    const std::size_t sevenBit = special.find('\x80');
    for (int k = 0; k < 600; ++k) {
        Bytes bytes(1 + random() % 40);
        for (unsigned char& b : bytes) {
            b = k % 3 == 0   ? static_cast<unsigned char>(random())
                : k % 3 == 1 ? static_cast<unsigned char>(special[random() % special.size()])
                             : static_cast<unsigned char>(special[random() % sevenBit]);
        }
        inputs.push_back({"random " + std::to_string(k), bytes});
    }
    return inputs;
}

Input RealText(const Twin& twin) {
    Bytes text =
        ReadSourceFile(std::string(twin.from) == "BIG5" ? "bench/data/maint-guide.zh-tw.txt"
                                                        : "bench/data/maint-guide.zh-cn.txt");
    text.resize(16 * 1024);
    while (!text.empty() && text.back() != '\n') {
        text.pop_back();
    }
    Bytes encoded;
    if (twin.sampleEncoding == nullptr) {
        encoded = RunPython("import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read()"
                            ".decode('utf-8').encode('hz', 'replace'))",
                            text);
    } else {
        Iconv iconv("UTF-8", (std::string(twin.sampleEncoding) + "//TRANSLIT").c_str());
        encoded = iconv.Run(text).value_or(Bytes{});
    }
    return {"real text", encoded};
}

class OperationTwins : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CMorvane::SetConfigFolder(kSourceConf);
        DestroyAllConverters();
    }
    static void TearDownTestSuite() { DestroyAllConverters(); }

    static std::vector<StreamStage> Operation(const Twin& twin) {
        std::string error;
        const OperationInfo* operation = FindOperation(twin.operation);
        EXPECT_NE(operation, nullptr) << twin.operation;
        std::vector<StreamStage> stages = PlanOperation(*operation, &error);
        EXPECT_FALSE(stages.empty()) << error;
        return stages;
    }
    static std::vector<StreamStage> Conversion(const Twin& twin) {
        std::string error;
        std::vector<StreamStage> stages =
            twin.form ? PlanConversion(*FindEncoding(twin.from), *FindEncoding(twin.to), *twin.form,
                                       &error)
                      : PlanConversion(twin.from, twin.to, &error);
        EXPECT_FALSE(stages.empty()) << error;
        return stages;
    }
};

// What each side gives where they differ on purpose; docs/operations-and-twins.md
// says why. Hex bytes, then the malformed and unmappable counts.
struct Difference {
    const char* operation;
    const char* input; // an edge case's name
    const char* operationGives;
    std::uint64_t operationMalformed;
    std::uint64_t operationUnmappable;
    const char* twinGives;
    std::uint64_t twinMalformed;
    std::uint64_t twinUnmappable;
};

const Difference kDifferences[] = {
    // GBK.txt reads 0x80 as the euro sign, as code page 936 does; the
    // operations' tables have no single byte beyond ASCII.
    {"gb2big5", "byte 80", "61 A1 BC 62", 1, 0, "61 A3 E1 62", 0, 0},
    {"gbk2big5", "byte 80", "61 A1 BC 62", 1, 0, "61 A3 E1 62", 0, 0},
    {"gb2utf8", "byte 80", "61 EF BF BD 62", 1, 0, "61 E2 82 AC 62", 0, 0},
    {"gb2utf8", "UTF-8 surrogate", "E9 A0 8E EF BF BD", 1, 0, "E9 A0 8E E2 82 AC", 0, 0},
    {"gbk2utf16le", "byte 80", "61 00 FD FF 62 00", 1, 0, "61 00 AC 20 62 00", 0, 0},
    // GBK2BIG5.txt gives symbols BIG5 codes that BIG5.txt has for no character.
    {"gb2big5", "GBK symbol", "A1 6A 61", 0, 0, "A1 BC 61", 0, 1},
    {"gbk2big5", "GBK symbol", "A1 6A 61", 0, 0, "A1 BC 61", 0, 1},
    // A mark of the other byte order: the operation reads the text in that
    // order; the twin's order is the one its name says.
    {"utf16le2gbk", "UTF-16 swapped mark", "61", 0, 0, "A1 F5 E3 B8", 0, 1},
    {"utf16be2gbk", "UTF-16 mark", "61", 0, 0, "A1 F5 E3 B8", 0, 1},
    // A high surrogate and one more byte at the end: two faults, one.
    {"utf16le2gbk", "UTF-16 cut pair", "61 A1 F5 A1 F5", 2, 0, "61 A1 F5", 1, 0},
    // U+FFFD in the text: a character GBK lacks, or a fault already told.
    {"utf16le2gbk", "U+FFFD", "A1 F5", 0, 1, "A1 F5", 0, 0},
    // UTF-7: bytes 80 to FF are Latin-1 to the operation, malformed to the
    // twin.
    {"utf7toutf16le", "byte 80", "61 00 80 00 62 00", 0, 0, "61 00 FD FF 62 00", 1, 0},
    {"utf7toutf16le", "UTF-7 high byte", "61 00 E9 00 62 00", 0, 0, "61 00 FD FF 62 00", 1, 0},
    {"utf7toutf16le", "euro", "A2 00 E3 00 80 00", 0, 0, "FD FF FD FF FD FF", 3, 0},
    // HZ: a "~" that begins no escape is copied; a "zW" line is GB text; a
    // pair of eight-bit bytes is copied as GB, code or not.
    {"hz2gb", "HZ tilde before a letter", "61 7E 78 62", 0, 0, "61 A1 F5 78 62", 1, 0},
    {"hz2gb", "HZ cut escape", "61 7E", 0, 0, "61 A1 F5", 1, 0},
    {"hz2gb", "HZ zW line", "0A 7A 57 BC BA BD BB 0A 78", 0, 0, "0A 7A 57 3C 3A 3D 3B 0A 78", 0, 0},
    {"hz2gb", "HZ GB pair without a character", "AB FD", 0, 0, "A1 F5", 1, 0},
    {"hz2gb", "HZ eight-bit pair", "C4 E3 61", 0, 0, "A1 F5 A1 F5 61", 2, 0},
    {"hz2gb", "user-defined code", "AA A1 62", 0, 0, "A1 F5 A1 F5 62", 2, 0},
    {"hz2gb", "euro", "A2 E3 A1 F5", 1, 0, "A1 F5 A1 F5 A1 F5", 3, 0},
};

const Input& EdgeCase(const char* name) {
    static const std::vector<Input> cases = EdgeCases();
    for (const Input& input : cases) {
        if (input.name == name) {
            return input;
        }
    }
    ADD_FAILURE() << "no edge case " << name;
    return cases.front();
}

bool IsListed(const Twin& twin, const Input& input) {
    for (const Difference& difference : kDifferences) {
        if (std::string_view(difference.operation) == twin.operation &&
            input.name == difference.input) {
            return true;
        }
    }
    return false;
}

bool HasByte(const Bytes& bytes, unsigned char byte) {
    return std::find(bytes.begin(), bytes.end(), byte) != bytes.end();
}

bool IsSevenBit(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b < 0x80; });
}

// No U+FFFD unit, no mark of the other order at the start, and no high
// surrogate with one byte after it at the end.
bool HasNoUnicodeEdges(const Bytes& bytes, bool bigEndian) {
    auto unit = [&](std::size_t at) {
        return bigEndian ? (unsigned{bytes[at]} << 8) | bytes[at + 1]
                         : (unsigned{bytes[at + 1]} << 8) | bytes[at];
    };
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        if (unit(at) == 0xFFFD || (at == 0 && unit(at) == 0xFFFE)) {
            return false;
        }
    }
    const std::size_t n = bytes.size();
    return !(n % 2 == 1 && n >= 3 && (unit(n - 3) & 0xFC00) == 0xD800);
}

bool IsHzAsWritten(const Bytes& bytes) {
    if (!IsSevenBit(bytes)) {
        return false;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '~') {
            // GB mode is the real text's: a pair of GB bytes without a
            // character is copied by the operation (listed).
            if (at + 1 == bytes.size() || std::string_view("}~\n").find(static_cast<char>(
                                              bytes[at + 1])) == std::string_view::npos) {
                return false;
            }
            ++at;
        } else if (bytes[at] == 'z' &&
                   (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r')) {
            return false;
        }
    }
    return true;
}

bool ShouldAgree(const Twin& twin, const Input& input, const Converted& twinGives) {
    switch (twin.agreement) {
    case Agreement::kEverywhere:
        return true;
    case Agreement::kWithoutByte80:
        return !HasByte(input.bytes, 0x80);
    case Agreement::kWhereBig5HoldsIt:
        return !HasByte(input.bytes, 0x80) && twinGives.faults.unmappable == 0;
    case Agreement::kWithoutUnicodeEdges:
        return HasNoUnicodeEdges(input.bytes, std::string_view(twin.from) == "UTF-16BE");
    case Agreement::kSevenBit:
        return IsSevenBit(input.bytes);
    case Agreement::kHzAsWritten:
        return IsHzAsWritten(input.bytes);
    }
    return true;
}

TEST_F(OperationTwins, ListedDifferencesAreAsListed) {
    for (const Difference& difference : kDifferences) {
        SCOPED_TRACE(std::string(difference.operation) + ", " + difference.input);
        const Twin* twin = nullptr;
        for (const Twin& candidate : kTwins) {
            if (std::string_view(candidate.operation) == difference.operation) {
                twin = &candidate;
            }
        }
        ASSERT_NE(twin, nullptr);
        const Bytes& input = EdgeCase(difference.input).bytes;
        const Converted operation = Stream(Operation(*twin), input);
        const Converted conversion = Stream(Conversion(*twin), input);
        EXPECT_EQ(ToHex(operation.bytes), std::string(difference.operationGives));
        EXPECT_EQ(operation.faults.malformed, difference.operationMalformed);
        EXPECT_EQ(operation.faults.unmappable, difference.operationUnmappable);
        EXPECT_EQ(ToHex(conversion.bytes), std::string(difference.twinGives));
        EXPECT_EQ(conversion.faults.malformed, difference.twinMalformed);
        EXPECT_EQ(conversion.faults.unmappable, difference.twinUnmappable);
    }
}

class EachTwin : public OperationTwins, public testing::WithParamInterface<Twin> {};

TEST_P(EachTwin, AgreesOnEverythingElse) {
    const Twin& twin = GetParam();
    const std::vector<StreamStage> operation = Operation(twin);
    const std::vector<StreamStage> conversion = Conversion(twin);
    ASSERT_FALSE(operation.empty());
    ASSERT_FALSE(conversion.empty());
    std::vector<Input> inputs = EdgeCases();
    const std::vector<Input> random = RandomInputs();
    inputs.insert(inputs.end(), random.begin(), random.end());
    const Input real = RealText(twin);
    ASSERT_GT(real.bytes.size(), 8000u);
    inputs.push_back(real);
    std::size_t compared = 0;
    for (const Input& input : inputs) {
        const Converted b = Stream(conversion, input.bytes);
        // Real text, as its encoding's writers write it, is the same both ways.
        const bool asWritten = &input == &inputs.back();
        if (!asWritten && (IsListed(twin, input) || !ShouldAgree(twin, input, b))) {
            continue;
        }
        const Converted a = Stream(operation, input.bytes);
        ++compared;
        ASSERT_EQ(ToHex(a.bytes), ToHex(b.bytes)) << input.name << ": " << ToHex(input.bytes);
        ASSERT_EQ(a.faults.malformed, b.faults.malformed)
            << input.name << ": " << ToHex(input.bytes);
        ASSERT_EQ(a.faults.unmappable, b.faults.unmappable)
            << input.name << ": " << ToHex(input.bytes);
    }
    // Every rule leaves plenty of inputs to compare.
    EXPECT_GT(compared, 60u);
}

std::string TwinName(const testing::TestParamInfo<Twin>& info) {
    return info.param.operation;
}

INSTANTIATE_TEST_SUITE_P(Operations, EachTwin, testing::ValuesIn(kTwins), TwinName);

} // namespace
