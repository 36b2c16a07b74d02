// Every code of the multi-byte encodings, and every Unicode scalar value
// through GB18030, against glibc iconv: GBK and code page 950 (our BIG5) code
// by code in both directions, GB18030 for all 1,112,064 scalar values.
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace morvane;

namespace {

std::string Hex(const Bytes& bytes) {
    std::string text;
    for (unsigned char b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

class Disagreements {
public:
    void Add(const std::string& what) {
        if (m_count++ < 20) {
            m_text += what + "\n";
        }
    }
    int Count() const { return m_count; }
    std::string Text() const { return m_text + "(" + std::to_string(m_count) + " in all)"; }

private:
    int m_count = 0;
    std::string m_text;
};

struct MultiByteCase {
    const char* name;
    Codec codec;
    const char* iconvName;
    Bytes substitute; // what a character the encoding lacks becomes
};

class EveryCode : public testing::TestWithParam<MultiByteCase> {};

// Each single byte and pair by itself: ours and iconv's reading agree, and
// where iconv refuses, ours gives U+FFFD and counts it.
TEST_P(EveryCode, EachCodeDecodesAsIconvDecodesIt) {
    const MultiByteCase& param = GetParam();
    const auto reader = LoadedTranscoder(param.codec, Codec::kUtf32Le);
    ASSERT_NE(reader, nullptr);
    Iconv iconv(param.iconvName, "UTF-32LE");
    Disagreements disagreements;
    auto check = [&](const Bytes& code) {
        const Converted ours = StepWhole(*reader, code);
        const std::optional<Bytes> theirs = iconv.Run(code);
        if (theirs) {
            if (ours.bytes != *theirs || ours.faults.Any()) {
                disagreements.Add(Hex(code) + ": ours " + Hex(ours.bytes) + ", iconv " +
                                  Hex(*theirs));
            }
        } else if (FromUtf32Le(ours.bytes).find(U'\uFFFD') == std::u32string::npos ||
                   ours.faults.malformed == 0) {
            disagreements.Add(Hex(code) + ": iconv refuses, ours " + Hex(ours.bytes));
        }
    };
    for (unsigned b = 0; b <= 0xFF; ++b) {
        check({static_cast<unsigned char>(b)});
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            check({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
        }
    }
    EXPECT_EQ(disagreements.Count(), 0) << disagreements.Text();
}

// Each BMP character, and a run of every character beyond it: ours writes
// what iconv writes, and the substitute, counted, where iconv refuses.
TEST_P(EveryCode, EachCharacterEncodesAsIconvEncodesIt) {
    const MultiByteCase& param = GetParam();
    const auto writer = LoadedTranscoder(Codec::kUtf32Le, param.codec);
    ASSERT_NE(writer, nullptr);
    Iconv iconv("UTF-32LE", param.iconvName);
    Disagreements disagreements;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        // U+FEFF alone opens its text, where the legacy writers drop it as a
        // byte-order mark (tests/engine/MalformedInputTest.cpp).
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF) {
            continue;
        }
        const Converted ours = StepWhole(*writer, Utf32Le(c));
        const std::optional<Bytes> theirs = iconv.Run(Utf32Le(c));
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
        if (theirs) {
            if (ours.bytes != *theirs || ours.faults.Any()) {
                disagreements.Add(std::string(name) + ": ours " + Hex(ours.bytes) + ", iconv " +
                                  Hex(*theirs));
            }
        } else if (ours.bytes != param.substitute ||
                   ours.faults.unmappable != (c == 0xFFFD ? 0u : 1u)) {
            disagreements.Add(std::string(name) + ": iconv refuses, ours " + Hex(ours.bytes));
        }
    }
    // Beyond the BMP iconv refuses all but the tag characters, which it drops
    // without a word; ours gives the substitute for those too.
    std::u32string beyond;
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c) {
        beyond += c;
        if (c % 0x1000 == 0 || (c >= 0xE0000 && c <= 0xE007F)) {
            const std::optional<Bytes> theirs = iconv.Run(Utf32Le(c));
            if (theirs && !(c >= 0xE0000 && c <= 0xE007F && theirs->empty())) {
                disagreements.Add("iconv encodes a character beyond the BMP");
            }
        }
    }
    const Converted ours = StepWhole(*writer, Utf32Le(beyond));
    Bytes expected;
    for (std::size_t k = 0; k < beyond.size(); ++k) {
        expected.insert(expected.end(), param.substitute.begin(), param.substitute.end());
    }
    EXPECT_TRUE(ours.bytes == expected);
    EXPECT_EQ(ours.faults.unmappable, beyond.size());
    EXPECT_EQ(disagreements.Count(), 0) << disagreements.Text();
}

INSTANTIATE_TEST_SUITE_P(Encodings, EveryCode,
                         testing::Values(MultiByteCase{"GBK", Codec::kGbk, "GBK", {0xA1, 0xF5}},
                                         MultiByteCase{
                                             "BIG5", Codec::kBig5, "CP950", {0xA1, 0xBC}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// All of Unicode into GB18030 and back, in one text each way: ours writes
// iconv's bytes, reads them back to the same characters, and so does iconv.
// glibc's GB18030 writes no code for 24 private-use characters whose codes
// GB18030-2022 gave to standard characters (A6 D9 is U+FE10, no longer
// U+E78D); ours writes the substitute for them, counted.
TEST(Gb18030EveryScalar, RoundTripsAsIconvDoes) {
    const auto writer = LoadedTranscoder(Codec::kUtf32Le, Codec::kGb18030);
    const auto reader = LoadedTranscoder(Codec::kGb18030, Codec::kUtf32Le);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    Iconv toGb18030("UTF-32LE", "GB18030");
    std::u32string all;
    std::u32string refused;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (c >= 0xE000 && c <= 0xF8FF && !toGb18030.Run(Utf32Le(c))) {
            refused += c;
            continue;
        }
        all += c;
    }
    EXPECT_EQ(all.size() + refused.size(), 1112064u);
    EXPECT_EQ(refused.size(), 24u);
    const Converted substituted = StepWhole(*writer, Utf32Le(refused));
    EXPECT_EQ(substituted.faults.unmappable, refused.size());
    EXPECT_EQ(substituted.bytes.size(), 4 * refused.size()); // 84 31 A4 37, U+FFFD

    const Bytes text = Utf32Le(all);
    const Converted encoded = StepWhole(*writer, text);
    EXPECT_FALSE(encoded.faults.Any());
    const std::optional<Bytes> theirs = toGb18030.Run(text);
    ASSERT_TRUE(theirs.has_value());
    ASSERT_EQ(encoded.bytes.size(), theirs->size());
    EXPECT_TRUE(encoded.bytes == *theirs);

    const Converted decoded = StepWhole(*reader, encoded.bytes);
    EXPECT_FALSE(decoded.faults.Any());
    EXPECT_TRUE(decoded.bytes == text);
    Iconv fromGb18030("GB18030", "UTF-32LE");
    const std::optional<Bytes> back = fromGb18030.Run(*theirs);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == text);
}

// The codes no character writes to: single bytes, pairs and four-byte codes
// of the BMP range, each read as iconv reads it.
TEST(Gb18030EveryScalar, EveryOtherCodeDecodesAsIconvDecodesIt) {
    const auto reader = LoadedTranscoder(Codec::kGb18030, Codec::kUtf32Le);
    ASSERT_NE(reader, nullptr);
    Iconv iconv("GB18030", "UTF-32LE");
    Disagreements disagreements;
    auto check = [&](const Bytes& code) {
        const Converted ours = StepWhole(*reader, code);
        const std::optional<Bytes> theirs = iconv.Run(code);
        const bool same =
            theirs ? ours.bytes == *theirs && !ours.faults.Any() : ours.faults.malformed > 0;
        if (!same) {
            disagreements.Add(Hex(code) + ": ours " + Hex(ours.bytes) + ", iconv " +
                              (theirs ? Hex(*theirs) : std::string("refuses")));
        }
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        check({static_cast<unsigned char>(b)});
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            check({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)});
        }
    }
    for (unsigned b1 = 0x81; b1 <= 0x84; ++b1) {
        for (unsigned b2 = 0x30; b2 <= 0x39; ++b2) {
            for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3) {
                for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
                    check({static_cast<unsigned char>(b1), static_cast<unsigned char>(b2),
                           static_cast<unsigned char>(b3), static_cast<unsigned char>(b4)});
                }
            }
        }
    }
    // Codes past the last character, and in the gap before the supplementary
    // planes.
    check({0xE3, 0x32, 0x9A, 0x36});
    check({0x85, 0x30, 0x81, 0x30});
    check({0xFE, 0x39, 0xFE, 0x39});
    EXPECT_EQ(disagreements.Count(), 0) << disagreements.Text();
}

} // namespace
