/*
 * Checks the decoding of UTF-7 into UTF-16LE, both the bytes delivered and the ConvertState that
 * carries an unfinished run from one call to the next. The low 16 bits of mode say where the
 * decoder stands: 0 in direct text, 1 inside a base64 run, 2 just after a "+". The high 16 bits
 * hold a high surrogate that waits for its partner, while bitCount and bitBuffer hold the bits
 * left over. Fixed cases pin down single rules, random bytes and states test the limits, and text
 * encoded by ICU is decoded whole and cut in two.
 */
#include "converters/Utf7ToUni.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace morvane;

namespace {

// The expected hex is UTF-16LE, low byte first. modeAfter is compared with the whole mode, so it
// includes a waiting surrogate in the high half.
struct Utf7Case {
    const char* name;
    ConvertState initial;
    std::string input;
    std::string hex;
    std::int32_t modeAfter;
    std::int16_t bitCountAfter;
};

ConvertState State(std::int32_t mode, std::int16_t bitCount = 0, std::uint32_t bitBuffer = 0) {
    ConvertState state;
    state.mode = mode;
    state.bitCount = bitCount;
    state.bitBuffer = bitBuffer;
    return state;
}

class Utf7ToUniCase : public ::testing::TestWithParam<Utf7Case> {};

TEST_P(Utf7ToUniCase, DecodesAsTheRulesSay) {
    const Utf7Case& c = GetParam();
    CUtf7ToUni converter;
    // A copy, because the call updates the record and the case itself is const.
    ConvertState state = c.initial;
    const Delivery delivery = RunConverter(converter, ToBytes(c.input), &state);
    EXPECT_EQ(delivery.status, 0);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(ToHex(delivery.bytes), c.hex);
    EXPECT_EQ(state.mode, c.modeAfter);
    EXPECT_EQ(state.bitCount, c.bitCountAfter);
    // Input that ends in the middle of something is fully consumed and kept in mode and the bit
    // fields, so pending stays 0 even after a lone "+".
    EXPECT_EQ(state.pending, 0);
    EXPECT_EQ(delivery.pendingReported, 0);
}

// "+AGE" gives 18 bits: 16 make U+0061 and 2 zero bits stay, hence mode 1 and bit count 2.
// "+AGEA-" gives 24 bits and leaves 8, too many to be padding, so U+FFFD follows. "+2D0" makes
// U+D83D, which waits in the high half of mode as 0xD83D0001. With the bits 11 carried in, "eAA"
// adds 18 to make 20: the first 16 are U+DE00, which completes the pair, and the last 4 are zero
// and may be dropped at the "-".
INSTANTIATE_TEST_SUITE_P(
    Rules, Utf7ToUniCase,
    ::testing::Values(
        Utf7Case{"Direct", {}, "Hi", "48 00 69 00", 0, 0},
        Utf7Case{"Run", {}, "+AGEAYgBj-", "61 00 62 00 63 00", 0, 0},
        Utf7Case{"Chinese", {}, "+ZeVnLIqe-", "E5 65 2C 67 9E 8A", 0, 0},
        Utf7Case{"PlusMinusIsPlus", {}, "A+-B", "41 00 2B 00 42 00", 0, 0},
        Utf7Case{"RunOpenAtTheEnd", {}, "+AGE", "61 00", 1, 2},
        Utf7Case{"RunEndedByAnyOtherByte", {}, "+AGE.", "61 00 2E 00", 0, 0},
        // What is not UTF-7 becomes U+FFFD, and the byte that showed it stays.
        Utf7Case{"LeftOverBitsThatAreSetAreMalformed", {}, "+AG-", "FD FF", 0, 0},
        Utf7Case{"SixLeftOverBitsAreMalformed", {}, "+AGEA-", "61 00 FD FF", 0, 0},
        Utf7Case{"PlusBeforeOtherByteIsMalformed", {}, "+!", "FD FF 21 00", 0, 0},
        Utf7Case{"PlusBeforeLineFeed", {}, "a+\nb", "61 00 FD FF 0A 00 62 00", 0, 0},
        Utf7Case{"MalformedRunKeepsTheByteAfterIt", {}, "+AG.x", "FD FF 2E 00 78 00", 0, 0},
        // Surrogates go out in pairs only.
        Utf7Case{"SurrogatePair", {}, "+2D3eAA-", "3D D8 00 DE", 0, 0},
        Utf7Case{"LoneHighSurrogate", {}, "+2D0AYQ-", "FD FF 61 00", 0, 0},
        Utf7Case{"LoneHighSurrogateAtTheRunEnd", {}, "+2D0-x", "FD FF 78 00", 0, 0},
        Utf7Case{"LoneLowSurrogate", {}, "+3gA-", "FD FF", 0, 0},
        Utf7Case{"HighSurrogateThenPair", {}, "+2D3YPd4A-", "FD FF 3D D8 00 DE", 0, 0},
        Utf7Case{"HighSurrogateWaitsInTheState",
                 {},
                 "+2D0",
                 "",
                 static_cast<std::int32_t>(0xD83D0001u),
                 2},
        // "+2D3" leaves U+D83D waiting and the bits 11.
        Utf7Case{"HighSurrogateCarriedIn", State(static_cast<std::int32_t>(0xD83D0001u), 2, 3),
                 "eAA-", "3D D8 00 DE", 0, 0},
        Utf7Case{"NoHighSurrogateInTheStateOutsideD800ToDBFF",
                 State(static_cast<std::int32_t>(0x12340001u), 2, 3), "eAA-", "FD FF", 0, 0},
        Utf7Case{"HighByteIsLatin1", {}, "\xE9", "E9 00", 0, 0},
        Utf7Case{"PlusAtTheEnd", {}, "a+", "61 00", 2, 0},
        Utf7Case{"PlusCarriedIn", State(2), "-", "2B 00", 0, 0},
        Utf7Case{"RunCarriedIn", State(1, 2, 0x0184), "AYgBj-", "62 00 63 00", 0, 0},
        Utf7Case{"UnitSplitBetweenCalls", State(1, 12, 0x0006), "E", "61 00", 1, 2},
        Utf7Case{"LongDirectRunWithPlus",
                 {},
                 "0123456789abcdefghij+AGE-klmnopqrstuvwxyz0123",
                 "30 00 31 00 32 00 33 00 34 00 35 00 36 00 37 00 38 00 39 00 61 00 62 00 63 00 "
                 "64 00 65 00 66 00 67 00 68 00 69 00 6A 00 61 00 6B 00 6C 00 6D 00 6E 00 6F 00 "
                 "70 00 71 00 72 00 73 00 74 00 75 00 76 00 77 00 78 00 79 00 7A 00 30 00 31 00 "
                 "32 00 33 00",
                 0,
                 0},
        // The mode is the low 16 bits; an unknown one reads as a run.
        Utf7Case{"ModeHighBitsIgnored", State(0x10000), "A", "41 00", 0, 0},
        Utf7Case{"UnknownModeIsARun", State(7), "AGE", "61 00", 1, 2},
        Utf7Case{"ModeMinusOneIsARun", State(-1), "AGE", "61 00", 1, 2},
        // A bit count that no run can leave behind starts the run afresh.
        Utf7Case{"BitCountTooLarge", State(1, std::numeric_limits<std::int16_t>::max(), ~0u), "AGE",
                 "61 00", 1, 2},
        Utf7Case{"BitCountNegative", State(1, -5, ~0u), "AGE", "61 00", 1, 2},
        Utf7Case{"StaleBitCountOutsideARunStays", State(0, 12), "x", "78 00", 0, 12}),
    [](const ::testing::TestParamInfo<Utf7Case>& caseInfo) { return caseInfo.param.name; });

TEST(Utf7ToUni, RejectsMissingOrEmptyInputWithoutCallback) {
    CUtf7ToUni converter;
    const unsigned char byte = 'a';
    for (const std::int32_t length : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        // An open run with bits waiting, so the checks below can show that a refused call changes
        // nothing in the record but pending, which takes the length as given, negative or not.
        ConvertState state = State(1, 4, 0x3F);
        EXPECT_EQ(converter.Convert(&byte, length, nullptr, nullptr, &state), -1);
        EXPECT_EQ(state.pending, length);
        EXPECT_EQ(state.mode, 1);
        EXPECT_EQ(state.bitCount, 4);
        EXPECT_EQ(state.bitBuffer, 0x3Fu);
    }
    ConvertState state;
    EXPECT_EQ(converter.Convert(nullptr, 3, nullptr, nullptr, &state), -1);
    EXPECT_EQ(state.pending, 3);
}

// Whatever the bytes and the record, one unit per input byte at the most
// besides what the record carried in, no lone surrogate, and the record comes
// back in a state a run can go on from.
TEST(Utf7ToUni, RandomBytesAndStatesStayWithinBounds) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 random(2152);
    CUtf7ToUni converter;
    for (int text = 0; text < 3000; ++text) {
        Bytes input(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 40)(random)));
        for (unsigned char& b : input) {
            // About a third of the bytes come from four characters that open, close or fill a run,
            // as evenly spread bytes would seldom do so. The index stays below 4 and so never
            // picks the literal's closing zero.
            b = random() % 3 == 0 ? static_cast<unsigned char>("+-A/"[random() % 4])
                                  : static_cast<unsigned char>(random());
        }
        // The whole record is random, including unknown modes, impossible bit counts and high
        // halves that are no surrogate; the decoder has to cope with a record it did not write.
        ConvertState state =
            State(static_cast<std::int32_t>(random()), static_cast<std::int16_t>(random()),
                  static_cast<std::uint32_t>(random()));
        const Delivery delivery = RunConverter(converter, input, &state);
        ASSERT_EQ(delivery.status, 0);
        ASSERT_EQ(delivery.calls, 1);
        ASSERT_EQ(delivery.bytes.size() % 2, 0u);
        // What the record carried in (a "+", a waiting high surrogate, bits
        // left over) may add two substitutes.
        ASSERT_LE(delivery.bytes.size(), 2 * input.size() + 4);
        const std::int32_t mode = state.mode & 0xFFFF;
        const auto waiting = static_cast<std::uint32_t>(state.mode) >> 16;
        ASSERT_GE(mode, 0);
        ASSERT_LE(mode, 2);
        // A high surrogate can wait only while the run is open. Once the run ends it goes out as
        // U+FFFD, as in the case "+2D0-x".
        ASSERT_TRUE(waiting == 0 || (mode == 1 && waiting >= 0xD800 && waiting <= 0xDBFF));
        // The bit count is checked inside a run only, because outside one a stale count is left as
        // it was. Sixteen bits make a unit and are taken out at once, so 15 is the most that can
        // remain.
        if (mode == 1) {
            ASSERT_GE(state.bitCount, 0);
            ASSERT_LE(state.bitCount, 15);
        }
        // Surrogates only in pairs.
        for (std::size_t i = 0; i + 1 < delivery.bytes.size(); i += 2) {
            const unsigned unit = delivery.bytes[i] | (unsigned{delivery.bytes[i + 1]} << 8);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate must not be the last unit delivered: it would have to wait in
                // the record instead. This also keeps the reads of the next unit within the bytes.
                ASSERT_LT(i + 3, delivery.bytes.size());
                const unsigned next =
                    delivery.bytes[i + 2] | (unsigned{delivery.bytes[i + 3]} << 8);
                ASSERT_TRUE(next >= 0xDC00 && next <= 0xDFFF);
                // Steps over the low surrogate just checked; with the loop's own step that makes
                // four bytes. Without it the next round would take that unit for a lone one.
                i += 2;
            } else {
                ASSERT_FALSE(unit >= 0xDC00 && unit <= 0xDFFF);
            }
        }
    }
}

Bytes Utf16Le(const std::u16string& text) {
    Bytes bytes;
    for (const char16_t unit : text) {
        // Splitting by value gives the low byte first whatever the byte order of the machine.
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// ASCII (the characters UTF-7 sets apart made frequent, runs long
// enough for the sixteen-byte path), Chinese, other characters of the basic
// plane and line ends.
std::u16string RandomUtf7Text(std::mt19937& random) {
    static const char16_t kFrequent[] = u"+-+/~\\!A";
    std::u16string text;
    // At least one piece of at least one character, so the text is never empty; the converter
    // refuses empty input with -1.
    const int pieces = std::uniform_int_distribution<int>(1, 12)(random);
    for (int piece = 0; piece < pieces; ++piece) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        // Only the printable ASCII pieces, two kinds in ten, run up to 40 characters; the others
        // stop at 6, so the text changes often between direct characters and runs.
        const int count = std::uniform_int_distribution<int>(1, kind < 2 ? 40 : 6)(random);
        for (int i = 0; i < count; ++i) {
            if (kind < 2) {
                text +=
                    static_cast<char16_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(random));
            } else if (kind < 4) {
                // The -1 leaves out the closing zero of the literal, so the index runs over its 8
                // characters, two of which are "+".
                text += kFrequent[random() % (sizeof kFrequent / sizeof kFrequent[0] - 1)];
            } else if (kind < 5) {
                text += random() % 2 == 0 ? u'\n' : u'\r';
            } else if (kind < 8) {
                text += static_cast<char16_t>(
                    std::uniform_int_distribution<int>(0x4E00, 0x9FA5)(random));
            } else if (kind < 9) {
                text +=
                    static_cast<char16_t>(std::uniform_int_distribution<int>(0x80, 0xFF)(random));
            } else {
                char16_t c;
                // Draws again on a surrogate, since a lone one is no valid text and would not come
                // back unchanged. The text therefore holds no surrogate pairs either; the fixed
                // cases cover those.
                do {
                    c = static_cast<char16_t>(
                        std::uniform_int_distribution<int>(0x100, 0xFFFD)(random));
                } while (c >= 0xD800 && c <= 0xDFFF);
                text += c;
            }
        }
    }
    return text;
}

// Text that ICU encodes into UTF-7 must decode to the same UTF-16LE: whole,
// and cut at every place into two calls that share one state record.
TEST(Utf7ToUni, AgreesWithIcuWholeAndCutAnywhere) {
    std::mt19937 random(20261215);
    CUtf7ToUni converter;
    for (int text = 0; text < 2000; ++text) {
        const Bytes expected = Utf16Le(RandomUtf7Text(random));
        Bytes utf7;
        // Stops the test if ICU fails, because the comparison below would then mean nothing.
        ASSERT_TRUE(IcuConvert("UTF-16LE", "UTF-7", expected, &utf7));
        const std::string utf7Text(utf7.begin(), utf7.end());

        ConvertState state;
        ASSERT_EQ(ToHex(RunConverter(converter, utf7, &state).bytes), ToHex(expected)) << utf7Text;

        // The cut runs from 1 to size - 1, so neither part is empty, which the converter would
        // refuse. Cutting "+AGE" after "+AG" leaves mode 1 with 12 bits of value 6, and the "E"
        // alone then yields U+0061.
        for (std::ptrdiff_t cut = 1; cut < static_cast<std::ptrdiff_t>(utf7.size()); ++cut) {
            // A new record for each cut, passed first to the front part and then to the rest. The
            // order matters, as the second call goes on from what the first one left.
            ConvertState shared;
            Bytes joined =
                RunConverter(converter, Bytes(utf7.begin(), utf7.begin() + cut), &shared).bytes;
            const Bytes rest =
                RunConverter(converter, Bytes(utf7.begin() + cut, utf7.end()), &shared).bytes;
            joined.insert(joined.end(), rest.begin(), rest.end());
            // The bytes are compared directly and turned into hex only on a mismatch, as this line
            // runs once for each cut of each text. FAIL() leaves the test at the first one.
            if (joined != expected) {
                FAIL() << utf7Text << " cut at " << cut << ": " << ToHex(joined) << " instead of "
                       << ToHex(expected);
            }
        }
    }
}

} // namespace
