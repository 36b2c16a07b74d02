// The code maps of the multi-byte encodings (GBK.txt, BIG5.txt, GB18030.txt;
// format in TABLE_FORMATS.md) and the lookup tables the codecs build from
// them. A map is refused whole when damaged, with the file and the fault named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// Decoding table values above U+10FFFF say what a byte or pair is instead.
namespace CodeMark {
// Malformed: the lead byte alone is replaced, and the byte after it is read
// afresh, as ASCII or as the lead of the next character.
inline constexpr std::uint32_t kMalformed = 0xFFFFFFFF;
inline constexpr std::uint32_t kLead = 0xFFFFFFFD;     // a lead byte: read the pair
inline constexpr std::uint32_t kFourByte = 0xFFFFFFFC; // GB18030: a four-byte code
} // namespace CodeMark

// Whether a table value is one of the marks rather than what a byte or pair
// stands for: a character in the code maps, or the bytes of a target in the
// operations' own tables.
inline constexpr bool IsCodeMark(std::uint32_t value) {
    return value >= CodeMark::kFourByte;
}

// The number of four-byte GB18030 codes from 81 30 81 30 to 84 39 FE 39, the
// ones that stand for BMP characters.
inline constexpr std::uint32_t kGb18030BmpFourByteCodes = 4 * 12600;

// The place of a four-byte GB18030 code (bytes b1 to b4) in code order.
inline constexpr std::uint32_t Gb18030FourByteIndex(unsigned b1, unsigned b2, unsigned b3,
                                                    unsigned b4) {
    return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

// The shape of an encoding's codes.
struct CodeSpace {
    bool (*isTrail)(unsigned byte); // the trail bytes of a pair
    bool fourByte;                  // GB18030's four-byte codes
};

bool IsGbkTrail(unsigned byte);
bool IsBig5Trail(unsigned byte);

// Every lookup a codec needs, in both directions.
class CMultiByteTables {
public:
    // 0, or -2 with *error naming the file and the fault.
    std::int32_t Load(const char* folder, const char* fileName, const CodeSpace& space,
                      std::string* error);

    // Byte 0x80 + i: a character, kMalformed, or kLead.
    std::uint32_t single[128] = {};
    // ((lead - 0x81) << 8) | trail: a character, kMalformed, or (GB18030,
    // trail a digit) kFourByte.
    std::vector<std::uint32_t> pairs;
    // GB18030 four-byte codes below kGb18030BmpFourByteCodes by their index.
    std::vector<std::uint32_t> fourByte;

    // BMP character to code: 0 for none, else the code's bytes as a number
    // (first byte highest): below 0x100 one byte, below 0x10000 two, else four.
    std::vector<std::uint32_t> bmp;

    // Characters beyond the BMP and four-byte codes beyond the table above, as
    // runs of consecutive characters and codes (four-byte codes counted by
    // index). Sorted by first.
    struct Run {
        std::uint32_t first; // character (toCode) or four-byte index (toUnicode)
        std::uint32_t count;
        std::uint32_t target; // first code or index (toCode), first character (toUnicode)
        std::uint8_t length;  // toCode: bytes of the code
    };
    std::vector<Run> toCode;
    std::vector<Run> toUnicode;

    // The code of a character beyond the BMP, as bmp holds codes, or 0.
    std::uint32_t SupplementaryCode(char32_t c) const;
    // The character of a four-byte code from kGb18030BmpFourByteCodes on, or
    // kMalformed.
    std::uint32_t FourByteCharacter(std::uint32_t index) const;
};

// Fills single and pairs of tables for a reader of GBK text by a table of an
// operation's own: value(lead, trail) is what the pair stands for, or
// CodeMark::kMalformed, for every pair of GBK's shape (lead 0x81 to 0xFE).
// 0x80 and 0xFF are malformed on their own, every other byte a lead.
template <class Value> void FillGbkPairs(CMultiByteTables& tables, Value value) {
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        tables.single[b - 0x80] = b == 0x80 || b == 0xFF ? CodeMark::kMalformed : CodeMark::kLead;
    }
    tables.pairs.assign(126 * 256, CodeMark::kMalformed);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            tables.pairs[((lead - 0x81) << 8) | trail] = value(lead, trail);
        }
    }
}

} // namespace morvane
