// What the readers make of malformed input and the writers of characters
// their encoding lacks: a substitute per maximal subpart or bad sequence,
// never a byte taken that could begin the next character, each counted.
// Python's codecs with errors="replace" read the same except where noted.
// Every case is also fed one byte at a time, which must not change anything.
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Plan.h"
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

class EngineTables : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CMorvane::SetConfigFolder(kSourceConf);
        DestroyAllConverters();
    }
    static void TearDownTestSuite() { DestroyAllConverters(); }
};

struct ReadCase {
    const char* encoding;
    std::string input;
    std::u32string expected;
    std::uint64_t malformed;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.encoding << " " << ToHex(ToBytes(c.input));
}

class Reading : public EngineTables, public testing::WithParamInterface<ReadCase> {};

TEST_P(Reading, ReplacesAndCountsMalformedInput) {
    const ReadCase& param = GetParam();
    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(param.encoding, "UTF-32LE", &error);
    ASSERT_EQ(stages.size(), 1u) << error;
    for (std::size_t feed : {std::size_t{0}, std::size_t{1}}) {
        const Converted result = Stream(stages, ToBytes(param.input), 64, feed);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(FromUtf32Le(result.bytes), param.expected) << "fed by " << feed;
        EXPECT_EQ(result.faults.malformed, param.malformed) << "fed by " << feed;
        EXPECT_EQ(result.faults.unmappable, 0u);
    }
}

constexpr char32_t R = U'\uFFFD';

INSTANTIATE_TEST_SUITE_P(
    Encodings, Reading,
    testing::Values(
        // GBK: a lead byte whose pair holds no character is one bad
        // sequence on its own; the byte after it is read afresh, as Python's
        // gbk reads it (A0 41 is 燗; AB D6 and D7 FE are no characters).
        ReadCase{"GBK", "\x81 A", {R, U' ', U'A'}, 1},
        ReadCase{"GBK",
                 "\x81\x7F"
                 "A",
                 {R, U'\x7F', U'A'},
                 1},
        ReadCase{"GBK", "\xA1@A", {R, U'@', U'A'}, 1},
        ReadCase{"GBK",
                 "\xA2\xA0"
                 "A",
                 {R, U'燗'},
                 1},
        ReadCase{"GBK", "\xAB\xD6\xD0\xCE\xC4", {R, U'中', U'文'}, 1},
        ReadCase{"GBK", "\xD7\xFE\x41\n", {R, U'\uFA0D', U'\n'}, 1},
        ReadCase{"GBK", "\xFE\xA0\xB0\xA1", {R, U'牥', R}, 2},
        ReadCase{"GBK",
                 "\x81\xFF"
                 "A",
                 {R, R, U'A'},
                 2},
        ReadCase{"GBK", "\x80\xFF", {U'€', R}, 1}, ReadCase{"GBK", "\xD6\xD0\x81", {U'中', R}, 1},
        // GB18030: a four-byte code is taken whole or not at all.
        ReadCase{"GB18030",
                 "\x81"
                 "0\x81"
                 "A",
                 {R, U'0', U'丄'},
                 1},
        ReadCase{"GB18030",
                 "\x81"
                 "0\xFF"
                 "0",
                 {R, U'0', R, U'0'},
                 2},
        ReadCase{"GB18030",
                 "\x81"
                 "0",
                 {R, U'0'},
                 1},
        ReadCase{"GB18030",
                 "\x81"
                 "0\x81",
                 {R, U'0', R},
                 2},
        ReadCase{"GB18030",
                 "\x84"
                 "1\xA5"
                 "0",
                 {R},
                 1},
        ReadCase{"GB18030",
                 "\xE3"
                 "2\x9A"
                 "6",
                 {R},
                 1},
        ReadCase{"GB18030",
                 "\xE3"
                 "2\x9A"
                 "5\x90"
                 "0\x81"
                 "0",
                 {U'\U0010FFFF', U'\U00010000'},
                 0},
        ReadCase{"GB18030", "\x80\xFF\xFE\x51", {R, R, U'\U00020087'}, 2},
        // BIG5 (code page 950): A0 is no trail byte but a lead byte.
        ReadCase{"BIG5",
                 "\xA4@\xA2\xA0"
                 "A",
                 {U'一', R, R, U'A'},
                 2},
        ReadCase{"BIG5", "\x80\xFF", {U'\x80', R}, 1}, ReadCase{"BIG5", "\xA4", {R}, 1},
        // An unassigned or user-defined pair: the lead alone.
        ReadCase{"BIG5", "\xA3\xC0\xA4@", {R, U'壑', U'@'}, 1},
        ReadCase{"BIG5", "\xFA\xBBO\xC6W", {R, U'臺', U'灣'}, 1},
        // UTF-8: maximal subparts, as the Unicode Standard recommends.
        ReadCase{"UTF-8", "\xC0\xBC", {R, R}, 2},
        ReadCase{"UTF-8",
                 "\xE4\xB8"
                 "A",
                 {R, U'A'},
                 1},
        ReadCase{"UTF-8", "\xE4\xB8", {R}, 1}, ReadCase{"UTF-8", "\xED\xA0\x80", {R, R, R}, 3},
        ReadCase{"UTF-8", "\xF4\x90\x80\x80", {R, R, R, R}, 4},
        ReadCase{"UTF-8", "\xF0\x9F\x98", {R}, 1},
        ReadCase{"UTF-8",
                 "\xEF\xBB\xBF"
                 "A\x80",
                 {U'\uFEFF', U'A', R},
                 1},
        // UTF-16 and UTF-32: lone surrogates and cut units.
        ReadCase{"UTF-16LE",
                 std::string("A\0\0\xD8"
                             "B\0",
                             6),
                 {U'A', R, U'B'},
                 1},
        ReadCase{"UTF-16LE",
                 std::string("\0\xDC"
                             "A",
                             3),
                 {R, R},
                 2},
        ReadCase{"UTF-16LE", std::string("=\xD8\0\xDE", 4), {U'😀'}, 0},
        ReadCase{"UTF-16BE", std::string("\xD8=", 2), {R}, 1},
        ReadCase{"UTF-16",
                 std::string("\xFF\xFE"
                             "A\0",
                             4),
                 {U'A'},
                 0},
        ReadCase{"UTF-16", std::string("\xFE\xFF\0A", 4), {U'A'}, 0},
        ReadCase{"UTF-16", std::string("A\0", 2), {U'A'}, 0},
        ReadCase{"UTF-16", std::string("\xFE\xFF\xFE\xFF\0A", 6), {U'\uFEFF', U'A'}, 0},
        ReadCase{"UTF-16", "\xFF", {R}, 1},
        ReadCase{"UTF-32LE",
                 std::string("\0\0\x11\0\0\xD8\0\0"
                             "A\0\0",
                             11),
                 {R, R, R},
                 3},
        ReadCase{"UTF-32", std::string("\0\0\xFE\xFF\0\0\0A", 8), {U'A'}, 0},
        ReadCase{"UTF-32BE", std::string("\0\x01\xF6\0", 4), {U'😀'}, 0},
        // UTF-7: a run may leave at most five zero bits; a high surrogate
        // needs its partner.
        ReadCase{"UTF-7", "+AGE-+AGE", {U'a', U'a'}, 0}, ReadCase{"UTF-7", "+AGEA-", {U'a', R}, 1},
        ReadCase{"UTF-7", "+AGF.", {U'a', R, U'.'}, 1},
        ReadCase{"UTF-7", "a+-b", {U'a', U'+', U'b'}, 0}, ReadCase{"UTF-7", "+!", {R, U'!'}, 1},
        ReadCase{"UTF-7", "a+", {U'a', R}, 1}, ReadCase{"UTF-7", "+2D3eAA-", {U'😀'}, 0},
        ReadCase{"UTF-7", "+2D0-", {R}, 1}, ReadCase{"UTF-7", "+2D0AYQ-", {R, U'a'}, 1},
        ReadCase{"UTF-7", "~\\\x80", {U'~', U'\\', R}, 1},
        // HZ.
        ReadCase{"HZ", "~{VP~}a", {U'中', U'a'}, 0}, ReadCase{"HZ", "~{VP", {U'中'}, 0},
        ReadCase{"HZ", "~x", {R, U'x'}, 1}, ReadCase{"HZ", "a~", {U'a', R}, 1},
        ReadCase{"HZ", "~{V", {R}, 1}, ReadCase{"HZ", "~~a~\nb", {U'~', U'a', U'b'}, 0},
        ReadCase{"HZ", "~{VP\nND~}", {U'中', U'\n', U'文'}, 0},
        ReadCase{"HZ", "~{zz~}\x80", {R, R}, 2}));

struct WriteCase {
    const char* from;
    const char* to;
    std::string input;
    std::string expected;
    std::uint64_t malformed;
    std::uint64_t unmappable;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) {
    return out << c.from << " to " << c.to << " " << ToHex(ToBytes(c.input));
}

class Writing : public EngineTables, public testing::WithParamInterface<WriteCase> {};

TEST_P(Writing, WritesWhatTheTargetHolds) {
    const WriteCase& param = GetParam();
    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(param.from, param.to, &error);
    ASSERT_FALSE(stages.empty()) << error;
    for (std::size_t feed : {std::size_t{0}, std::size_t{1}}) {
        const Converted result = Stream(stages, ToBytes(param.input), 64, feed);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(ToHex(result.bytes), ToHex(ToBytes(param.expected))) << "fed by " << feed;
        EXPECT_EQ(result.faults.malformed, param.malformed);
        EXPECT_EQ(result.faults.unmappable, param.unmappable);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, Writing,
                         testing::Values(
                             // Substitutes: white squares in GBK, BIG5 and HZ; U+FFFD, which marks
                             // input already counted as malformed, is not counted again.
                             WriteCase{"UTF-8", "GBK", "a😀ゐ", "a\xA1\xF5\xA4\xF0", 0, 1},
                             WriteCase{"UTF-8", "GBK", "\xFF\xEF\xBF\xBD", "\xA1\xF5\xA1\xF5", 1,
                                       0},
                             WriteCase{"UTF-8", "BIG5", "😀中", "\xA1\xBC\xA4\xA4", 0, 1},
                             WriteCase{"UTF-8", "HZ", "€a", "~{!u~}a", 0, 1},
                             WriteCase{"UTF-8", "HZ", "\xFF", "~{!u~}", 1, 0},
                             WriteCase{"UTF-8", "GB18030",
                                       "\xFF"
                                       "😀",
                                       "\x84\x31\xA4\x37\x94\x39\xFC\x36", 1, 0},
                             WriteCase{"GBK", "UTF-16LE", "\x81", "\xFD\xFF", 1, 0},
                             WriteCase{"UTF-8", "UTF-16", "", "", 0, 0},
                             WriteCase{"UTF-8", "UTF-16", "a",
                                       std::string("\xFF\xFE"
                                                   "a\0",
                                                   4),
                                       0, 0},
                             WriteCase{"UTF-8", "UTF-32", "a",
                                       std::string("\xFF\xFE\0\0"
                                                   "a\0\0\0",
                                                   8),
                                       0, 0},
                             // HZ leaves GB mode before ASCII and at the end; tildes double.
                             WriteCase{"UTF-8", "HZ", "中\n文", "~{VP~}\n~{ND~}", 0, 0},
                             WriteCase{"UTF-8", "HZ", "a~b中~", "a~~b~{VP~}~~", 0, 0},
                             WriteCase{"GBK", "HZ", "\xD6\xD0\xCE\xC4", "~{VPND~}", 0, 0},
                             // UTF-7 as iconv writes it: a run ends with "-" only before what could
                             // continue it, and at the end.
                             WriteCase{"UTF-8", "UTF-7", "a中b中.中", "a+Ti0-b+Ti0.+Ti0-", 0, 0},
                             WriteCase{"UTF-8", "UTF-7", "1+1!~", "1+-1+ACEAfg-", 0, 0},
                             WriteCase{"UTF-8", "UTF-7", "😀-", "+2D3eAA--", 0, 0}));

TEST_F(EngineTables, FaultsCarryTheOffsetOfTheFirstOfTheirKind) {
    std::string error;
    const Converted result =
        Stream(PlanConversion("GBK", "BIG5", &error), ToBytes("ab\x81 c\xA8\xA2\x81"));
    EXPECT_EQ(result.faults.malformed, 2u);
    EXPECT_EQ(result.faults.firstMalformedAt, 2u);
    EXPECT_EQ(result.faults.unmappable, 1u); // ā
    EXPECT_EQ(result.faults.firstUnmappableAt, 5u);
}

} // namespace
