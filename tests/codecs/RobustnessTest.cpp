// Whatever the input: every plan finishes, writes only what its target's
// reader reads without a fault, and writes the same however the input is cut
// into pieces. And the Unicode forms, GBK and BIG5 replace malformed input
// exactly as Python's codecs with errors="replace" do.
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Plan.h"
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace morvane;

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


// Each input on a line of hexadecimal, and what Python's codec with
// errors="replace" reads of each, as code points.
std::vector<std::string> PythonReadings(const std::vector<Bytes>& inputs, const char* codec) {
    std::ostringstream hexLines;
    for (const Bytes& input : inputs) {
        hexLines << ToHex(input) << "\n";
    }
    const std::string lines = hexLines.str();
    const Bytes decoded = RunPython(std::string("import sys\n"
                                                "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                                "    text = bytes.fromhex(line).decode('") +
                                        codec +
                                        "', 'replace')\n"
                                        "    print(' '.join('%X' % ord(c) for c in text))\n",
                                    Bytes(lines.begin(), lines.end()));
    std::vector<std::string> readings;
    std::istringstream theirs(std::string(decoded.begin(), decoded.end()));
    for (std::string line; std::getline(theirs, line);) {
        readings.push_back(line);
    }
    return readings;
}

// The double-byte readers against Python. The code pages differ from Python's
// in data only, never in where a character begins: the single byte 80 (€ in
// our GBK and U+0080 in our BIG5, as iconv reads them; nothing in Python) is
// read as a substitute here, and code page 950's rows C6 to C8, which iconv
// reads as private-use characters and Python as kana or nothing, are left out.
struct LegacyCase {
    const char* ours;
    const char* python;
    bool big5;
};

std::ostream& operator<<(std::ostream& out, const LegacyCase& c) {
    return out << c.ours;
}

class LegacyLikePython : public WithEngineTables,
                         public testing::WithParamInterface<LegacyCase> {
protected:
    bool Comparable(const Bytes& input) const {
        return !GetParam().big5 || std::none_of(input.begin(), input.end(), [](unsigned char b) {
            return b >= 0xC6 && b <= 0xC8;
        });
    }

    // Our reading of each input, as PythonReadings gives theirs; the first
    // few differences are reported. Fed whole, or through a stream in pieces.
    void Compare(const std::vector<Bytes>& inputs, bool inPieces) {
        const std::vector<std::string> theirs = PythonReadings(inputs, GetParam().python);
        ASSERT_EQ(theirs.size(), inputs.size());
        std::string error;
        const std::vector<StreamStage> reader =
            PlanConversion(GetParam().ours, "UTF-32LE", &error);
        ASSERT_EQ(reader.size(), 1u) << error;
        const char32_t single80 = GetParam().big5 ? U'\x80' : U'€';
        int differences = 0;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            std::string ours;
            const Converted read =
                inPieces ? Stream(reader, inputs[k], 64, 1 + k % 7)
                         : StepWhole(*reader.front().converter, inputs[k], reader.front().start);
            for (char32_t c : FromUtf32Le(read.bytes)) {
                char text[16];
                std::snprintf(text, sizeof text, ours.empty() ? "%X" : " %X",
                              static_cast<unsigned>(c == single80 ? U'\uFFFD' : c));
                ours += text;
            }
            if (ours != theirs[k] && differences++ < 5) {
                ADD_FAILURE() << ToHex(inputs[k]) << "\n ours:   " << ours
                              << "\n Python: " << theirs[k];
            }
        }
        EXPECT_EQ(differences, 0);
    }
};

// Every byte of eight bits followed by every byte, then a pair that is a
// character in one code page and not in the other.
TEST_P(LegacyLikePython, EveryPairResynchronisesAsPythonDoes) {
    std::vector<Bytes> inputs;
    for (unsigned first = 0x80; first <= 0xFF; ++first) {
        for (unsigned second = 0; second <= 0xFF; ++second) {
            Bytes input = {static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                           0xA4, 0x40, 'Z'};
            if (Comparable(input)) {
                inputs.push_back(std::move(input));
            }
        }
    }
    Compare(inputs, false);
}

// Text of characters, ASCII and stray bytes mixed at random.
TEST_P(LegacyLikePython, MixedTextResynchronisesAsPythonDoes) {
    std::mt19937 random(20);
    std::vector<Bytes> inputs;
    while (inputs.size() < 3000) {
        Bytes input;
        const std::size_t length = random() % 48;
        while (input.size() < length) {
            switch (random() % 6) {
            case 0: // any byte
                input.push_back(static_cast<unsigned char>(random()));
                break;
            case 1: // ASCII, a line end among it
                input.push_back(random() % 8 == 0 ? '\n' : static_cast<unsigned char>(0x20 + random() % 0x5F));
                break;
            case 2: // a lead byte alone
                input.push_back(static_cast<unsigned char>(0x81 + random() % 0x7E));
                break;
            default: // a common character of either code page
                for (const unsigned char b : {static_cast<unsigned char>(0xA4 + random() % 0x22),
                                              static_cast<unsigned char>(0xA1 + random() % 0x5E)}) {
                    input.push_back(b);
                }
            }
        }
        if (Comparable(input)) {
            inputs.push_back(std::move(input));
        }
    }
    Compare(inputs, true);
}

INSTANTIATE_TEST_SUITE_P(Encodings, LegacyLikePython,
                         testing::Values(LegacyCase{"GBK", "gbk", false},
                                         LegacyCase{"BIG5", "cp950", true}),
                         [](const testing::TestParamInfo<LegacyCase>& param) {
                             return std::string(param.param.ours);
                         });

} // namespace
