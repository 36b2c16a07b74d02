// The rules of the four table-driven converters, on small tables written by
// each test, so that every output byte shows which entry produced it.
#include "converters/GbkToBig5.h"
#include "converters/GbkToUni.h"
#include "converters/GbkToUtf8.h"
#include "converters/UniToGbk.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>

using namespace morvane;

namespace {

// The entry of position i in CountList: 0x4000 + i, so an output tells its
// position; one that would read as a surrogate has bit 5 flipped.
unsigned Position(int i) {
    const unsigned entry = 0x4000u + static_cast<unsigned>(i);
    return (entry & 0xF8) == 0xD8 ? entry ^ 0x20 : entry;
}

// The entry of position i in Big5List: a BIG5 code, lead byte high, that
// tells the position within one of many blocks of 126 rows of 157 trails.
unsigned Big5Position(int i) {
    const auto k = static_cast<unsigned>(i) % (126 * 157);
    const unsigned column = k % 157;
    return ((0x81 + k / 157) << 8) | (column < 63 ? 0x40 + column : 0xA1 + column - 63);
}

// A count-prefixed list of the entries entry(i); the last entry is the
// substitute given.
std::string CountList(int count, unsigned lastEntry, unsigned (*entry)(int) = Position) {
    std::string text = std::to_string(count) + "\n";
    char line[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "0x%04X\n", i == count - 1 ? lastEntry : entry(i));
        text += line;
    }
    return text;
}

std::string Hex2(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X", (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

struct RuleCase {
    const char* name;
    std::string input;  // hex
    std::string output; // hex
    std::int32_t pending;
    std::int32_t status = 0;
};

std::string CaseName(const ::testing::TestParamInfo<RuleCase>& caseInfo) {
    return caseInfo.param.name;
}

// Runs one case and checks what every accepted call promises: one delivery,
// pending reported alike in the state and to the callback.
void ExpectCase(CConverter& converter, const RuleCase& c, ConvertState state = {}) {
    const Delivery delivery = RunConverter(converter, FromHex(c.input), &state);
    EXPECT_EQ(delivery.status, c.status);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(ToHex(delivery.bytes), c.output);
    EXPECT_EQ(state.pending, c.pending);
    EXPECT_EQ(delivery.pendingReported, c.pending);
}

// A full-size table, loaded once for the suite.
template <typename Converter> class LoadedConverter {
public:
    LoadedConverter(const char* fileName, const std::string& content) : m_converter(fileName) {
        ScratchFolder scratch;
        scratch.Write(fileName, content);
        m_status = m_converter.Load((scratch.Path().string() + "/").c_str());
    }
    Converter& Get() { return m_converter; }
    std::int32_t Status() const { return m_status; }

private:
    Converter m_converter;
    std::int32_t m_status = -100;
};

// ---------------------------------------------------------------- GBK to UNICODE

class GbkToUniRule : public ::testing::TestWithParam<RuleCase> {
protected:
    static CGbkToUni& Converter() {
        static LoadedConverter<CGbkToUni> loaded("GBK2UNI.txt", CountList(24066, 0xFFFD));
        EXPECT_EQ(loaded.Status(), 0);
        return loaded.Get();
    }
};

TEST_P(GbkToUniRule, ConvertsAsTheRulesSay) {
    ExpectCase(Converter(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GbkToUniRule,
    ::testing::Values(
        RuleCase{"Ascii", "41", "41 00", 0}, RuleCase{"CrLf", "0D 0A", "0D 00 0A 00", 0},
        RuleCase{"Nul", "00", "00 00", 0},
        // Entries come out high byte first; their index is lead * 191 + trail.
        RuleCase{"FirstPosition", "81 40", "40 00", 0},
        RuleCase{"TrailBelowDel", "81 7E", Hex2(0x4000 + 62), 0},
        RuleCase{"TrailAboveDel", "81 80", Hex2(0x4000 + 64), 0},
        RuleCase{"MiddleOfTable", "D6 D0", Hex2(0x4000 + 16379), 0},
        // A lead whose pair holds no character: the last entry low byte first
        // for the lead alone; the byte after it is read afresh.
        RuleCase{"TrailDelIsNoTrail", "81 7F", "FD FF 7F 00", 0},
        RuleCase{"UserDefinedCodeAtTheEnd", "FE FE", "FD FF", 1},
        RuleCase{"UserDefinedCodeBeforeAPair", "AA D6 D0", "FD FF " + Hex2(0x4000 + 16379), 0},
        RuleCase{"UserDefinedCodeWithAsciiTrail", "A1 48 69", "FD FF 48 00 69 00", 0},
        RuleCase{"Lead80KeepsTheAsciiAfterIt", "80 41", "FD FF 41 00", 0},
        RuleCase{"LeadFF", "FF 41 42", "FD FF 41 00 42 00", 0},
        RuleCase{"LeadBeforeLineFeed", "41 81 0A 42", "41 00 FD FF 0A 00 42 00", 0},
        RuleCase{"TrailBelow40", "81 30", "FD FF 30 00", 0},
        RuleCase{"TrailFF", "B0 FF", "FD FF FD FF", 0},
        RuleCase{"Lone80AtTheEnd", "41 80", "41 00 FD FF", 0},
        // A lead byte at the very end waits in pending.
        RuleCase{"LoneLead", "B0", "", 1}, RuleCase{"LeadAfterAscii", "41 B0", "41 00", 1},
        // The 16-byte ASCII path stops at the first other byte.
        RuleCase{"AsciiRunThenPair", "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 81 40 42",
                 "41 00 41 00 41 00 41 00 41 00 41 00 41 00 41 00 41 00 41 00 41 00 41 00 41 00 "
                 "41 00 41 00 41 00 41 00 40 00 42 00",
                 0},
        RuleCase{"PairInsideAsciiChunk", "41 42 81 40 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 B0",
                 "41 00 42 00 40 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 4B 00 4C 00 "
                 "4D 00 4E 00 4F 00 50 00",
                 1}),
    CaseName);

// ---------------------------------------------------------------- GBK to BIG5

class GbkToBig5Rule : public ::testing::TestWithParam<RuleCase> {
protected:
    static CGbkToBig5& Converter() {
        static LoadedConverter<CGbkToBig5> loaded("GBK2BIG5.txt",
                                                   CountList(24066, 0xBCA1, Big5Position));
        EXPECT_EQ(loaded.Status(), 0);
        return loaded.Get();
    }
};

TEST_P(GbkToBig5Rule, ConvertsAsTheRulesSay) {
    ExpectCase(Converter(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GbkToBig5Rule,
    ::testing::Values(RuleCase{"AsciiAndLineEnd", "47 42 0D 0A", "47 42 0D 0A", 0},
                      RuleCase{"MiddleOfTable", "D6 D0", Hex2(Big5Position(16379)), 0},
                      RuleCase{"TrailDelIsNoTrail", "81 7F", "A1 BC 7F", 0},
                      RuleCase{"UserDefinedCodeAtTheEnd", "FE FE", "A1 BC", 1},
                      RuleCase{"InvalidPairKeepsTheAscii", "FF 41", "A1 BC 41", 0},
                      RuleCase{"Lead80", "80 80 42", "A1 BC A1 BC 42", 0},
                      RuleCase{"TrailBelow40", "B0 20", "A1 BC 20", 0},
                      RuleCase{"LeadBeforeLineFeed", "B0 0A", "A1 BC 0A", 0},
                      RuleCase{"LoneLead", "B0", "", 1},
                      RuleCase{"LeadAfterAscii", "41 B0", "41", 1},
                      RuleCase{"AsciiChunkWithPair",
                               "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 81 40 52",
                               "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 81 40 52", 0},
                      RuleCase{"PairInsideAsciiChunk",
                               "41 81 40 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52",
                               "41 81 40 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52", 0}),
    CaseName);

// ---------------------------------------------------------------- UNICODE to GBK

class UniToGbkRule : public ::testing::TestWithParam<RuleCase> {
protected:
    static CUniToGbk& Converter() {
        static LoadedConverter<CUniToGbk> loaded(
            "UNI2GBK.txt", CompletePairList("2d4e d6d0\ne900 a8a6\nfffe b0a1\n0x004e 0x8140\n"));
        EXPECT_EQ(loaded.Status(), 0);
        return loaded.Get();
    }
};

TEST_P(UniToGbkRule, ConvertsLittleEndian) {
    ExpectCase(Converter(), GetParam());
}

TEST_P(UniToGbkRule, ConvertsBigEndianAlike) {
    RuleCase c = GetParam();
    Bytes swapped = FromHex(c.input);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    c.input = ToHex(swapped);
    ConvertState state;
    state.bigEndian = 7;
    ExpectCase(Converter(), c, state);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UniToGbkRule,
    ::testing::Values(
        RuleCase{"Ascii", "41 00 42 00", "41 42", 0}, RuleCase{"Nul", "00 00", "00", 0},
        RuleCase{"Mapped", "2D 4E", "D6 D0", 0},
        RuleCase{"LatinSmallIsLookedUp", "E9 00", "A8 A6", 0},
        // A mark is dropped at the start of the text only.
        RuleCase{"ByteOrderMarkAtTheStartIsDropped", "FF FE 2D 4E", "D6 D0", 0},
        RuleCase{"ByteOrderMarkLaterIsLookedUp", "41 00 FF FE", "41 B0 A1", 0},
        RuleCase{"PrefixedPairListEntry", "00 4E", "81 40", 0},
        RuleCase{"UnmappedIsWhiteSquare", "01 4E", "A1 F5", 0},
        // A surrogate pair is one character, which GBK lacks; a surrogate
        // without its partner is one malformed unit.
        RuleCase{"SurrogatePairIsOneSubstitute", "3D D8 00 DE 41 00", "A1 F5 41", 0},
        RuleCase{"LoneHighSurrogate", "3D D8 41 00", "A1 F5 41", 0},
        RuleCase{"LoneLowSurrogate", "00 DE 41 00", "A1 F5 41", 0},
        RuleCase{"HighSurrogateThenPair", "3D D8 3D D8 00 DE", "A1 F5 A1 F5", 0},
        RuleCase{"HighSurrogateWaits", "41 00 3D D8", "41", 2},
        RuleCase{"HighSurrogateAndOddByteWait", "41 00 3D D8 00", "41", 3},
        RuleCase{"OddByteWaits", "41 00 42", "41", 1},
        RuleCase{"AsciiChunks",
                 "61 00 62 00 63 00 64 00 65 00 66 00 67 00 68 00 69 00 6A 00 2D 4E 6B 00 6C 00 "
                 "6D 00 6E 00 6F 00 70 00 71 00 72 00",
                 "61 62 63 64 65 66 67 68 69 6A D6 D0 6B 6C 6D 6E 6F 70 71 72", 0},
        RuleCase{"HighByteOnlyInChunk", "61 00 62 00 63 00 64 00 65 00 66 00 67 00 00 01",
                 "61 62 63 64 65 66 67 A1 F5", 0}),
    CaseName);

// ---------------------------------------------------------------- GBK to UTF-8

TEST(GbkToUtf8, SlotsFollowTheSixBlocks) {
    const struct {
        std::uint32_t code;
        std::int32_t slot;
    } cases[] = {
        {0x8140, 0},    {0x817E, 62},    {0x8180, 63},    {0x81FE, 189},   {0xA0FE, 6079},
        {0xA1A1, 6080}, {0xA7FE, 6737},  {0xA840, 6738},  {0xAA40, 7118},  {0xAAA0, 7213},
        {0xB040, 7694}, {0xD6D0, 15057}, {0xF7FE, 21373}, {0xF840, 21374}, {0xFEA0, 22045},
        {0xA140, -1},   {0xA1A0, -1},    {0xAAA1, -1},    {0xF8A1, -1},    {0x817F, -1},
        {0x81FF, -1},   {0x8040, -1},    {0xFF40, -1},    {0x8130, -1},    {0x4141, -1},
        {0x18140, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGbkToUtf8::SlotOfCode(c.code), c.slot) << std::hex << c.code;
    }
}

// Slot 15057 (D6 D0) holds a three-byte sequence, slot 6080 (A1 A1) a
// two-byte one, slot 1 (81 41) one with bits above bit 23, every other slot
// nothing.
std::string Utf8List() {
    std::string text;
    for (int slot = 0; slot < 22046; ++slot) {
        switch (slot) {
        case 15057:
            text += "0xe4b8ad\n";
            break;
        case 6080:
            text += "0xC2B700\n";
            break;
        case 1:
            text += "0xFFE4B8AD\n";
            break;
        default:
            text += "0x0\n";
        }
    }
    return text;
}

class GbkToUtf8Rule : public ::testing::TestWithParam<RuleCase> {
protected:
    static CGbkToUtf8& Converter() {
        static LoadedConverter<CGbkToUtf8> loaded("gbk2utf8.txt", Utf8List());
        EXPECT_EQ(loaded.Status(), 0);
        return loaded.Get();
    }
};

TEST_P(GbkToUtf8Rule, ConvertsAsTheRulesSay) {
    ExpectCase(Converter(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GbkToUtf8Rule,
    ::testing::Values(RuleCase{"Ascii", "61 62 63", "61 62 63", 0},
                      RuleCase{"ThreeBytes", "D6 D0", "E4 B8 AD", 0},
                      RuleCase{"TwoBytes", "A1 A1", "C2 B7", 0},
                      RuleCase{"BitsAbove23Ignored", "81 41", "E4 B8 AD", 0},
                      RuleCase{"LoneLead", "41 B0", "41", 1},
                      // A lead whose code holds no character becomes U+FFFD on its
                      // own, and the byte after it is read afresh.
                      RuleCase{"NoSlotKeepsTheAscii", "41 A1 40 42", "41 EF BF BD 40 42", 0},
                      RuleCase{"UserDefinedArea", "AA A1 D6 D0", "EF BF BD EF BF BD E4 B8 AD", 0},
                      RuleCase{"InvalidLeads", "80 41 FF 41", "EF BF BD 41 EF BF BD 41", 0},
                      RuleCase{"TrailDel", "81 7F 41", "EF BF BD 7F 41", 0},
                      RuleCase{"EmptySlotKeepsTheAscii", "41 81 40 42", "41 EF BF BD 40 42", 0},
                      RuleCase{"LeadBeforeLineFeed", "D6 0A", "EF BF BD 0A", 0},
                      RuleCase{"AsciiChunkThenPair",
                               "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 D6 D0",
                               "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 E4 B8 AD", 0}),
    CaseName);

TEST(GbkToUtf8, LookupTellsNoSlotFromEmptySlot) {
    LoadedConverter<CGbkToUtf8> loaded("gbk2utf8.txt", Utf8List());
    unsigned char utf8[4] = {9, 9, 9, 9};
    EXPECT_EQ(loaded.Get().LookupUtf8(0xA140, utf8), -1);
    EXPECT_EQ(loaded.Get().LookupUtf8(0x8140, utf8), -3);
    EXPECT_EQ(loaded.Get().LookupUtf8(0xA1A1, utf8), 0);
    EXPECT_EQ(ToHex(Bytes(utf8, utf8 + 4)), "C2 B7 00 00");
}

// ---------------------------------------------------------------- all four

// Every converter rejects what it cannot take the same way, and survives any
// byte soup with its invariants.
std::vector<std::unique_ptr<CConverter>> LoadAllFour() {
    ScratchFolder scratch;
    scratch.Write("GBK2UNI.txt", CountList(24066, 0xFFFD));
    scratch.Write("GBK2BIG5.txt", CountList(24066, 0xBCA1, Big5Position));
    scratch.Write("UNI2GBK.txt", CompletePairList("2d4e d6d0\n"));
    scratch.Write("gbk2utf8.txt", Utf8List());
    std::vector<std::unique_ptr<CConverter>> converters;
    converters.push_back(std::make_unique<CGbkToUni>("GBK2UNI.txt"));
    converters.push_back(std::make_unique<CGbkToBig5>("GBK2BIG5.txt"));
    converters.push_back(std::make_unique<CUniToGbk>("UNI2GBK.txt"));
    converters.push_back(std::make_unique<CGbkToUtf8>("gbk2utf8.txt"));
    const std::string folder = scratch.Path().string() + "/";
    for (auto& converter : converters) {
        EXPECT_EQ(converter->Load(folder.c_str()), 0);
    }
    return converters;
}

TEST(TableConverters, RejectNullAndNonPositiveLengthsWithoutCallback) {
    for (auto& converter : LoadAllFour()) {
        for (const std::int32_t length : {0, -5, std::numeric_limits<std::int32_t>::min()}) {
            ConvertState state;
            state.pending = 3;
            Delivery delivery;
            const unsigned char byte = 0x41;
            delivery.status = converter->Convert(&byte, length, nullptr, &delivery, &state);
            EXPECT_EQ(delivery.status, -1);
            EXPECT_EQ(state.pending, length);
        }
        ConvertState state;
        EXPECT_EQ(converter->Convert(nullptr, 4, nullptr, nullptr, &state), -1);
        EXPECT_EQ(state.pending, 4);
    }
}

TEST(TableConverters, RandomBytesKeepTheInvariants) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    auto converters = LoadAllFour();
    for (int round = 0; round < 200; ++round) {
        Bytes input(static_cast<std::size_t>(1 + round * 3));
        for (unsigned char& b : input) {
            b = static_cast<unsigned char>(round % 2 == 0 ? byte(random) : 0x80 | byte(random));
        }
        for (auto& converter : converters) {
            ConvertState state;
            const Delivery delivery = RunConverter(*converter, input, &state);
            EXPECT_EQ(delivery.status, 0);
            EXPECT_EQ(delivery.calls, 1);
            // A lead byte waits alone; UNICODE may hold back a high
            // surrogate and an odd byte.
            EXPECT_GE(state.pending, 0);
            EXPECT_LE(state.pending, 3);
            EXPECT_LE(delivery.bytes.size(), converter->MaxOutput(input.size()));
        }
    }
}

TEST(TableConverters, TypeConstants) {
    auto converters = LoadAllFour();
    const std::int32_t expected[] = {1, 1, 0, 0};
    for (std::size_t i = 0; i < converters.size(); ++i) {
        EXPECT_EQ(converters[i]->GetTypeConstant(-1, 7, 9), expected[i]);
    }
}

} // namespace
