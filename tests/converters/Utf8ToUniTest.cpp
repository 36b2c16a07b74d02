/*
 * Checks the UTF-8 to UTF-16LE converter by feeding it byte strings and comparing what its
 * callback delivers and what it leaves in the conversion state. A table of fixed inputs pins
 * single decoding rules, and separate tests cover refused input and the state fields that must
 * survive a call. Two randomized tests follow: one compares valid text with ICU, the other feeds
 * arbitrary bytes and checks output size and status. A fresh state goes into each conversion,
 * while one converter object is often reused across many, so a result must not depend on the text
 * before it.
 */
#include "converters/Utf8ToUni.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace morvane;

namespace {

struct Utf8Case {
    const char* name;
    // A std::string rather than a char pointer, so that an input can hold a zero byte; such a case
    // must give its length, as std::string("a\0b", 3) does, or the text would end at the zero.
    std::string input;
    // Expected output bytes as ToHex prints them, low byte of each unit first: U+4E2D is "2D 4E".
    std::string hex;
    // Bytes of an unfinished character left at the end of the input: "A" followed by E4 gives 1.
    std::int32_t pending;
};

class Utf8ToUniCase : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUniCase, DecodesAsTheRulesSay) {
    const Utf8Case& c = GetParam();
    CUtf8ToUni converter;
    ConvertState state;
    const Delivery delivery = RunConverter(converter, ToBytes(c.input), &state);
    EXPECT_EQ(delivery.status, 0);
    // One callback is expected even when nothing decodes: E4 B8 alone delivers no bytes but still
    // reports its 2 pending.
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(ToHex(delivery.bytes), c.hex);
    EXPECT_EQ(state.pending, c.pending);
    // The count given with the delivery and the one stored in the state must agree.
    EXPECT_EQ(delivery.pendingReported, c.pending);
}

// Literals are split after some escapes because a hex escape takes every hex digit that follows:
// "\xBFA" would be one escape, not BF and then A. For the surrogate pair, F0 9F 98 80 is U+1F600;
// less 0x10000 it is 0xF600, whose top ten bits 0x3D give D83D and low ten bits 0x200 give DE00.
// E4 B8 before "A" is one malformed part, but in E0 80 AF the 80 may not follow E0, so each byte
// gets its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Rules, Utf8ToUniCase,
    ::testing::Values(Utf8Case{"Ascii", "abc", "61 00 62 00 63 00", 0},
                      Utf8Case{"ThreeBytes", "\xE4\xB8\xAD", "2D 4E", 0},
                      Utf8Case{"TwoBytes", "\xC3\xA9", "E9 00", 0},
                      Utf8Case{"ByteOrderMarkIsAnOrdinaryCharacter",
                               "\xEF\xBB\xBF"
                               "A",
                               "FF FE 41 00", 0},
                      Utf8Case{"ZeroByteDecodes", std::string("a\0b", 3), "61 00 00 00 62 00", 0},
                      Utf8Case{"BeyondTheBasicPlaneAsSurrogatePair", "\xF0\x9F\x98\x80",
                               "3D D8 00 DE", 0},
                      // Malformed input: one U+FFFD per maximal subpart, as Python's
                      // decoder with errors="replace" gives; a byte that could begin a
                      // character is never swallowed, overlong forms and encoded
                      // surrogates are malformed.
                      Utf8Case{"BeyondUnicode", "\xF5" "A", "FD FF 41 00", 0},
                      Utf8Case{"LoneContinuation", "\x80" "A", "FD FF 41 00", 0},
                      Utf8Case{"BadSecondOfThree", "\xE4" "AB", "FD FF 41 00 42 00", 0},
                      Utf8Case{"BadThirdOfThree", "\xE4\xB8" "A", "FD FF 41 00", 0},
                      Utf8Case{"BadSecondOfTwo", "\xC3" "AB", "FD FF 41 00 42 00", 0},
                      Utf8Case{"TruncatedFourBeforeAscii", "\xF0\x9F\x98" "A", "FD FF 41 00", 0},
                      Utf8Case{"LeadBeforeLineFeed", "caf\xE9\nn",
                               "63 00 61 00 66 00 FD FF 0A 00 6E 00", 0},
                      Utf8Case{"OverlongZero", "\xC0\x80", "FD FF FD FF", 0},
                      Utf8Case{"OverlongMarkup", "a\xC0\xBC" "b\xC0\xBE",
                               "61 00 FD FF FD FF 62 00 FD FF FD FF", 0},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", "FD FF FD FF FD FF", 0},
                      Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", "FD FF FD FF FD FF", 0},
                      Utf8Case{"BeyondLastCodePoint", "\xF4\x90\x80\x80",
                               "FD FF FD FF FD FF FD FF", 0},
                      // Incomplete at the end: stop, report in pending.
                      Utf8Case{"IncompleteAlone", "\xE4\xB8", "", 2},
                      Utf8Case{"IncompleteAfterAscii", "A\xE4", "41 00", 1},
                      Utf8Case{"IncompleteTwoByte", "A\xC3", "41 00", 1},
                      Utf8Case{"IncompleteAfterLongAsciiRun", std::string(40, 'x') + "\xE4\xB8",
                               [] {
                                   std::string hex;
                                   for (int i = 0; i < 40; ++i) {
                                       // The separator goes before all units but the first, since
                                       // a leading space would break the exact string comparison.
                                       hex += i == 0 ? "78 00" : " 78 00";
                                   }
                                   return hex;
                               }(),
                               2}),
    [](const ::testing::TestParamInfo<Utf8Case>& caseInfo) { return caseInfo.param.name; });

TEST(Utf8ToUni, MalformedMarkerIsReplacementCharacterNotU8000) {
    // 0x8000 is a real CJK character, so garbage used to come out as text.
    CUtf8ToUni converter;
    ConvertState state;
    const Delivery delivery = RunConverter(converter, ToBytes("\xFF"), &state);
    EXPECT_EQ(ToHex(delivery.bytes), "FD FF");
}

TEST(Utf8ToUni, RejectsMissingOrEmptyInputWithoutCallback) {
    CUtf8ToUni converter;
    for (const std::int32_t length : {0, -1, -5}) {
        ConvertState state;
        Delivery delivery;
        const unsigned char byte = 'a';
        // Convert is called directly so that the length can disagree with the one-byte buffer.
        delivery.status = converter.Convert(
            &byte, length,
            [](const unsigned char*, std::int32_t, std::int32_t, void* data) {
                ++static_cast<Delivery*>(data)->calls;
                return 1;
            },
            &delivery, &state);
        EXPECT_EQ(delivery.status, -1);
        EXPECT_EQ(delivery.calls, 0);
        // The refused length itself comes back in pending, negative values included: -5 leaves -5.
        EXPECT_EQ(state.pending, length);
    }
    ConvertState state;
    // The callback is null as well, so the refusal has to come before any delivery.
    EXPECT_EQ(converter.Convert(nullptr, 3, nullptr, nullptr, &state), -1);
    EXPECT_EQ(state.pending, 3);
}

TEST(Utf8ToUni, TouchesNothingButPending) {
    CUtf8ToUni converter;
    ConvertState state;
    // Distinct nonzero values make a reset or a stray write show up; the input ends in a lone E4
    // so that the converter does have something to store in pending.
    state.mode = 7;
    state.bigEndian = 1;
    state.bitCount = 5;
    state.bitBuffer = 0xABCD;
    RunConverter(converter, ToBytes("a\xE4"), &state);
    EXPECT_EQ(state.pending, 1);
    EXPECT_EQ(state.mode, 7);
    EXPECT_EQ(state.bigEndian, 1);
    EXPECT_EQ(state.bitCount, 5);
    EXPECT_EQ(state.bitBuffer, 0xABCDu);
}

// Valid UTF-8 of BMP characters other than surrogates must decode exactly as
// ICU decodes it to UTF-16LE. Runs of ASCII of every length and alignment go
// through the fast path.
TEST(Utf8ToUni, AgreesWithIcuOnRandomValidText) {
    // The fixed seed lets a failing text, named by its index, be produced again with the same
    // standard library.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> runLength(1, 40);
    CUtf8ToUni converter;
    for (int text = 0; text < 400; ++text) {
        std::u16string units;
        const int pieces = std::uniform_int_distribution<int>(1, 60)(random);
        for (int piece = 0; piece < pieces; ++piece) {
            // Of ten equally likely kinds, three give ASCII runs, three (the default) common Han
            // characters, and the others one piece each.
            switch (kind(random)) {
            case 0:
            case 1:
            case 2: {
                const int n = runLength(random);
                for (int i = 0; i < n; ++i) {
                    units +=
                        static_cast<char16_t>(std::uniform_int_distribution<int>(0, 0x7F)(random));
                }
                break;
            }
            case 3:
                units +=
                    static_cast<char16_t>(std::uniform_int_distribution<int>(0x80, 0x7FF)(random));
                break;
            case 4:
                units += u"\r\n";
                break;
            // This range and the next leave out D800 to DFFF, because a lone surrogate has no
            // valid UTF-8 form.
            case 5:
                units += static_cast<char16_t>(
                    std::uniform_int_distribution<int>(0x800, 0xD7FF)(random));
                break;
            case 6:
                units += static_cast<char16_t>(
                    std::uniform_int_distribution<int>(0xE000, 0xFFFF)(random));
                break;
            default:
                units += static_cast<char16_t>(
                    std::uniform_int_distribution<int>(0x4E00, 0x9FA5)(random));
            }
        }
        Bytes utf16;
        for (char16_t unit : units) {
            utf16.push_back(static_cast<unsigned char>(unit & 0xFF));
            utf16.push_back(static_cast<unsigned char>(unit >> 8));
        }
        Bytes utf8;
        ASSERT_TRUE(IcuConvert("UTF-16LE", "UTF-8", utf16, &utf8));
        Bytes expected;
        // ICU decodes the same UTF-8 the converter gets, so the comparison is between two
        // decoders.
        ASSERT_TRUE(IcuConvert("UTF-8", "UTF-16LE", utf8, &expected));

        ConvertState state;
        const Delivery delivery = RunConverter(converter, utf8, &state);
        ASSERT_EQ(delivery.status, 0);
        ASSERT_EQ(ToHex(delivery.bytes), ToHex(expected)) << "text " << text;
        ASSERT_EQ(state.pending, 0);
    }
}

// Whatever the bytes, the converter consumes all of them but an incomplete
// tail of at most two, and never writes more than two bytes per input byte.
TEST(Utf8ToUni, RandomBytesStayWithinBounds) {
    std::mt19937 random(7);
    CUtf8ToUni converter;
    for (int text = 0; text < 2000; ++text) {
        // The length starts at 1 because empty input is refused with -1, which would fail the
        // status check.
        Bytes input(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 64)(random)));
        for (unsigned char& b : input) {
            b = static_cast<unsigned char>(random());
        }
        ConvertState state;
        const Delivery delivery = RunConverter(converter, input, &state);
        ASSERT_EQ(delivery.status, 0);
        ASSERT_EQ(delivery.calls, 1);
        ASSERT_EQ(delivery.bytes.size() % 2, 0u);
        // A unit takes at least one input byte, and a four-byte character gives two units, so 64
        // bytes yield at most 128.
        ASSERT_LE(delivery.bytes.size(), 2 * input.size());
        ASSERT_GE(state.pending, 0);
        ASSERT_LE(state.pending, 3);
    }
}

} // namespace
