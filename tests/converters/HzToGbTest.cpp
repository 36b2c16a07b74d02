#include "converters/HzToGb.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <unicode/ucnv.h>

using namespace morvane;

namespace {

struct HzCase {
    const char* name;
    std::int32_t mode; // on entry
    std::string input;
    std::string hex;
    std::int32_t modeAfter;
    std::int32_t pending = 0; // a GB lead byte that waits for its trail
};

class HzToGbCase : public ::testing::TestWithParam<HzCase> {};

// A fresh converter each time: no line has started yet.
TEST_P(HzToGbCase, DecodesAsTheRulesSay) {
    const HzCase& c = GetParam();
    CHzToGb converter;
    ConvertState state;
    state.mode = c.mode;
    const Delivery delivery = RunConverter(converter, ToBytes(c.input), &state);
    EXPECT_EQ(delivery.status, 0);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(ToHex(delivery.bytes), c.hex);
    EXPECT_EQ(state.mode, c.modeAfter);
    EXPECT_EQ(state.pending, c.pending);
    EXPECT_EQ(delivery.pendingReported, c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HzToGbCase,
    ::testing::Values(
        HzCase{"EscapesLeaveTheOutput", 0, "abc~{<:Ky~}def", "61 62 63 BC BA CB F9 64 65 66", 0},
        HzCase{"GbModeCarriesOut", 0, "~{<:", "BC BA", 2},
        HzCase{"GbModeCarriesIn", 2, "<:", "BC BA", 2},
        HzCase{"HighBytesPassInGbMode", 2, "\xBC\xBA", "BC BA", 2},
        HzCase{"TildeAsTrailIsAGbByte", 2, "<~", "BC FE", 2},
        // The RFC 1843 escapes hold in both modes; any other tilde is copied.
        HzCase{"DoubleTildeIsOneTilde", 0, "a~~b", "61 7E 62", 0},
        HzCase{"DoubleTildeInGbMode", 2, "~~", "7E", 2},
        HzCase{"TildeNewlineJoinsLines", 0, "a~\nb", "61 62", 0},
        HzCase{"TildeNewlineKeepsGbMode", 2, "<:~\n<:", "BC BA BC BA", 2},
        HzCase{"CloseInTextModeIsDropped", 0, "a~}b", "61 62", 0},
        HzCase{"OpenInGbModeIsDropped", 2, "~{<:", "BC BA", 2},
        HzCase{"OtherTildeIsCopied", 0, "~x~\r", "7E 78 7E 0D", 0},
        HzCase{"OtherTildeInGbModeIsCopied", 2, "~x<:", "7E 78 BC BA", 2},
        // What ends GB mode.
        HzCase{"LineEndEndsGbMode", 2, "<:\n<:", "BC BA 0A 3C 3A", 0},
        // A lead the next byte cannot follow becomes the white square; that
        // byte is read afresh.
        HzCase{"ControlByteEndsGbMode", 2, "<\x01<", "A1 F5 01 3C", 0},
        HzCase{"LineEndBreaksAPair", 2, "<:<\nab", "BC BA A1 F5 0A 61 62", 0},
        HzCase{"BlankBreaksAPair", 2, "< <:", "A1 F5 20 BC BA", 2},
        HzCase{"ByteA0EndsGbMode", 2, "\xA0<", "A1 F5 3C", 0},
        HzCase{"LeadWaitsForItsTrail", 2, "<:<", "BC BA", 2, 1},
        HzCase{"BlankTakesTheNextByteAsItIs", 2, " A", "20 41", 2},
        HzCase{"BlankThenTildeIsCopied", 4, "~", "7E", 2},
        HzCase{"BackspaceTakesALeadPlace", 2, "\x08<:", "08 BC BA", 2},
        HzCase{"BackspaceBreaksAPair", 2, "<\x08:;", "A1 F5 08 BA BB", 2},
        // "zW" lines, after a line end.
        HzCase{"ZwLine", 0, "\nzW<:Ky\n<", "0A 7A 57 BC BA CB F9 0A 3C", 0},
        HzCase{"ZwLineAfterCarriageReturn", 0, "\rzW<:", "0D 7A 57 BC BA", 7},
        HzCase{"ZwLineBlank", 0, "\nzW <:;", "0A 7A 57 20 3C BA BB", 7},
        HzCase{"ZwLineEndsAtAControlByte", 7, "<:\t<", "BC BA 09 3C", 0},
        HzCase{"ZwLineEndBreaksAPair", 7, "<\n", "A1 F5 0A", 0},
        HzCase{"ZwNotAtLineStart", 0, "azW<:", "61 7A 57 3C 3A", 0},
        HzCase{"ZwFirstBytesOfANewConverter", 0, "zW<:", "7A 57 3C 3A", 0},
        HzCase{"LoneZThenEscape", 0, "\nz~{<:", "0A 7A BC BA", 2},
        HzCase{"LoneZThenText", 0, "\nzy", "0A 7A 79", 0},
        HzCase{"ZStateThenW", 6, "W<:", "57 BC BA", 7},
        // Eight-bit bytes outside GB mode are GB text: pairs of them are
        // copied, any other becomes the white square.
        HzCase{"GbPairInTextMode", 0, "a\xD6\xD0\x62", "61 D6 D0 62", 0},
        HzCase{"GbLeadBeforeAsciiInTextMode", 0, "a\xD6~{<:", "61 A1 F5 BC BA", 2},
        HzCase{"Byte80InTextMode", 0, "\x80\xFF\x61", "A1 F5 A1 F5 61", 0},
        HzCase{"GbLeadWaitsInTextMode", 0, "a\xD6", "61", 0, 1},
        // A tilde at the end waits in the state for what follows it.
        HzCase{"TrailingTildeIsHeld", 0, "ab~", "61 62", 1},
        HzCase{"TrailingTildeInGbModeIsHeld", 2, "<:~", "BC BA", 5},
        HzCase{"HeldTildeOpens", 1, "{<:", "BC BA", 2}, HzCase{"HeldTildeCloses", 5, "}a", "61", 0},
        HzCase{"HeldTildeIsCopiedBeforeOtherBytes", 1, "x", "7E 78", 0},
        HzCase{"HeldTildeDoubled", 1, "~", "7E", 0},
        // A state the machine does not know reads as text.
        HzCase{"ModeTen", 10, "<:", "3C 3A", 0}, HzCase{"ModeMinusOne", -1, "~{<:", "BC BA", 2},
        HzCase{"ModeMinimum", std::numeric_limits<std::int32_t>::min(), "a", "61", 0}),
    [](const ::testing::TestParamInfo<HzCase>& caseInfo) { return caseInfo.param.name; });

TEST(HzToGb, RejectsMissingOrEmptyInputWithoutCallback) {
    CHzToGb converter;
    const unsigned char byte = 'a';
    for (const std::int32_t length : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        ConvertState state;
        state.mode = 2;
        Delivery delivery;
        EXPECT_EQ(converter.Convert(&byte, length, nullptr, &delivery, &state), -1);
        EXPECT_EQ(state.pending, length);
        EXPECT_EQ(state.mode, 2);
    }
    ConvertState state;
    EXPECT_EQ(converter.Convert(nullptr, 3, nullptr, nullptr, &state), -1);
    EXPECT_EQ(state.pending, 3);
}

// The line-start mark lives in the converter, not in the state: it carries
// from one call to the next, whatever record the next call brings.
TEST(HzToGb, LineStartCarriesIntoTheNextCall) {
    CHzToGb converter;
    ConvertState first;
    EXPECT_EQ(ToHex(RunConverter(converter, ToBytes("a\n"), &first).bytes), "61 0A");
    ConvertState second;
    EXPECT_EQ(ToHex(RunConverter(converter, ToBytes("zW<:"), &second).bytes), "7A 57 BC BA");
    EXPECT_EQ(second.mode, 7);
}

// ASCII bytes and whole GB pairs only: no byte of eight bits stands alone.
bool IsWholeGb(const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] < 0x80) {
            continue;
        }
        if (bytes[i] == 0x80 || bytes[i] == 0xFF || i + 1 == bytes.size() || bytes[i + 1] < 0x80 ||
            bytes[i + 1] == 0xFF) {
            return false;
        }
        ++i;
    }
    return true;
}

// The output stays within its bound and holds no lone GB byte, whatever the
// bytes and the state; at most a lead byte waits for its trail.
TEST(HzToGb, RandomBytesAndStatesStayWithinBounds) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 9);
    const unsigned char alphabet[] = {'~', '{', '}', 'z', 'W', '\n', '\r', ' ', 0x08, 'A', 0xA1};
    CHzToGb converter;
    for (int text = 0; text < 3000; ++text) {
        Bytes input(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 40)(random)));
        for (unsigned char& b : input) {
            b = pick(random) < 5 ? alphabet[random() % sizeof alphabet]
                                 : static_cast<unsigned char>(random());
        }
        ConvertState state;
        state.mode = static_cast<std::int32_t>(std::uniform_int_distribution<int>(-2, 12)(random));
        const Delivery delivery = RunConverter(converter, input, &state);
        ASSERT_EQ(delivery.status, 0);
        ASSERT_EQ(delivery.calls, 1);
        ASSERT_LE(delivery.bytes.size(), converter.MaxOutput(input.size()));
        ASSERT_TRUE(IsWholeGb(delivery.bytes)) << ToHex(input) << " -> " << ToHex(delivery.bytes);
        ASSERT_GE(state.mode, 0);
        ASSERT_LE(state.mode, 9);
        ASSERT_GE(state.pending, 0);
        ASSERT_LE(state.pending, 1);
    }
}

// The GB2312 characters that ICU's HZ converter (built on its GBK table) and
// its GB2312 converter (an IBM table) map to the same code. They part on a
// few marks: U+FF07, for one, is A3 A7 in HZ and GBK but FE EC in ICU's
// GB2312, so it stays out.
std::vector<char16_t> SharedGb2312Characters() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* gb = ucnv_open("GB2312", &status);
    UConverter* hz = ucnv_open("HZ", &status);
    EXPECT_TRUE(U_SUCCESS(status));
    ucnv_setToUCallBack(gb, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(gb, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(hz, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::vector<char16_t> shared;
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        if (lead > 0xA9 && lead < 0xB0) {
            continue; // rows outside GB2312
        }
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar unit[2];
            char gbBack[4];
            char hzBytes[8];
            UErrorCode step = U_ZERO_ERROR;
            ucnv_resetToUnicode(gb);
            if (ucnv_toUChars(gb, unit, 2, code, 2, &step) != 1 || U_FAILURE(step) ||
                unit[0] == 0xFF07) {
                continue;
            }
            ucnv_resetFromUnicode(gb);
            const int gbLength = ucnv_fromUChars(gb, gbBack, 4, unit, 1, &step);
            ucnv_resetFromUnicode(hz);
            const int hzLength = ucnv_fromUChars(hz, hzBytes, 8, unit, 1, &step);
            if (U_SUCCESS(step) && gbLength == 2 && std::memcmp(gbBack, code, 2) == 0 &&
                hzLength == 4 && hzBytes[2] == (lead & 0x7F) && hzBytes[3] == (trail & 0x7F)) {
                shared.push_back(static_cast<char16_t>(unit[0]));
            }
        }
    }
    ucnv_close(gb);
    ucnv_close(hz);
    return shared;
}

Bytes Utf16Le(const std::u16string& text) {
    Bytes bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// ASCII with the bytes the machine cares about made frequent, GB2312
// characters and every kind of line end. ICU knows nothing of "zW" lines, so
// no line of the text begins with "zW"; a line that begins with "z" alone
// stays in.
std::u16string RandomHzText(std::mt19937& random, const std::vector<char16_t>& gb2312) {
    static const char16_t kFrequent[] = u"~~zzW {}";
    std::u16string text;
    const int pieces = std::uniform_int_distribution<int>(1, 14)(random);
    for (int piece = 0; piece < pieces; ++piece) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        const int count = std::uniform_int_distribution<int>(1, kind < 2 ? 24 : 6)(random);
        for (int i = 0; i < count; ++i) {
            if (kind < 2) {
                text +=
                    static_cast<char16_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(random));
            } else if (kind < 4) {
                text += kFrequent[random() % (sizeof kFrequent / sizeof kFrequent[0] - 1)];
            } else if (kind < 5) {
                static const char16_t* const kLineEnds[] = {u"\n", u"\r\n", u"\r", u"\t"};
                text += kLineEnds[random() % 4];
            } else {
                text += gb2312[random() % gb2312.size()];
            }
        }
    }
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if ((text[i] == u'\n' || text[i] == u'\r') && text[i + 1] == u'z' && text[i + 2] == u'W') {
            text[i + 2] = u'w';
        }
    }
    return text;
}

// Text that ICU encodes into HZ must come out as ICU's GB2312 encoding of the
// same text: decoded whole, and cut at every place into two calls that share
// one state record. Each decoding has a converter of its own, so no line start
// carries in from another text.
TEST(HzToGb, AgreesWithIcuWholeAndCutAnywhere) {
    const std::vector<char16_t> gb2312 = SharedGb2312Characters();
    ASSERT_GT(gb2312.size(), 7000u);
    std::mt19937 random(1843);
    for (int text = 0; text < 2000; ++text) {
        const Bytes utf16 = Utf16Le(RandomHzText(random, gb2312));
        Bytes hz;
        Bytes expected;
        ASSERT_TRUE(IcuConvert("UTF-16LE", "HZ", utf16, &hz));
        ASSERT_TRUE(IcuConvert("UTF-16LE", "GB2312", utf16, &expected));
        const std::string hzText(hz.begin(), hz.end());

        CHzToGb whole;
        ConvertState state;
        const Bytes output = RunConverter(whole, hz, &state).bytes;
        ASSERT_EQ(ToHex(output), ToHex(expected)) << hzText;

        // A lead byte left pending comes back in front of the rest.
        for (std::ptrdiff_t cut = 1; cut < static_cast<std::ptrdiff_t>(hz.size()); ++cut) {
            CHzToGb converter;
            ConvertState shared;
            Bytes joined =
                RunConverter(converter, Bytes(hz.begin(), hz.begin() + cut), &shared).bytes;
            const Bytes rest =
                RunConverter(converter, Bytes(hz.begin() + cut - shared.pending, hz.end()), &shared)
                    .bytes;
            joined.insert(joined.end(), rest.begin(), rest.end());
            if (joined != expected) {
                FAIL() << hzText << " cut at " << cut << ": " << ToHex(joined) << " instead of "
                       << ToHex(expected);
            }
        }
    }
}

} // namespace
