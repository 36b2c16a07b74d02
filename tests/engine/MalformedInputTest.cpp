// Malformed input through every decoder with the shipped tables: a bad byte
// never takes good text with it, nothing is dropped without a substitute, and
// every substitute is counted with the offset of the first. Texts are run
// whole and a byte at a time, which must agree.
#include "converters/ByteOrderMarks.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Plan.h"
#include "engine/Stream.h"
#include "tests/support/ShippedTables.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvane;

namespace {

using namespace std::string_literals;

constexpr std::uint64_t kNone = TextFaults::kNone;

class MalformedInput : public ShippedTablesTest {
protected:
    // The whole text at once, after checking that a byte at a time gives the
    // same bytes and the same faults.
    static StreamOutput Convert(const char* alias, const Bytes& input) {
        const OperationInfo* operation = FindOperation(alias);
        EXPECT_NE(operation, nullptr) << alias;
        std::string error;
        const std::vector<StreamStage> stages = PlanOperation(*operation, &error);
        EXPECT_FALSE(stages.empty()) << alias << ": " << error;
        const StreamOutput whole = RunStream(stages, input);
        const StreamOutput bytewise = RunStream(stages, input, {1}, 64);
        EXPECT_EQ(whole.status, CConversionStream::Status::kFinished);
        EXPECT_EQ(ToHex(bytewise.bytes), ToHex(whole.bytes)) << alias << " a byte at a time";
        EXPECT_EQ(bytewise.faults.malformed, whole.faults.malformed);
        EXPECT_EQ(bytewise.faults.firstMalformedAt, whole.faults.firstMalformedAt);
        EXPECT_EQ(bytewise.faults.unmappable, whole.faults.unmappable);
        EXPECT_EQ(bytewise.faults.firstUnmappableAt, whole.faults.firstUnmappableAt);
        EXPECT_EQ(bytewise.faults.orderFromMark, whole.faults.orderFromMark);
        return whole;
    }
};

// ---------------------------------------------------------------- GBK readers

// Python's gbk codec with errors="replace" is the yardstick: its decoding of
// each input, the number of substitutes and the offset of the first were
// computed with Python 3.11 and are written here as it gave them.
struct GbkCase {
    const char* name;
    std::string input;
    std::string python; // the decoded text, UTF-8
    std::uint64_t malformed;
    std::uint64_t firstMalformedAt;
    // The input's only faults are pairs no GBK code has the shape of, and
    // what is not a substitute is ASCII: the phrase converters read it alike.
    bool asciiAndBadShapes;
};

const GbkCase kGbkCases[] = {
    {"StrayLeadsBeforeLineFeedAndMarkup", "line1\x81\nline2\xFE<tag>\n", "line1�\nline2�<tag>\n", 2,
     5, true},
    {"TrailDel", "\x81\x7F", "�\x7F", 1, 0, true},
    {"TrailFF", "\x81\xFF", "��", 2, 0, true},
    {"LeadAtTheEnd", "\x81", "�", 1, 0, true},
    {"LeadAfterAsciiAtTheEnd", "abc\xD6", "abc�", 1, 3, true},
    {"Byte80BeforeAscii", "\x80\x61\x62\x63", "�abc", 1, 0, true},
    {"ByteFFBeforeAPair", "\xFF\xD6\xD0", "�中", 1, 0, false},
    {"UserDefinedLeadBeforeAPair", "\xAA\xD6\xD0", "�中", 1, 0, false},
    {"UserDefinedCodeWithALetter", "\xA1Hello", "�Hello", 1, 0, false},
    {"ValidText", "\xD6\xD0\xCE\xC4", "中文", 0, kNone, false},
    {"UserDefinedCodeFEFE", "\xFE\xFE", "��", 2, 0, false},
    {"UnassignedCodeBeforeALetter", "\xA2\xE3x", "�鉿", 1, 0, false},
    {"FourByteGb18030Sequence", "\x81\x30\x81\x30", "�0�0", 2, 0, true},
    {"PairThenLeadAtTheEnd", "\xD6\xD0\x81", "中�", 1, 2, false},
    {"LeadBeforeTab", "\xB0\t\xB0\xA1", "�\t啊", 1, 0, false},
    {"TrailBelow40", "\xB0?", "�?", 1, 0, true},
    {"PairsOfLeads", "\x81\x81\x81", "亖�", 1, 2, false},
};

class GbkReaders : public MalformedInput, public ::testing::WithParamInterface<GbkCase> {};

TEST_P(GbkReaders, ToUnicodeAsPython) {
    const GbkCase& c = GetParam();
    Bytes expected;
    ASSERT_TRUE(IconvConvert("UTF-8", "UTF-16LE", ToBytes(c.python), &expected));
    const StreamOutput output = Convert("gbk2utf16le", ToBytes(c.input));
    EXPECT_EQ(ToHex(output.bytes), ToHex(expected));
    EXPECT_EQ(output.faults.malformed, c.malformed);
    EXPECT_EQ(output.faults.firstMalformedAt, c.firstMalformedAt);
    EXPECT_EQ(output.faults.unmappable, 0u);
}

TEST_P(GbkReaders, ToUtf8AsPython) {
    const GbkCase& c = GetParam();
    const StreamOutput output = Convert("gb2utf8", ToBytes(c.input));
    EXPECT_EQ(ToHex(output.bytes), ToHex(ToBytes(c.python)));
    EXPECT_EQ(output.faults.malformed, c.malformed);
    EXPECT_EQ(output.faults.firstMalformedAt, c.firstMalformedAt);
}

// BIG5 gets the white square where Python has U+FFFD, and for every other
// character what the character alone gives.
TEST_P(GbkReaders, ToBig5AsPython) {
    const GbkCase& c = GetParam();
    Bytes utf32;
    ASSERT_TRUE(IconvConvert("UTF-8", "UTF-32LE", ToBytes(c.python), &utf32));
    Bytes expected;
    for (std::size_t i = 0; i < utf32.size(); i += 4) {
        const Bytes character(utf32.begin() + static_cast<std::ptrdiff_t>(i),
                              utf32.begin() + static_cast<std::ptrdiff_t>(i + 4));
        if (character == Bytes{0xFD, 0xFF, 0x00, 0x00}) {
            expected.insert(expected.end(), {0xA1, 0xBC});
            continue;
        }
        Bytes gbk;
        ASSERT_TRUE(IconvConvert("UTF-32LE", "GBK", character, &gbk));
        const Bytes alone = Convert("gbk2big5", gbk).bytes;
        expected.insert(expected.end(), alone.begin(), alone.end());
    }
    const StreamOutput output = Convert("gbk2big5", ToBytes(c.input));
    EXPECT_EQ(ToHex(output.bytes), ToHex(expected));
    EXPECT_EQ(output.faults.malformed, c.malformed);
    EXPECT_EQ(output.faults.firstMalformedAt, c.firstMalformedAt);
}

// The phrase converters copy every well-formed pair as it stands, so only the
// pairs no code has the shape of become the GB white square; nothing follows
// the text's end.
TEST_P(GbkReaders, PhraseConvertersAsPython) {
    const GbkCase& c = GetParam();
    if (!c.asciiAndBadShapes) {
        GTEST_SKIP() << "readings or well-formed pairs";
    }
    std::string expected;
    const std::string replacement = "\xEF\xBF\xBD";
    for (std::size_t at = 0; at < c.python.size();) {
        if (c.python.compare(at, replacement.size(), replacement) == 0) {
            expected += "\xA1\xF5";
            at += replacement.size();
        } else {
            expected += c.python[at++];
        }
    }
    for (const char* alias : {"gb2pinyin", "gb2components"}) {
        const StreamOutput output = Convert(alias, ToBytes(c.input));
        EXPECT_EQ(ToHex(output.bytes), ToHex(ToBytes(expected))) << alias;
        EXPECT_EQ(output.faults.malformed, c.malformed) << alias;
        EXPECT_EQ(output.faults.firstMalformedAt, c.firstMalformedAt) << alias;
    }
}

INSTANTIATE_TEST_SUITE_P(Python, GbkReaders, ::testing::ValuesIn(kGbkCases),
                         [](const ::testing::TestParamInfo<GbkCase>& c) { return c.param.name; });

// ---------------------------------------------------------------- every decoder

struct DecoderCase {
    const char* alias;
    const char* name;
    std::string input;
    std::string output; // hex
    std::uint64_t malformed = 0;
    std::uint64_t firstMalformedAt = kNone;
    std::uint64_t unmappable = 0;
    std::uint64_t firstUnmappableAt = kNone;
};

// Where Python's codecs speak the encoding they agree, except where noted:
// there Python drops or swallows something, and we keep it.
const DecoderCase kDecoderCases[] = {
    // HZ (Python's hz codec).
    {"hz2gb", "HzWholeText", "~{<:Ky~}", "BC BA CB F9"},
    {"hz2gb", "HzGbModeOpenAtTheEnd", "~{<:", "BC BA"},
    {"hz2gb", "HzLeadAtTheEnd", "~{<", "A1 F5", 1, 2},
    // Python swallows the line feed into its substitute.
    {"hz2gb", "HzLeadBeforeLineFeed", "~{<:<\nab", "BC BA A1 F5 0A 61 62", 1, 4},
    {"hz2gb", "HzLeadBeforeBlank", "~{< <:", "A1 F5 20 BC BA", 1, 2},
    // Python writes U+FFFD for the tilde; we copy it.
    {"hz2gb", "HzTildeAtTheEndIsKept", "a~", "61 7E"},
    {"hz2gb", "HzOtherTildeIsCopied", "~x~", "7E 78 7E"},
    {"hz2gb", "HzGbLeadInTextModeBeforeAscii", "a\xD6z", "61 A1 F5 7A", 1, 1},
    {"hz2gb", "HzGbLeadInTextModeAtTheEnd", "a\xD6", "61 A1 F5", 1, 1},
    // UTF-7 (Python's utf-7 codec).
    {"utf7toutf16le", "Utf7RunOpenAtTheEnd", "+AGE", "61 00"},
    {"utf7toutf16le", "Utf7BadPaddingAtTheEnd", "+ZeVnLIq", "E5 65 2C 67 FD FF", 1, 7},
    {"utf7toutf16le", "Utf7SurrogatePairAtTheEnd", "+2D3eAA", "3D D8 00 DE"},
    // Python keeps the lone surrogates; we write U+FFFD.
    {"utf7toutf16le", "Utf7LoneHighSurrogatesAtTheEnd", "+2D3YPQ", "FD FF FD FF", 2, 6},
    {"utf7toutf16le", "Utf7LoneLowSurrogate", "+3gA-x", "FD FF 78 00", 1, 3},
    // Python drops a "+" that ends the text, and swallows the byte after one
    // that starts nothing.
    {"utf7toutf16le", "Utf7PlusAtTheEnd", "a+", "61 00 FD FF", 1, 1},
    {"utf7toutf16le", "Utf7PlusBeforeLineFeed", "+\nb", "FD FF 0A 00 62 00", 1, 0},
    {"utf7toutf16le", "Utf7BadPaddingBeforeText", "+AG-ok", "FD FF 6F 00 6B 00", 1, 3},
    // UTF-8 (Python's utf-8 codec).
    {"utf8toutf16le", "Utf8CutAtTheEnd", "a\xF0\x9F\x98", "61 00 FD FF", 1, 1},
    {"utf8toutf16le", "Utf8StrayLeadBeforeLineFeed", "\xE4\n", "FD FF 0A 00", 1, 0},
    {"utf8toutf16le", "Utf8OverlongSlash", "\xC0\xAF\x61", "FD FF FD FF 61 00", 2, 0},
    {"utf8toutf16le", "Utf8EncodedSurrogate", "\xED\xA0\x80\x61", "FD FF FD FF FD FF 61 00", 3, 0},
    // UNICODE to GBK (Python's utf-16-le, then gbk with errors="replace",
    // which writes "?" where we write the white square).
    {"utf16le2gbk", "UnicodeOddByteAtTheEnd", "A\0B"s, "41 A1 F5", 1, 2},
    {"utf16le2gbk", "UnicodeHighSurrogateAtTheEnd", "A\0\x3D\xD8"s, "41 A1 F5", 1, 2},
    {"utf16le2gbk", "UnicodeHighSurrogateAndOddByteAtTheEnd", "A\0\x3D\xD8\x42"s, "41 A1 F5 A1 F5",
     2, 2},
    {"utf16le2gbk", "UnicodeLoneLowSurrogate", "\x00\xDC\x41\x00"s, "A1 F5 41", 1, 0},
    {"utf16le2gbk", "UnicodeSurrogatePairIsOneCharacter", "\x3D\xD8\x00\xDE\x41\x00"s, "A1 F5 41",
     0, kNone, 1, 0},
    {"utf16le2gbk", "UnicodeCharacterGbkLacks", "-N\xAC\x20", "D6 D0 A1 F5", 0, kNone, 1, 2},
    // BIG5 lacks some characters GBK holds; the white square itself is no
    // loss.
    {"gbk2big5", "Big5LacksKanaAndRareHan", "\xD6\xD0\xA4\xA2\xEB\xC4", "A4 A4 A1 BC A1 BC", 0,
     kNone, 2, 2},
    {"gbk2big5", "Big5WhiteSquareIsItself", "\xA1\xF5", "A1 BC"},
};

class EveryDecoder : public MalformedInput, public ::testing::WithParamInterface<DecoderCase> {};

TEST_P(EveryDecoder, SubstitutesAndCounts) {
    const DecoderCase& c = GetParam();
    const StreamOutput output = Convert(c.alias, ToBytes(c.input));
    EXPECT_EQ(ToHex(output.bytes), c.output);
    EXPECT_EQ(output.faults.malformed, c.malformed);
    EXPECT_EQ(output.faults.firstMalformedAt, c.firstMalformedAt);
    EXPECT_EQ(output.faults.unmappable, c.unmappable);
    EXPECT_EQ(output.faults.firstUnmappableAt, c.firstUnmappableAt);
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryDecoder, ::testing::ValuesIn(kDecoderCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& c) {
                             return c.param.name;
                         });

// ---------------------------------------------------------------- byte-order marks

struct MarkCase {
    const char* alias;
    const char* name;
    std::string input;  // hex
    std::string output; // hex
    TextFaults::MarkOrder order;
    std::uint64_t unmappable = 0;
};

const MarkCase kMarkCases[] = {
    {"utf16le2gbk", "MarkOfTheOperationsOrderIsDropped", "FF FE 2D 4E 41 00", "D6 D0 41",
     TextFaults::MarkOrder::kAsAsked},
    {"utf16be2gbk", "BigEndianMarkIsDropped", "FE FF 4E 2D 00 41", "D6 D0 41",
     TextFaults::MarkOrder::kAsAsked},
    {"utf16le2gbk", "BigEndianMarkOverrulesLittleEndian", "FE FF 4E 2D 00 41", "D6 D0 41",
     TextFaults::MarkOrder::kBigEndian},
    {"utf16be2gbk", "LittleEndianMarkOverrulesBigEndian", "FF FE 2D 4E 41 00", "D6 D0 41",
     TextFaults::MarkOrder::kLittleEndian},
    {"utf16le2gbk", "MarkAlone", "FF FE", "", TextFaults::MarkOrder::kAsAsked},
    // U+FEFF anywhere else is a character, which GBK lacks.
    {"utf16le2gbk", "MarkLaterIsACharacter", "41 00 FF FE", "41 A1 F5",
     TextFaults::MarkOrder::kAsAsked, 1},
    {"utf16le2gbk", "SecondMarkIsACharacter", "FF FE FF FE", "A1 F5",
     TextFaults::MarkOrder::kAsAsked, 1},
    // A UTF-8 mark has no place in a legacy encoding and is dropped, as iconv
    // drops it; GB18030 holds U+FEFF and keeps it.
    {"utf8togbk", "Utf8MarkIsDroppedFromGbk", "EF BB BF E4 B8 AD 41", "D6 D0 41",
     TextFaults::MarkOrder::kAsAsked},
    {"utf8togbk", "Utf8MarkLaterIsACharacter", "41 EF BB BF", "41 A1 F5",
     TextFaults::MarkOrder::kAsAsked, 1},
    {"utf8togb18030", "Utf8MarkStaysInGb18030", "EF BB BF 41", "84 31 95 33 41",
     TextFaults::MarkOrder::kAsAsked},
};

class ByteOrderMarks : public MalformedInput, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ByteOrderMarks, AreReadAndDropped) {
    const MarkCase& c = GetParam();
    const StreamOutput output = Convert(c.alias, FromHex(c.input));
    EXPECT_EQ(ToHex(output.bytes), c.output);
    EXPECT_EQ(output.faults.orderFromMark, c.order);
    EXPECT_EQ(output.faults.unmappable, c.unmappable);
    EXPECT_EQ(output.faults.malformed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteOrderMarks, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase>& c) { return c.param.name; });

// A UTF-8 mark becomes the UTF-16 mark when the target is UNICODE, as iconv
// has it.
TEST_F(MalformedInput, Utf8MarkBecomesTheUtf16Mark) {
    const Bytes input = ToBytes("\xEF\xBB\xBF中文");
    Bytes expected;
    ASSERT_TRUE(IconvConvert("UTF-8", "UTF-16LE", input, &expected));
    EXPECT_EQ(ToHex(Convert("utf8toutf16le", input).bytes), ToHex(expected));
    EXPECT_EQ(ToHex(Bytes(expected.begin(), expected.begin() + 2)), "FF FE");
}

// The helper a decoder of UTF-8 into a legacy encoding skips the mark with.
TEST(ByteOrderMarkScan, Utf8MarkIsDecidedByThreeBytes) {
    const struct {
        std::string input;
        bool final;
        ByteOrderMark::Found found;
        std::size_t length;
    } cases[] = {
        {"\xEF\xBB\xBF\x61", false, ByteOrderMark::Found::kMark, 3},
        {"\xEF\xBB\xBF", true, ByteOrderMark::Found::kMark, 3},
        {"\xEF\xBB", false, ByteOrderMark::Found::kUndecided, 0},
        {"\xEF\xBB", true, ByteOrderMark::Found::kNone, 0},
        {"", false, ByteOrderMark::Found::kUndecided, 0},
        {"\xEF\xBC", false, ByteOrderMark::Found::kNone, 0},
        {"a", false, ByteOrderMark::Found::kNone, 0},
    };
    for (const auto& c : cases) {
        const Bytes bytes = ToBytes(c.input);
        const ByteOrderMark::Scan scan = ByteOrderMark::Utf8(bytes.data(), bytes.size(), c.final);
        EXPECT_EQ(scan.found, c.found) << ToHex(bytes);
        EXPECT_EQ(scan.length, c.length) << ToHex(bytes);
    }
}

// ---------------------------------------------------------------- beyond the BMP

// Emoji and CJK Extension B through UTF-8 to UNICODE and on to GBK: UNICODE as
// iconv gives it, surrogate pairs included, and in GBK what iconv gives for
// the text with every character beyond the BMP written as the white square,
// each counted once as a character GBK cannot hold.
TEST_F(MalformedInput, CharactersBeyondTheBmpRoundTripAsIconvHasThem) {
    const std::string text = "表情😀与扩展B𠀀𪚥字，混排ASCII🎉末尾\n𠮷野家";
    const Bytes utf8 = ToBytes(text);
    Bytes iconvUnicode;
    ASSERT_TRUE(IconvConvert("UTF-8", "UTF-16LE", utf8, &iconvUnicode));
    const StreamOutput unicode = Convert("utf8toutf16le", utf8);
    ASSERT_EQ(ToHex(unicode.bytes), ToHex(iconvUnicode));
    EXPECT_FALSE(unicode.faults.Any());

    std::string squared;
    std::uint64_t beyond = 0;
    std::uint64_t firstBeyondAt = kNone;
    std::uint64_t unitOffset = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 4) {
            squared += "□";
            firstBeyondAt = beyond++ == 0 ? unitOffset : firstBeyondAt;
            unitOffset += 4;
        } else {
            squared += text.substr(at, length);
            unitOffset += 2;
        }
        at += length;
    }
    Bytes iconvGbk;
    ASSERT_TRUE(IconvConvert("UTF-8", "GBK", ToBytes(squared), &iconvGbk));
    const StreamOutput gbk = Convert("utf16le2gbk", unicode.bytes);
    EXPECT_EQ(ToHex(gbk.bytes), ToHex(iconvGbk));
    EXPECT_EQ(gbk.faults.unmappable, 5u);
    EXPECT_EQ(gbk.faults.unmappable, beyond);
    EXPECT_EQ(gbk.faults.firstUnmappableAt, firstBeyondAt);
    EXPECT_EQ(gbk.faults.malformed, 0u);
}

} // namespace
