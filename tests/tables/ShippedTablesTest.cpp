// What must hold of the shipped tables, code by code, against glibc iconv,
// ICU and OpenCC: every GBK and GB2312 code converts as the established
// converters convert it, in both directions, to UNICODE and to UTF-8, and GB
// text turns into the BIG5 code of its Taiwan-standard traditional form.
#include "converters/GbkCodeSpace.h"
#include "converters/TableFiles.h"
#include "engine/ConverterFactory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <opencc/opencc.h>
#include <optional>
#include <string>
#include <vector>

using namespace morvane;

namespace {

constexpr const char* kConf = VARNISK_TEST_SOURCE_CONF_DIR;

std::unique_ptr<CConverter> Shipped(std::int32_t type) {
    return std::unique_ptr<CConverter>(CreateConverter(kConf, type));
}

std::string CodeText(unsigned lead, unsigned trail) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X", lead & 0xFF, trail & 0xFF);
    return text;
}

// Collects disagreements and reports the first few with their total.
class Disagreements {
public:
    void Add(const std::string& what) {
        if (m_count++ < 20) {
            m_text += what + "\n";
        }
    }
    void ExpectNone() const { EXPECT_EQ(m_count, 0) << m_text; }

private:
    int m_count = 0;
    std::string m_text;
};

// Every pair of the 126 x 191 grid that holds a character, in table order,
// converted in one call. A pair that holds none gives its lead a substitute
// and reads the trail afresh, so those are converted one by one.
Bytes AllCharacters() {
    Bytes input;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (GbkCodeSpace::HoldsCharacter(lead, trail)) {
                input.push_back(static_cast<unsigned char>(lead));
                input.push_back(static_cast<unsigned char>(trail));
            }
        }
    }
    return input;
}

// What a code without a character gives, the lead's substitute aside: the
// trail read on its own, as ASCII, as a lead that waits for more input (left
// pending by a call that is not the text's end), or as 0x80 or 0xFF, which no
// character begins with.
struct TrailAlone {
    Bytes ascii;          // the trail itself, when it is ASCII
    std::int32_t pending; // 1 for a lead
    bool substituted;     // 0x80 and 0xFF get a substitute too
};

TrailAlone ReadAlone(unsigned trail) {
    if (trail < 0x80) {
        return {{static_cast<unsigned char>(trail)}, 0, false};
    }
    if (trail == 0x80 || trail == 0xFF) {
        return {{}, 0, true};
    }
    return {{}, 1, false};
}

// The reference helpers may substitute U+FFFD instead of failing; only one
// real character counts as a mapping.
bool IsOneCharacter(const Bytes& utf16le) {
    return utf16le.size() == 2 && !(utf16le[0] == 0xFD && utf16le[1] == 0xFF);
}

bool IsPrivateUse(const Bytes& utf16le) {
    return utf16le.size() == 2 && utf16le[1] >= 0xE0 && utf16le[1] <= 0xF8;
}

const Bytes kReplacementLe = {0xFD, 0xFF};

// The differential tests below are only as strict as their references.
TEST(ShippedTables, ReferenceConvertersRefuseWhatTheyCannotConvert) {
    Bytes output;
    EXPECT_FALSE(IcuConvert("GBK", "UTF-16LE", {0x81, 0x7F}, &output)) << ToHex(output);
    EXPECT_FALSE(IcuConvert("UTF-16LE", "GBK", {0xA9, 0x00}, &output)) << ToHex(output);
    EXPECT_FALSE(IconvConvert("GBK", "UTF-16LE", {0x81, 0x7F}, &output)) << ToHex(output);
    EXPECT_FALSE(IconvConvert("UTF-16LE", "GBK", {0xA9, 0x00}, &output)) << ToHex(output);
}

TEST(ShippedTables, GbkToUnicodeAgreesWithIconvAndIcuOnEveryCode) {
    const auto converter = Shipped(ConverterType::kGbkToUni);
    ASSERT_NE(converter, nullptr);
    ConvertState wholeState;
    const Delivery delivery = RunConverter(*converter, AllCharacters(), &wholeState);
    ASSERT_EQ(delivery.status, 0);
    ASSERT_EQ(wholeState.pending, 0);
    Disagreements disagreements;
    std::size_t at = 0;
    int characters = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const Bytes code = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
            Bytes iconv;
            Bytes icu;
            const bool iconvMaps = IconvConvert("GBK", "UTF-16LE", code, &iconv);
            const bool icuMaps = IcuConvert("GBK", "UTF-16LE", code, &icu);
            // The code space GBK's readers resynchronise by is iconv's.
            if (GbkCodeSpace::HoldsCharacter(lead, trail) != iconvMaps) {
                disagreements.Add(CodeText(lead, trail) + ": holds a character by our code space " +
                                  std::to_string(!iconvMaps) + ", by iconv " +
                                  std::to_string(iconvMaps));
                continue;
            }
            Bytes ours;
            if (iconvMaps) {
                ++characters;
                ASSERT_LE(at + 2, delivery.bytes.size());
                ours.assign(delivery.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            delivery.bytes.begin() + static_cast<std::ptrdiff_t>(at + 2));
                at += 2;
                if (ours != iconv) {
                    disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours) + ", iconv " +
                                      ToHex(iconv));
                }
            } else {
                ConvertState state;
                ours = RunConverter(*converter, code, &state).bytes;
                const TrailAlone alone = ReadAlone(trail);
                Bytes expected = kReplacementLe;
                if (!alone.ascii.empty()) {
                    expected.insert(expected.end(), {alone.ascii[0], 0x00});
                }
                if (alone.substituted) {
                    expected.insert(expected.end(), kReplacementLe.begin(), kReplacementLe.end());
                }
                if (ours != expected || state.pending != alone.pending) {
                    disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours) +
                                      ", pending " + std::to_string(state.pending));
                }
            }
            // ICU maps GBK's user-defined areas to private use; iconv does not.
            if (icuMaps && IsOneCharacter(icu) && !IsPrivateUse(icu) && icu != ours) {
                disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours) + ", ICU " +
                                  ToHex(icu));
            }
        }
    }
    EXPECT_EQ(at, delivery.bytes.size());
    EXPECT_EQ(characters, 21791) << "the double-byte characters of glibc's GBK";
    disagreements.ExpectNone();
}

// GB text is read with the GBK table. Where the GB2312 converters read a
// code otherwise than GBK does, GBK's reading holds (see conf/Morvane/README.md).
struct Gb2312Exception {
    unsigned code;
    const char* peer;
};
constexpr Gb2312Exception kGb2312ReadsOtherwise[] = {
    {0xA1A4, "iconv"}, {0xA1A4, "ICU"}, // U+30FB in GB2312, U+00B7 in GBK
    {0xA1AA, "iconv"}, {0xA1AA, "ICU"}, // U+2015 in GB2312, U+2014 in GBK
    {0xA3A7, "ICU"},                    // U+00B4 in ICU's GB2312, U+FF07 elsewhere
};

bool ReadsOtherwise(unsigned code, const std::string& peer) {
    for (const Gb2312Exception& exception : kGb2312ReadsOtherwise) {
        if (exception.code == code && peer == exception.peer) {
            return true;
        }
    }
    return false;
}

TEST(ShippedTables, EveryGb2312CodeConvertsAsGb2312Converters) {
    const auto toUnicode = Shipped(ConverterType::kGbkToUni);
    ASSERT_NE(toUnicode, nullptr);
    Disagreements disagreements;
    int codes = 0;
    for (unsigned lead = 0xA1; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const Bytes code = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
            Bytes iconv;
            if (!IconvConvert("GB2312", "UTF-16LE", code, &iconv)) {
                continue;
            }
            ++codes;
            Bytes icu;
            ConvertState state;
            const Delivery ours = RunConverter(*toUnicode, code, &state);
            const unsigned value = (lead << 8) | trail;
            if (ours.bytes != iconv && !ReadsOtherwise(value, "iconv")) {
                disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours.bytes) +
                                  ", iconv " + ToHex(iconv));
            }
            if (IcuConvert("GB2312", "UTF-16LE", code, &icu) && ours.bytes != icu &&
                !ReadsOtherwise(value, "ICU")) {
                disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours.bytes) + ", ICU " +
                                  ToHex(icu));
            }
        }
    }
    disagreements.ExpectNone();
    EXPECT_EQ(codes, 7445) << "GB2312's character count";
}

// Every BMP code unit, as one little-endian and one big-endian text.
TEST(ShippedTables, UnicodeToGbkAgreesWithIconvAndIcuOnEveryCodeUnit) {
    const auto converter = Shipped(ConverterType::kUniToGbk);
    ASSERT_NE(converter, nullptr);
    for (const bool bigEndian : {false, true}) {
        Bytes input;
        // Surrogates pair, so they are tested with the text that holds
        // characters beyond the Basic Multilingual Plane (MalformedInputTest).
        for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                continue;
            }
            const auto low = static_cast<unsigned char>(unit & 0xFF);
            const auto high = static_cast<unsigned char>(unit >> 8);
            input.push_back(bigEndian ? high : low);
            input.push_back(bigEndian ? low : high);
        }
        ConvertState state;
        state.bigEndian = bigEndian ? 1 : 0;
        const Delivery delivery = RunConverter(*converter, input, &state);
        ASSERT_EQ(delivery.status, 0);
        Disagreements disagreements;
        std::size_t at = 0;
        for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                continue;
            }
            const std::size_t size = unit < 0x80 ? 1 : 2;
            ASSERT_LE(at + size, delivery.bytes.size());
            const Bytes ours(delivery.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             delivery.bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
            const Bytes text = {static_cast<unsigned char>(unit & 0xFF),
                                static_cast<unsigned char>(unit >> 8)};
            Bytes iconv;
            Bytes icu;
            const bool iconvMaps = IconvConvert("UTF-16LE", "GBK", text, &iconv);
            const bool icuMaps = IcuConvert("UTF-16LE", "GBK", text, &icu);
            // Only double-byte codes are in the table: anything else that is
            // not ASCII is the white square.
            const Bytes expected = unit < 0x80                      ? Bytes{text[0]}
                                   : iconvMaps && iconv.size() == 2 ? iconv
                                                                    : Bytes{0xA1, 0xF5};
            if (ours != expected) {
                disagreements.Add("U+" + ToHex(Bytes{text[1], text[0]}) + ": ours " + ToHex(ours) +
                                  ", iconv " + ToHex(iconv));
            }
            const bool privateUse = unit >= 0xE000 && unit <= 0xF8FF;
            if (unit >= 0x80 && icuMaps && icu.size() == 2 && !privateUse && icu != ours) {
                disagreements.Add("U+" + ToHex(Bytes{text[1], text[0]}) + ": ours " + ToHex(ours) +
                                  ", ICU " + ToHex(icu));
            }
        }
        EXPECT_EQ(at, delivery.bytes.size());
        disagreements.ExpectNone();
    }
}

// A pair without a character gives its lead U+FFFD and reads the trail
// afresh, as Python's gbk codec does; 0x80 and 0xFF begin no character (iconv
// reads 0x80 alone as the euro sign of code page 936, which GBK lacks).
TEST(ShippedTables, GbToUtf8AgreesWithIconvOnEveryCode) {
    const auto converter = Shipped(ConverterType::kGbkToUtf8);
    ASSERT_NE(converter, nullptr);
    const Bytes replacement = {0xEF, 0xBF, 0xBD};
    Disagreements disagreements;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
            const Bytes code = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
            const bool pair = lead != 0x80 && lead != 0xFF && trail != 0xFF;
            Bytes iconv;
            ConvertState state;
            const Bytes ours = RunConverter(*converter, code, &state).bytes;
            Bytes expected;
            std::int32_t pending = 0;
            if (pair && IconvConvert("GBK", "UTF-8", code, &iconv)) {
                expected = iconv;
            } else {
                const TrailAlone alone = ReadAlone(trail);
                expected = replacement;
                expected.insert(expected.end(), alone.ascii.begin(), alone.ascii.end());
                if (alone.substituted) {
                    expected.insert(expected.end(), replacement.begin(), replacement.end());
                }
                pending = alone.pending;
            }
            if (ours != expected || state.pending != pending) {
                disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours) + ", iconv " +
                                  ToHex(iconv) + ", pending " + std::to_string(state.pending));
            }
        }
    }
    disagreements.ExpectNone();
}

class OpenCc {
public:
    OpenCc() : m_handle(opencc_open("/usr/share/opencc/s2tw.json")) {}
    ~OpenCc() {
        if (Usable()) {
            opencc_close(m_handle);
        }
    }
    OpenCc(const OpenCc&) = delete;
    OpenCc& operator=(const OpenCc&) = delete;
    bool Usable() const { return m_handle != reinterpret_cast<opencc_t>(-1); }

    Bytes Convert(const Bytes& utf8) {
        const std::string text(utf8.begin(), utf8.end());
        char* converted = opencc_convert_utf8(m_handle, text.c_str(), text.size());
        const std::string result = converted != nullptr ? converted : "";
        opencc_convert_utf8_free(converted);
        return ToBytes(result);
    }

private:
    opencc_t m_handle;
};

TEST(ShippedTables, GbTextBecomesBig5OfItsTaiwanTraditionalForm) {
    const auto converter = Shipped(ConverterType::kGbkToBig5);
    ASSERT_NE(converter, nullptr);
    OpenCc opencc;
    ASSERT_TRUE(opencc.Usable());
    Disagreements disagreements;
    int traditional = 0;
    for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const Bytes code = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
            Bytes simplified;
            if (!IconvConvert("GB2312", "UTF-8", code, &simplified)) {
                continue;
            }
            const Bytes target = opencc.Convert(simplified);
            Bytes big5;
            if (target == simplified || !IconvConvert("UTF-8", "CP950", target, &big5) ||
                big5.size() != 2) {
                continue;
            }
            ++traditional;
            ConvertState state;
            const Bytes ours = RunConverter(*converter, code, &state).bytes;
            if (ours != big5) {
                disagreements.Add(CodeText(lead, trail) + " " +
                                  std::string(simplified.begin(), simplified.end()) + ": ours " +
                                  ToHex(ours) + ", traditional " +
                                  std::string(target.begin(), target.end()) + " " + ToHex(big5));
            }
        }
    }
    disagreements.ExpectNone();
    EXPECT_GT(traditional, 2000) << "OpenCC gave too few traditional forms to test";
}

// Every code the table gives is a BIG5 character; characters BIG5 already
// holds that OpenCC leaves alone map to themselves; the lead of a code
// without a character is the white square, its trail read afresh.
TEST(ShippedTables, GbkToBig5GivesOnlyBig5Characters) {
    const auto converter = Shipped(ConverterType::kGbkToBig5);
    ASSERT_NE(converter, nullptr);
    OpenCc opencc;
    ASSERT_TRUE(opencc.Usable());
    ConvertState wholeState;
    const Delivery delivery = RunConverter(*converter, AllCharacters(), &wholeState);
    ASSERT_EQ(delivery.status, 0);
    const Bytes whiteSquare = {0xA1, 0xBC};
    Disagreements disagreements;
    std::ptrdiff_t at = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const Bytes code = {static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail)};
            if (!GbkCodeSpace::HoldsCharacter(lead, trail)) {
                ConvertState state;
                const Bytes ours = RunConverter(*converter, code, &state).bytes;
                const TrailAlone alone = ReadAlone(trail);
                Bytes expected = whiteSquare;
                expected.insert(expected.end(), alone.ascii.begin(), alone.ascii.end());
                if (alone.substituted) {
                    expected.insert(expected.end(), whiteSquare.begin(), whiteSquare.end());
                }
                if (ours != expected || state.pending != alone.pending) {
                    disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours));
                }
                continue;
            }
            const Bytes ours(delivery.bytes.begin() + at, delivery.bytes.begin() + at + 2);
            at += 2;
            Bytes character;
            if (!IconvConvert("CP950", "UTF-8", ours, &character)) {
                disagreements.Add(CodeText(lead, trail) + ": not BIG5: " + ToHex(ours));
                continue;
            }
            Bytes gbk;
            Bytes big5;
            if (IconvConvert("GBK", "UTF-8", code, &gbk) && opencc.Convert(gbk) == gbk &&
                IconvConvert("UTF-8", "CP950", gbk, &big5) && ours != big5) {
                disagreements.Add(CodeText(lead, trail) + ": ours " + ToHex(ours) + ", itself " +
                                  ToHex(big5));
            }
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(at), delivery.bytes.size());
    disagreements.ExpectNone();
    ConvertState invalid;
    EXPECT_EQ(ToHex(RunConverter(*converter, {0xFF, 0x41, 0x80, 0x20}, &invalid).bytes),
              "A1 BC 41 A1 BC 20");
}

} // namespace
