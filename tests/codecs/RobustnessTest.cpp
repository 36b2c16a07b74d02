// Whatever the input: every plan finishes, writes only what its target's
// reader reads without a fault, and writes the same however the input is cut
// into pieces. And the Unicode forms replace malformed input exactly as
// Python's codecs with errors="replace" do.
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Bytes that matter to one encoding or another, mixed with any byte and with
// pieces of well-formed text.
Bytes Noise(std::mt19937& random, std::size_t length) {
    static const std::string kPieces[] = {"~{",
                                          "~}",
                                          "~~",
                                          "~\n",
                                          "+",
                                          "-",
                                          "+AGE-",
                                          "+2D3eAA-",
                                          "\xD6\xD0",
                                          "\xA4\x40",
                                          "\x81\x30\x81\x30",
                                          "\x95\x32\x90\x31",
                                          "\xE4\xB8\xAD",
                                          "\xF0\x9F\x98\x80",
                                          std::string("\xFF\xFE", 2),
                                          std::string("\0\0\xFE\xFF", 4),
                                          std::string("\0\xD8", 2),
                                          std::string("\0\xDC", 2),
                                          "\x80",
                                          "\xFF",
                                          "\r\n"};
    Bytes bytes;
    while (bytes.size() < length) {
        switch (random() % 4) {
        case 0:
            bytes.push_back(static_cast<unsigned char>(random()));
            break;
        case 1:
            bytes.push_back(static_cast<unsigned char>(0x20 + random() % 0x5F));
            break;
        default: {
            const std::string& piece = kPieces[random() % std::size(kPieces)];
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        }
    }
    return bytes;
}

class WithEngineTables : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CMorvane::SetConfigFolder(kSourceConf);
        DestroyAllConverters();
    }
    static void TearDownTestSuite() { DestroyAllConverters(); }
};

class AnyInput : public WithEngineTables,
                 public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(AnyInput, GivesWellFormedOutputWhereverTheInputIsCut) {
    const EncodingInfo& from = AllEncodings()[static_cast<std::size_t>(GetParam().first)];
    const EncodingInfo& to = AllEncodings()[static_cast<std::size_t>(GetParam().second)];
    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(from, to, &error);
    const std::vector<StreamStage> reread = PlanConversion(to.name, "UTF-32LE", &error);
    ASSERT_FALSE(stages.empty() || reread.empty()) << error;
    std::mt19937 random(static_cast<unsigned>(GetParam().first * 12 + GetParam().second));
    for (int round = 0; round < 12; ++round) {
        const Bytes input = Noise(random, random() % 3000);
        const Converted whole = Stream(stages, input);
        ASSERT_TRUE(whole.ok);
        const Converted pieces = Stream(stages, input, 64, 1 + random() % 17);
        ASSERT_TRUE(pieces.ok);
        EXPECT_TRUE(pieces.bytes == whole.bytes) << "round " << round;
        EXPECT_EQ(pieces.faults.malformed, whole.faults.malformed);
        EXPECT_EQ(pieces.faults.unmappable, whole.faults.unmappable);
        const Converted check = Stream(reread, whole.bytes);
        EXPECT_EQ(check.faults.malformed, 0u) << "round " << round << ": " << ToHex(whole.bytes);
    }
}

std::vector<std::pair<int, int>> AllPairs() {
    std::vector<std::pair<int, int>> pairs;
    for (int s = 0; s < 12; ++s) {
        for (int t = 0; t < 12; ++t) {
            pairs.emplace_back(s, t);
        }
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, AnyInput, testing::ValuesIn(AllPairs()),
    [](const testing::TestParamInfo<std::pair<int, int>>& pair) {
        std::string name =
            std::string(AllEncodings()[static_cast<std::size_t>(pair.param.first)].name) + "_to_" +
            AllEncodings()[static_cast<std::size_t>(pair.param.second)].name;
        for (char& c : name) {
            c = c == '-' ? '_' : c;
        }
        return name;
    });

struct PythonCase {
    const char* ours;
    const char* python;
};

class LikePython : public WithEngineTables, public testing::WithParamInterface<PythonCase> {};

// Many malformed inputs, all decoded by one Python run.
TEST_P(LikePython, ReplacesMalformedInputAsPythonDoes) {
    std::mt19937 random(7);
    std::vector<Bytes> inputs;
    std::ostringstream hexLines;
    for (int k = 0; k < 400; ++k) {
        inputs.push_back(Noise(random, random() % 40));
        hexLines << ToHex(inputs.back()) << "\n";
    }
    const std::string lines = hexLines.str();
    const Bytes decoded = RunPython(std::string("import sys\n"
                                                "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                                "    text = bytes.fromhex(line).decode('") +
                                        GetParam().python +
                                        "', 'replace')\n"
                                        "    print(' '.join('%X' % ord(c) for c in text))\n",
                                    Bytes(lines.begin(), lines.end()));
    std::istringstream theirs(std::string(decoded.begin(), decoded.end()));
    std::string error;
    const std::vector<StreamStage> reader = PlanConversion(GetParam().ours, "UTF-32LE", &error);
    ASSERT_FALSE(reader.empty()) << error;
    int differences = 0;
    for (const Bytes& input : inputs) {
        std::string expected;
        std::getline(theirs, expected);
        std::string ours;
        for (char32_t c : FromUtf32Le(Stream(reader, input).bytes)) {
            char text[16];
            std::snprintf(text, sizeof text, ours.empty() ? "%X" : " %X", static_cast<unsigned>(c));
            ours += text;
        }
        if (ours != expected && differences++ < 5) {
            ADD_FAILURE() << ToHex(input) << "\n ours:   " << ours << "\n Python: " << expected;
        }
    }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Encodings, LikePython,
                         testing::Values(PythonCase{"UTF-8", "utf-8"},
                                         PythonCase{"UTF-16LE", "utf-16-le"},
                                         PythonCase{"UTF-16BE", "utf-16-be"},
                                         PythonCase{"UTF-32LE", "utf-32-le"},
                                         PythonCase{"UTF-32BE", "utf-32-be"}),
                         [](const testing::TestParamInfo<PythonCase>& param) {
                             std::string name = param.param.python;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
