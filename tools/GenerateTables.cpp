// Writes the conversion tables of the engine (GBK2UNI.txt, UNI2GBK.txt,
// GBK2BIG5.txt, gbk2utf8.txt, and the code maps GBK.txt, BIG5.txt,
// GB18030.txt) from the converters installed on this machine: glibc iconv's
// GBK for the GBK code space (checked against ICU's GBK), OpenCC's s2tw and
// Unihan's kTraditionalVariant for traditional forms, glibc iconv's CP950 for
// BIG5 codes and its GB18030 for GB18030. The output depends only on those
// installed versions.
//
//   varnisk_gentables OUTPUT_FOLDER      writes the files
//   varnisk_gentables --differences      lists where iconv's and ICU's GBK,
//                                        CP950 and GB18030 disagree, in Markdown
//
// Exit status 0 on success, 1 on any failure (with a message on stderr).

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <map>
#include <opencc/opencc.h>
#include <optional>
#include <string>
#include <tuple>
#include <unicode/ucnv.h>
#include <vector>

namespace {

// The GBK grid is numbered row by row as (lead - 0x81) * 191 + (trail - 0x40). B0 A1, for example,
// is 47 * 191 + 97 = 9074. Trail 0x7F has a position too, although it is not a GBK trail byte, so
// the numbering has no gaps.
constexpr int kFirstLead = 0x81;
constexpr int kLastLead = 0xFE;
constexpr int kFirstTrail = 0x40;
constexpr int kLastTrail = 0xFE;
constexpr int kRowLength = kLastTrail - kFirstTrail + 1;              // 191
constexpr int kPositions = (kLastLead - kFirstLead + 1) * kRowLength; // 24066
// The number of entries MakeGbkToUtf8 must produce; it stops the program if its blocks add up to
// anything else.
constexpr int kUtf8Slots = 22046;
// Fills the positions of GBK2UNI.txt that iconv does not decode.
constexpr char32_t kReplacement = 0xFFFD;
// BIG5's white square, the visible mark of a character BIG5 cannot hold.
constexpr std::uint16_t kBig5Placeholder = 0xA1BC;

// Both paths are fixed and are opened only when Big5Mapper is built. If either is absent, the run
// stops there, after the three tables written before GBK2BIG5.txt.
constexpr const char* kOpenCcConfig = "/usr/share/opencc/s2tw.json";
constexpr const char* kUnihanVariants = "/usr/share/unicode/Unihan_Variants.txt.bz2";

// Ends the process through std::exit, which does not run the destructors of local objects. Files
// already written stay in the folder. Because it never returns, callers can use it without a
// fallback value.
[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "varnisk_gentables: %s\n", message.c_str());
    std::exit(1);
}

// Chooses the length by range and spreads the bits from the top down: U+4E2D becomes E4 B8 AD. It
// does not check for surrogates or values above 0x10FFFF, so callers pass real code points.
std::string ToUtf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The code points of well-formed UTF-8 (the only kind OpenCC returns).
std::u32string FromUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes, and shifting 0x3F by that number
        // leaves just its payload bits: E4 has two to follow, and E4 & 0x0F is 4.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        auto c = static_cast<char32_t>(extra == 0 ? b : b & (0x3F >> extra));
        // The size check keeps a sequence cut off at the end from being read past the string.
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < s.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// One iconv conversion of a short buffer; nullopt unless all of it converts.
class Iconv {
public:
    // iconv_open reports failure as -1 cast to iconv_t, not as null, hence this comparison.
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            Die(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Iconv() { iconv_close(m_cd); }
    // The descriptor is closed in the destructor, so a copy would close it twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    std::optional<std::string> Run(const std::string& input) {
        // The call without buffers puts the descriptor back in its initial state, so a failed or
        // unfinished earlier conversion cannot affect this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string in = input;
        // Enough for the single characters converted here. Longer output would make iconv fail and
        // so give nullopt rather than a cut-off result.
        char out[64];
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        // A result of -1 covers invalid input, incomplete input and a full buffer. The second
        // iconv call, with no input, writes out whatever the converter still holds back and must
        // run before the length is taken.
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0 ||
            iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(outPtr - out));
    }

private:
    iconv_t m_cd;
};

std::string Pair(int lead, int trail) {
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// The one code point a converter decodes from a whole buffer.
std::optional<char32_t> SingleCodePoint(const std::optional<std::string>& utf32) {
    // In UTF-32LE four bytes are exactly one character, so a buffer that decodes to nothing or to
    // two characters is refused. The named byte order also means no byte order mark is added.
    if (!utf32 || utf32->size() != 4) {
        return std::nullopt;
    }
    char32_t c = 0;
    // Starts from the last byte, which is the highest: 2D 4E 00 00 becomes 0x4E2D.
    for (int k = 3; k >= 0; --k) {
        c = (c << 8) | static_cast<unsigned char>((*utf32)[static_cast<std::size_t>(k)]);
    }
    return c;
}

// ICU with substitution turned off in both directions.
class Icu {
public:
    explicit Icu(const char* name) {
        // ICU functions do nothing when the status passed in already holds an error, so one check
        // after all three calls is enough. The stop callbacks make an unmapped code an error
        // instead of a substitute character that would look like a real mapping.
        UErrorCode status = U_ZERO_ERROR;
        m_converter = ucnv_open(name, &status);
        ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
        ucnv_setFromUCallBack(m_converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
        if (U_FAILURE(status)) {
            Die(std::string("ICU cannot open ") + name);
        }
    }
    ~Icu() { ucnv_close(m_converter); }
    Icu(const Icu&) = delete;
    Icu& operator=(const Icu&) = delete;

    // Lends the converter to IcuCodec, which makes its own calls on it; this object still owns and
    // closes it.
    UConverter* Get() { return m_converter; }

    std::optional<char32_t> Decode(const std::string& bytes) {
        ucnv_reset(m_converter);
        UErrorCode status = U_ZERO_ERROR;
        UChar units[8];
        const int32_t n = ucnv_toUChars(m_converter, units, 8, bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
        // Only a single UTF-16 unit counts, so a surrogate pair or two characters give nullopt.
        // IcuCodec below handles characters outside the BMP.
        if (U_FAILURE(status) || n != 1) {
            return std::nullopt;
        }
        return units[0];
    }

    std::optional<std::string> Encode(char32_t c) {
        ucnv_reset(m_converter);
        UErrorCode status = U_ZERO_ERROR;
        // The cast keeps 16 bits, so c must be a BMP character; the loop in PrintDifferences goes
        // no further than U+FFFF and skips the surrogates.
        const UChar unit = static_cast<UChar>(c);
        char out[16];
        const int32_t n = ucnv_fromUChars(m_converter, out, sizeof out, &unit, 1, &status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(n));
    }

private:
    UConverter* m_converter = nullptr;
};

struct GbkSpace {
    // Per position of the 126 x 191 grid: the character iconv's GBK decodes.
    std::array<std::optional<char32_t>, kPositions> decoded;
    // Per BMP code unit: the double-byte GBK code iconv's GBK encodes it to.
    std::map<char32_t, std::uint16_t> encoded;
};

// Decoding and encoding are probed separately because they need not mirror each other: two codes
// may decode to one character, which encodes to just one of them.
GbkSpace ReadIconvGbk() {
    GbkSpace space;
    Iconv decoder("UTF-32LE", "GBK");
    for (int position = 0; position < kPositions; ++position) {
        // Undoes the grid numbering: position 9074 gives lead 0x81 + 47 = B0 and trail 0x40 + 97 =
        // A1.
        const int lead = kFirstLead + position / kRowLength;
        const int trail = kFirstTrail + position % kRowLength;
        space.decoded[static_cast<std::size_t>(position)] =
            SingleCodePoint(decoder.Run(Pair(lead, trail)));
    }
    Iconv encoder("GBK", "UTF-32LE");
    // ASCII is left out because it has no double-byte code, and surrogates because they are not
    // characters in UTF-32.
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string utf32(4, '\0');
        for (std::size_t k = 0; k < 4; ++k) {
            utf32[k] = static_cast<char>((c >> (8 * k)) & 0xFF);
        }
        const std::optional<std::string> gbk = encoder.Run(utf32);
        // Single-byte results are dropped, so each value in the map is a lead and trail pair with
        // the lead in the high byte.
        if (gbk && gbk->size() == 2) {
            space.encoded[c] =
                static_cast<std::uint16_t>((static_cast<unsigned char>((*gbk)[0]) << 8) |
                                           static_cast<unsigned char>((*gbk)[1]));
        }
    }
    return space;
}

std::string CodeName(std::optional<char32_t> c) {
    if (!c) {
        return "unmapped";
    }
    char text[16];
    // Four digits is a minimum width, so characters beyond the BMP print in full with five or six.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(*c));
    return text;
}

// Covers only the private-use area of the BMP; an unmapped code is not private use.
bool IsPrivateUse(std::optional<char32_t> c) {
    return c && *c >= 0xE000 && *c <= 0xF8FF;
}

// Markdown lists of the codes where ICU's GBK disagrees with iconv's. Codes
// that only ICU maps, and only to private-use characters, are given as ranges.
void PrintDifferences(const GbkSpace& space) {
    Icu icu("GBK");
    std::printf("Decoding (GBK code: iconv, ICU):\n\n");
    int privateRun = -1;
    // Prints the open run as one range ending at the given position and marks it closed. It does
    // nothing when no run is open, so it can be called freely before other output.
    auto closeRun = [&](int end) {
        if (privateRun >= 0) {
            const int firstLead = kFirstLead + privateRun / kRowLength;
            const int firstTrail = kFirstTrail + privateRun % kRowLength;
            const int lastLead = kFirstLead + end / kRowLength;
            const int lastTrail = kFirstTrail + end % kRowLength;
            std::printf("- %02X %02X to %02X %02X: unmapped in iconv, private use in ICU "
                        "(%d codes)\n",
                        firstLead, firstTrail, lastLead, lastTrail, end - privateRun + 1);
            privateRun = -1;
        }
    };
    // Holds the last position added to the open run. The starting -1 reaches closeRun only while
    // no run is open, so it is never turned into a code.
    int last = -1;
    for (int position = 0; position < kPositions; ++position) {
        const int lead = kFirstLead + position / kRowLength;
        const int trail = kFirstTrail + position % kRowLength;
        const std::optional<char32_t> ours = space.decoded[static_cast<std::size_t>(position)];
        const std::optional<char32_t> theirs = icu.Decode(Pair(lead, trail));
        // Agreement does not close a run at once. The gap shows at the next private-use position,
        // which no longer equals last + 1, and closeRun still ends the old range at last.
        if (ours == theirs) {
            continue;
        }
        if (!ours && IsPrivateUse(theirs)) {
            if (privateRun < 0 || position != last + 1) {
                closeRun(last);
                privateRun = position;
            }
            last = position;
            continue;
        }
        // The pending range is printed first so that the list stays in code order.
        closeRun(last);
        std::printf("- %02X %02X: %s, %s\n", lead, trail, CodeName(ours).c_str(),
                    CodeName(theirs).c_str());
    }
    // A run that reaches the end of the grid has no later difference to close it.
    closeRun(last);

    std::printf("\nEncoding to a double-byte code (character: iconv, ICU):\n\n");
    int encodingDifferences = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const auto found = space.encoded.find(c);
        std::optional<std::string> theirs = icu.Encode(c);
        // Matches the rule in ReadIconvGbk, which keeps only two-byte codes; otherwise ICU's
        // single-byte results would be listed as differences.
        if (theirs && theirs->size() != 2) {
            theirs.reset();
        }
        // Both texts start as "none", so a character that neither side encodes compares equal and
        // is skipped.
        char ours[16] = "none";
        if (found != space.encoded.end()) {
            std::snprintf(ours, sizeof ours, "%02X %02X", found->second >> 8, found->second & 0xFF);
        }
        char icuText[16] = "none";
        if (theirs) {
            std::snprintf(icuText, sizeof icuText, "%02X %02X",
                          static_cast<unsigned char>((*theirs)[0]),
                          static_cast<unsigned char>((*theirs)[1]));
        }
        if (std::strcmp(ours, icuText) == 0 || (found == space.encoded.end() && IsPrivateUse(c))) {
            continue;
        }
        std::printf("- %s: %s, %s\n", CodeName(c).c_str(), ours, icuText);
        ++encodingDifferences;
    }
    if (encodingDifferences == 0) {
        std::printf("- none\n");
    }
    std::printf("\nPrivate-use characters that only ICU encodes are left out of the second "
                "list.\n");
}

// Unihan's kTraditionalVariant: each character with its traditional forms.
std::map<char32_t, std::vector<char32_t>> ReadTraditionalVariants() {
    const std::string command = std::string("bzcat ") + kUnihanVariants;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        Die(std::string("cannot read ") + kUnihanVariants);
    }
    std::map<char32_t, std::vector<char32_t>> variants;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        unsigned source = 0;
        char field[64];
        int consumed = 0;
        // A matching line holds a code point, the field name and one or more targets, as in
        // "U+4E07 kTraditionalVariant U+842C". Comment lines fail the first match. The %n count is
        // not part of sscanf's return value, so two matches are expected, and the width 63 leaves
        // room for the terminator.
        if (std::sscanf(line, "U+%X %63s%n", &source, field, &consumed) != 2 ||
            std::strcmp(field, "kTraditionalVariant") != 0) {
            continue;
        }
        const char* rest = line + consumed;
        unsigned target = 0;
        int used = 0;
        // The leading space in the format skips tabs as well as blanks. Each pass moves on by the
        // characters used, and the loop ends at the first text that is not a code point.
        while (std::sscanf(rest, " U+%X%n", &target, &used) == 1) {
            variants[source].push_back(target);
            rest += used;
        }
    }
    // popen succeeds as soon as a shell starts, so a missing bzcat or file shows up only in the
    // exit status here. An empty map is refused too.
    if (pclose(pipe) != 0 || variants.empty()) {
        Die(std::string("cannot read ") + kUnihanVariants + " (is bzip2 installed?)");
    }
    return variants;
}

// GBK symbols that CP950 lacks, with the BIG5 symbol that takes their place
// in Taiwan's typesetting. Symbols not listed here become the placeholder.
const std::map<char32_t, char32_t> kSymbolCounterparts = {
    {0x2015, 0x2014}, // horizontal bar: em dash
    {0x2016, 0x2225}, // double vertical line: parallel to
    {0x2033, 0x3003}, // double prime: ditto mark
    {0x2236, 0xFF1A}, // ratio: full-width colon
    {0x2248, 0x2252}, // almost equal to: approximately equal to or the image of
    {0x2264, 0x2266}, // less-than or equal to: less-than over equal to
    {0x2265, 0x2267}, // greater-than or equal to: greater-than over equal to
    {0x2609, 0x2299}, // sun: circled dot operator
    {0x3007, 0x25CB}, // ideographic number zero: white circle
    {0x3016, 0x3010}, // white lenticular brackets: black lenticular brackets
    {0x3017, 0x3011},
    {0x30FB, 0x2027}, // katakana middle dot: hyphenation point
    {0xFF02, 0x201D}, // full-width quotation mark: right double quotation mark
    {0xFF07, 0x2019}, // full-width apostrophe: right single quotation mark
    {0xFF3B, 0x3014}, // full-width square brackets: tortoise shell brackets
    {0xFF3D, 0x3015},
    {0xFF3E, 0xFE3F}, // full-width circumflex: presentation form of the angle bracket
    {0xFF40, 0x2035}, // full-width grave accent: reversed prime
};

// Counterparts that follow a rule: small Roman numerals become capitals, and
// heavy, dashed and mixed box drawings become the light line of the same shape.
std::optional<char32_t> RuleCounterpart(char32_t c) {
    // The small and capital numerals lie in the same order, 0x10 apart: U+2171 becomes U+2161.
    if (c >= 0x2170 && c <= 0x2179) {
        return c - 0x2170 + 0x2160;
    }
    if (c >= 0x2500 && c <= 0x250B) {
        // These lines come in pairs of light and heavy, alternately horizontal and vertical.
        // U+2507 has offset 7, 7 / 2 = 3 is odd, so it becomes the vertical U+2502.
        return ((c - 0x2500) / 2) % 2 == 0 ? 0x2500 : 0x2502;
    }
    // Each shape's run of weight variants begins with its light form.
    constexpr char32_t kShapes[] = {0x250C, 0x2510, 0x2514, 0x2518, 0x251C,
                                    0x2524, 0x252C, 0x2534, 0x253C, 0x254C};
    // The last entry is only the end of the last run, which is why the loop stops one short.
    // U+2520 lies between 0x251C and 0x2524 and becomes 0x251C; from 0x254C on there is no
    // counterpart.
    for (std::size_t k = 0; k + 1 < std::size(kShapes); ++k) {
        if (c >= kShapes[k] && c < kShapes[k + 1]) {
            return kShapes[k];
        }
    }
    return std::nullopt;
}

// Building one reads the whole Unihan file and opens OpenCC, so MakeGbkToBig5 makes a single
// mapper and uses it for every position.
class Big5Mapper {
public:
    Big5Mapper() : m_cp950("CP950", "UTF-32LE"), m_variants(ReadTraditionalVariants()) {
        m_opencc = opencc_open(kOpenCcConfig);
        // OpenCC, like iconv, reports a failed open as -1 cast to its handle type.
        if (m_opencc == reinterpret_cast<opencc_t>(-1)) {
            Die(std::string("OpenCC cannot open ") + kOpenCcConfig);
        }
    }
    ~Big5Mapper() { opencc_close(m_opencc); }
    Big5Mapper(const Big5Mapper&) = delete;
    Big5Mapper& operator=(const Big5Mapper&) = delete;

    // Takes the first candidate that CP950 can encode: OpenCC's traditional form, the character
    // itself, its Unihan variants, the listed symbol, then the rule. The order matters, since a
    // simplified character may have a BIG5 code of its own and would keep it if tried first. With
    // no candidate left, the placeholder is returned, so each position gets an entry.
    std::uint16_t Map(char32_t c) {
        const std::u32string traditional = Traditional(c);
        // A table entry holds one character, so a longer OpenCC result is ignored. An unchanged
        // character goes straight to the next step.
        if (traditional.size() == 1 && traditional[0] != c) {
            if (const auto code = Encode(traditional[0])) {
                return *code;
            }
        }
        if (const auto code = Encode(c)) {
            return *code;
        }
        if (const auto variants = m_variants.find(c); variants != m_variants.end()) {
            // The variants are tried in Unihan's order, and one that CP950 lacks simply gives way
            // to the next.
            for (char32_t variant : variants->second) {
                if (const auto code = Encode(variant)) {
                    return *code;
                }
            }
        }
        if (const auto counterpart = kSymbolCounterparts.find(c);
            counterpart != kSymbolCounterparts.end()) {
            if (const auto code = Encode(counterpart->second)) {
                return *code;
            }
        }
        if (const auto counterpart = RuleCounterpart(c)) {
            if (const auto code = Encode(*counterpart)) {
                return *code;
            }
        }
        return kBig5Placeholder;
    }

private:
    std::u32string Traditional(char32_t c) {
        const std::string utf8 = ToUtf8(c);
        char* converted = opencc_convert_utf8(m_opencc, utf8.c_str(), utf8.size());
        if (converted == nullptr) {
            Die("OpenCC conversion failed");
        }
        // The result is copied out before the buffer goes back to OpenCC, whose own free function
        // must release it.
        const std::u32string result = FromUtf8(converted);
        opencc_convert_utf8_free(converted);
        return result;
    }

    std::optional<std::uint16_t> Encode(char32_t c) {
        std::string utf32(4, '\0');
        for (std::size_t k = 0; k < 4; ++k) {
            utf32[k] = static_cast<char>((c >> (8 * k)) & 0xFF);
        }
        const std::optional<std::string> big5 = m_cp950.Run(utf32);
        // Single-byte results are refused because an entry in GBK2BIG5.txt is always a pair.
        if (!big5 || big5->size() != 2) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>((static_cast<unsigned char>((*big5)[0]) << 8) |
                                          static_cast<unsigned char>((*big5)[1]));
    }

    Iconv m_cp950;
    std::map<char32_t, std::vector<char32_t>> m_variants;
    opencc_t m_opencc;
};

// The entry of the last position is also what the converters emit, low byte
// first, for an invalid byte pair.
std::uint16_t Swap(std::uint16_t value) {
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the check flushes the buffered text, so a disk error at that point is noticed
    // too. Binary mode keeps the line ends as plain line feeds.
    file.close();
    if (!file) {
        Die("cannot write " + path.string());
    }
}

// The format must take exactly one unsigned value and give fewer than 32 characters; snprintf
// would cut anything longer.
std::string Hex(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The file starts with the number of entries, and each line's place is its grid position. Ordinary
// entries are byte-swapped, so U+4E2D is written as 0x2D4E.
std::string MakeGbkToUni(const GbkSpace& space) {
    std::string text = std::to_string(kPositions) + "\n";
    for (int position = 0; position < kPositions; ++position) {
        std::uint16_t entry = Swap(static_cast<std::uint16_t>(
            space.decoded[static_cast<std::size_t>(position)].value_or(kReplacement)));
        if (position == kPositions - 1) {
            // The last position, FE FE, is given up to the invalid-pair mark. It is left unswapped
            // because it is emitted low byte first: FD FF, which is U+FFFD in little-endian order.
            entry = static_cast<std::uint16_t>(kReplacement);
        }
        text += Hex("0x%04X\n", entry);
    }
    return text;
}

// Here ordinary entries keep the lead byte high, the reverse of MakeGbkToUni.
std::string MakeGbkToBig5(const GbkSpace& space) {
    Big5Mapper mapper;
    std::string text = std::to_string(kPositions) + "\n";
    for (int position = 0; position < kPositions; ++position) {
        const std::optional<char32_t> c = space.decoded[static_cast<std::size_t>(position)];
        std::uint16_t entry = c ? mapper.Map(*c) : kBig5Placeholder;
        if (position == kPositions - 1) {
            // Only the last entry is swapped: 0xA1BC is stored as 0xBCA1, and emitting that low
            // byte first gives the pair A1 BC.
            entry = Swap(kBig5Placeholder);
        }
        text += Hex("0x%04X\n", entry);
    }
    return text;
}

// Has no count line. The character is byte-swapped and the GBK code is not, so U+4E2D appears as
// "2d4e d6d0". The map keeps the lines in order of the unswapped character.
std::string MakeUniToGbk(const GbkSpace& space) {
    std::string text;
    for (const auto& [c, gbk] : space.encoded) {
        text += Hex("%04x ", Swap(static_cast<std::uint16_t>(c))) + Hex("%04x\n", gbk);
    }
    return text;
}

// The six blocks of the UTF-8 list: lead range, trail ranges of each row.
struct Block {
    int firstLead;
    int lastLead;
    int firstTrail;
    int lastTrail;
};
// The blocks hold 6080, 658, 380, 576, 13680 and 672 slots, together 22046. Entries carry no code
// of their own, so their order here fixes which code each line stands for.
constexpr Block kUtf8Blocks[] = {
    {0x81, 0xA0, 0x40, 0xFE}, {0xA1, 0xA7, 0xA1, 0xFE}, {0xA8, 0xA9, 0x40, 0xFE},
    {0xAA, 0xAF, 0x40, 0xA0}, {0xB0, 0xF7, 0x40, 0xFE}, {0xF8, 0xFE, 0x40, 0xA0},
};

std::string MakeGbkToUtf8(const GbkSpace& space) {
    std::string text;
    int slots = 0;
    for (const Block& block : kUtf8Blocks) {
        for (int lead = block.firstLead; lead <= block.lastLead; ++lead) {
            for (int trail = block.firstTrail; trail <= block.lastTrail; ++trail) {
                // 0x7F is not a GBK trail byte and gets no slot, unlike in the grid, where it has
                // a position.
                if (trail == 0x7F) {
                    continue;
                }
                const int position = (lead - kFirstLead) * kRowLength + (trail - kFirstTrail);
                const std::optional<char32_t> c = space.decoded[static_cast<std::size_t>(position)];
                // Unmapped codes keep 0; the converter gives them U+FFFD.
                unsigned packed = 0;
                if (c) {
                    const std::string utf8 = ToUtf8(*c);
                    for (char b : utf8) {
                        // Packs the UTF-8 bytes with the first one highest.
                        packed = (packed << 8) | static_cast<unsigned char>(b);
                    }
                    // Shorter sequences are moved up so that the first byte is always in the top
                    // of the 24 bits: C3 A9 becomes 0xC3A900. This holds for up to three bytes,
                    // which covers the BMP.
                    packed <<= 8 * (3 - utf8.size());
                }
                text += Hex("0x%06X\n", packed);
                ++slots;
            }
        }
    }
    // Guards the block table: one row or trail too many or too few would shift all later entries
    // without any other sign.
    if (slots != kUtf8Slots) {
        Die("the UTF-8 list has " + std::to_string(slots) + " slots");
    }
    return text;
}

// Code maps (GBK.txt, BIG5.txt, GB18030.txt): every code iconv decodes or
// encodes, with its character and the directions it holds in.

struct Mapping {
    std::uint32_t code;   // the bytes as a number, first byte highest
    int length;           // 1, 2 or 4 bytes
    char32_t unicode;
    char direction;       // '=' both ways, '>' decoding only, '<' encoding only
    std::uint32_t run = 1; // consecutive four-byte codes and characters
};

// Writes the lowest byte first, so U+4E2D gives 2D 4E 00 00, the form the "UTF-32LE" converters
// expect.
std::string Utf32Le(char32_t c) {
    std::string utf32(4, '\0');
    for (std::size_t k = 0; k < 4; ++k) {
        utf32[k] = static_cast<char>((c >> (8 * k)) & 0xFF);
    }
    return utf32;
}

// The inverse of packing bytes into a number. The length has to be passed along because the number
// alone does not tell how many bytes it stands for.
std::string BytesOf(std::uint32_t code, int length) {
    std::string bytes;
    for (int k = length - 1; k >= 0; --k) {
        bytes += static_cast<char>((code >> (8 * k)) & 0xFF);
    }
    return bytes;
}

// A four-byte GB18030 code's place in the order of all four-byte codes.
std::uint32_t FourByteIndex(std::uint32_t code) {
    const std::uint32_t b1 = code >> 24, b2 = (code >> 16) & 0xFF, b3 = (code >> 8) & 0xFF,
                        b4 = code & 0xFF;
    // Counts like a number with digits of base 126, 10, 126 and 10: 81 30 81 30 is 0, 81 30 82 30
    // is 10, 81 31 81 30 is 1260 and 82 30 81 30 is 12600. Each byte must lie in its own range, or
    // the unsigned subtraction wraps.
    return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

// Undoes FourByteIndex, taking the digits from the lowest up: 12600 leaves 30, 81 and 30 for the
// last three bytes and 0x81 + 1 = 82 for the first. Indexes below 126 * 12600 keep the first byte
// at FE or less.
std::uint32_t FourByteCode(std::uint32_t index) {
    const std::uint32_t b4 = 0x30 + index % 10;
    index /= 10;
    const std::uint32_t b3 = 0x81 + index % 126;
    index /= 126;
    const std::uint32_t b2 = 0x30 + index % 10;
    const std::uint32_t b1 = 0x81 + index / 10;
    return (b1 << 24) | (b2 << 16) | (b3 << 8) | b4;
}

struct CodeSpace {
    const char* iconvName;
    const char* fileName;
    bool fourByte; // GB18030
    // Trail bytes a pair may have in this encoding; a mapped pair outside them
    // would break the converters' assumptions, so the generator stops.
    bool (*trail)(unsigned);
};

// Leaves out 0x7F and 0xFF. GB18030 uses the same test, as its pairs have GBK's trail range.
bool GbkTrail(unsigned t) {
    return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE);
}
// Has a gap from 0x7F to 0xA0 between the two trail ranges.
bool Big5Trail(unsigned t) {
    return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
}

constexpr CodeSpace kGbkSpace = {"GBK", "GBK.txt", false, GbkTrail};
constexpr CodeSpace kBig5Space = {"CP950", "BIG5.txt", false, Big5Trail};
constexpr CodeSpace kGb18030Space = {"GB18030", "GB18030.txt", true, GbkTrail};

// Putting the length first keeps codes of different lengths apart even when their numbers are
// equal, and lets both maps compare keys directly.
struct ProbedSpace {
    std::map<std::pair<int, std::uint32_t>, char32_t> decoded; // (length, code)
    std::map<char32_t, std::pair<int, std::uint32_t>> encoded;
};

// Puts each candidate code and each character to iconv, without assuming that one direction
// follows from the other. ASCII is not probed, so the code maps do not contain it.
ProbedSpace Probe(const CodeSpace& space) {
    ProbedSpace probed;
    Iconv decoder("UTF-32LE", space.iconvName);
    auto decode = [&](std::uint32_t code, int length) {
        if (const auto c = SingleCodePoint(decoder.Run(BytesOf(code, length)))) {
            probed.decoded[{length, code}] = *c;
        }
    };
    for (std::uint32_t b = 0x80; b <= 0xFF; ++b) {
        decode(b, 1);
    }
    for (std::uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
        // Goes on to 0xFF and includes 0x7F, beyond what the trail tests accept, so that the check
        // at the end can notice a pair outside them.
        for (std::uint32_t trail = 0x40; trail <= 0xFF; ++trail) {
            decode((lead << 8) | trail, 2);
        }
    }
    if (space.fourByte) {
        // Covers all 1587600 four-byte codes, with first bytes 81 to FE.
        for (std::uint32_t index = 0; index < 126 * 12600; ++index) {
            const std::uint32_t code = FourByteCode(index);
            const std::optional<char32_t> c = SingleCodePoint(decoder.Run(BytesOf(code, 4)));
            if (c) {
                probed.decoded[{4, code}] = *c;
            }
        }
    }
    Iconv encoder(space.iconvName, "UTF-32LE");
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const std::optional<std::string> bytes = encoder.Run(Utf32Le(c));
        // Only one, two and four bytes are lengths that a Mapping can carry and MakeCodeMap can
        // write.
        if (!bytes || bytes->empty() || bytes->size() == 3 || bytes->size() > 4) {
            continue;
        }
        std::uint32_t code = 0;
        for (char b : *bytes) {
            code = (code << 8) | static_cast<unsigned char>(b);
        }
        probed.encoded[c] = {static_cast<int>(bytes->size()), code};
    }
    // Runs after the probing so that a code space breaking the converters' rules stops the program
    // before its map is written.
    for (const auto& [key, c] : probed.decoded) {
        if (key.first == 2 && !space.trail(key.second & 0xFF)) {
            Die(std::string(space.iconvName) + " decodes a pair outside its trail bytes");
        }
        if (key.first == 1 && c < 0x80) {
            Die(std::string(space.iconvName) + " decodes a high byte as ASCII");
        }
    }
    return probed;
}

// A code is '=' when its character encodes back to that same code. If two codes decode to one
// character, the one the encoder chooses gets '=' and the other '>'.
std::vector<Mapping> MakeMappings(const ProbedSpace& probed) {
    std::vector<Mapping> mappings;
    for (const auto& [key, c] : probed.decoded) {
        const auto back = probed.encoded.find(c);
        const bool roundTrip = back != probed.encoded.end() && back->second == key;
        mappings.push_back({key.second, key.first, c, roundTrip ? '=' : '>'});
    }
    for (const auto& [c, key] : probed.encoded) {
        const auto there = probed.decoded.find(key);
        // Adds what the first loop cannot see: characters whose code decodes to something else or
        // to nothing. One code can therefore have both a '>' and a '<' line.
        if (there == probed.decoded.end() || there->second != c) {
            mappings.push_back({key.second, key.first, c, '<'});
        }
    }
    std::sort(mappings.begin(), mappings.end(), [](const Mapping& a, const Mapping& b) {
        // In ASCII '<' comes before '=' and '=' before '>', so a code's encoding-only line
        // precedes its decoding line. The merging below needs this order, as it compares each
        // mapping only with the one before.
        return std::tie(a.length, a.code, a.direction) < std::tie(b.length, b.code, b.direction);
    });
    // Four-byte codes that follow each other with their characters become runs.
    std::vector<Mapping> merged;
    for (const Mapping& m : mappings) {
        if (!merged.empty()) {
            Mapping& last = merged.back();
            // A run of 3 starting at index 100 with U+0400 grows only by index 103 with U+0403.
            // One-sided mappings and shorter codes stay on lines of their own.
            if (m.length == 4 && last.length == 4 && m.direction == '=' &&
                last.direction == '=' &&
                FourByteIndex(m.code) == FourByteIndex(last.code) + last.run &&
                m.unicode == last.unicode + last.run) {
                ++last.run;
                continue;
            }
        }
        merged.push_back(m);
    }
    return merged;
}

std::string MakeCodeMap(const std::vector<Mapping>& mappings) {
    // This is the number of lines that follow, so a merged run counts once.
    std::string text = std::to_string(mappings.size()) + "\n";
    for (const Mapping& m : mappings) {
        // The zero-padded width tells a reader the code's length: two, four or eight digits for
        // one, two or four bytes.
        text += Hex(m.length == 1 ? "%02X" : m.length == 2 ? "%04X" : "%08X", m.code);
        text += Hex(" %04X", static_cast<unsigned>(m.unicode));
        // Runs are made of '=' mappings only, so a line never needs both a run length and a
        // direction.
        if (m.run > 1) {
            text += " *" + std::to_string(m.run);
        } else if (m.direction != '=') {
            text += std::string(" ") + m.direction;
        }
        text += "\n";
    }
    return text;
}

// ICU's reading of one code and writing of one character, code points whole.
class IcuCodec {
public:
    explicit IcuCodec(const char* name) : m_icu(name) {}

    std::optional<char32_t> Decode(const std::string& bytes) {
        UConverter* cnv = m_icu.Get();
        ucnv_reset(cnv);
        UErrorCode status = U_ZERO_ERROR;
        UChar units[8];
        const int32_t n = ucnv_toUChars(cnv, units, 8, bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
        // Two units are let through because one character beyond the BMP takes a surrogate pair.
        if (U_FAILURE(status) || n < 1 || n > 2) {
            return std::nullopt;
        }
        if (n == 1) {
            return units[0];
        }
        // Two separate BMP characters also give two units; they are not one code point and so
        // count as unmapped.
        if (units[0] < 0xD800 || units[0] > 0xDBFF || units[1] < 0xDC00 || units[1] > 0xDFFF) {
            return std::nullopt;
        }
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t{units[0]} - 0xD800) << 10) + (units[1] - 0xDC00);
    }

    std::optional<std::string> Encode(char32_t c) {
        UConverter* cnv = m_icu.Get();
        ucnv_reset(cnv);
        UErrorCode status = U_ZERO_ERROR;
        UChar units[2];
        int32_t count = 1;
        // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and whose
        // low ten bits give DE00.
        if (c >= 0x10000) {
            units[0] = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
            units[1] = static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<UChar>(c);
        }
        char out[16];
        const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, units, count, &status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return std::string(out, static_cast<std::size_t>(n));
    }

private:
    Icu m_icu;
};

std::string HexBytes(const std::string& bytes) {
    std::string text;
    for (char b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += Hex("%02X", static_cast<unsigned char>(b));
    }
    return text;
}

// Where a peer reads or writes a code map's encoding otherwise, as Markdown
// lists. Runs of consecutive codes that differ in the same way (typically
// private-use characters against nothing) are given as ranges.
void PrintCodeMapDifferences(const CodeSpace& space, const ProbedSpace& probed,
                             const char* peerName, bool peerIsIcu) {
    std::printf("\n### %s (iconv %s) and %s %s\n\nDecoding (code: iconv, %s):\n\n",
                space.fileName, space.iconvName, peerIsIcu ? "ICU" : "iconv", peerName,
                peerIsIcu ? "ICU" : peerName);
    // The converters are optional so that only the kind of peer asked for is opened; opening the
    // peer's name in the other library could end the program.
    std::optional<IcuCodec> icu;
    std::optional<Iconv> peerDecoder;
    std::optional<Iconv> peerEncoder;
    if (peerIsIcu) {
        icu.emplace(peerName);
    } else {
        peerDecoder.emplace("UTF-32LE", peerName);
        peerEncoder.emplace(peerName, "UTF-32LE");
    }
    auto peerDecode = [&](const std::string& bytes) {
        return peerIsIcu ? icu->Decode(bytes) : SingleCodePoint(peerDecoder->Run(bytes));
    };
    auto peerEncode = [&](char32_t c) -> std::optional<std::string> {
        return peerIsIcu ? icu->Encode(c) : peerEncoder->Run(Utf32Le(c));
    };
    // Names the kind of difference that may be grouped into ranges. An empty result means the code
    // gets a line of its own. Two equal private-use characters never get here, because equal
    // readings are skipped first.
    auto kind = [](std::optional<char32_t> ours, std::optional<char32_t> theirs) {
        if (!ours && IsPrivateUse(theirs)) {
            return std::string("unmapped, private use");
        }
        if (IsPrivateUse(ours) && !theirs) {
            return std::string("private use, unmapped");
        }
        if (IsPrivateUse(ours) && IsPrivateUse(theirs)) {
            return std::string("private use, another private use");
        }
        return std::string();
    };
    // Runs are judged by place in this list, not by code value. 81 7E and 81 80 are neighbours
    // here because 0x7F is left out, so one range can pass over such gaps and from row to row.
    std::vector<std::pair<int, std::uint32_t>> codes;
    for (std::uint32_t b = 0x80; b <= 0xFF; ++b) {
        codes.push_back({1, b});
    }
    for (std::uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
        for (std::uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
            if (space.trail(trail)) {
                codes.push_back({2, (lead << 8) | trail});
            }
        }
    }
    if (space.fourByte) {
        // Takes the four-byte codes with first bytes 81 to 84, 50400 of them.
        for (std::uint32_t index = 0; index < 4 * 12600; ++index) {
            codes.push_back({4, FourByteCode(index)});
        }
    }
    std::string runKind;
    std::string runFirst;
    std::string runLast;
    int runCount = 0;
    int lines = 0;
    // Counts the line only when a run was open, so that "none" is printed exactly when the list is
    // empty.
    auto closeRun = [&] {
        if (runCount > 0) {
            std::printf("- %s%s: %s (%d codes)\n", runFirst.c_str(),
                        runCount > 1 ? (" to " + runLast).c_str() : "", runKind.c_str(),
                        runCount);
            ++lines;
        }
        runCount = 0;
    };
    std::size_t lastInRun = 0;
    for (std::size_t at = 0; at < codes.size(); ++at) {
        const auto& key = codes[at];
        const auto found = probed.decoded.find(key);
        const std::optional<char32_t> ours =
            found == probed.decoded.end() ? std::nullopt : std::optional<char32_t>(found->second);
        const std::string bytes = BytesOf(key.second, key.first);
        const std::optional<char32_t> theirs = peerDecode(bytes);
        if (ours == theirs) {
            continue;
        }
        const std::string k = kind(ours, theirs);
        if (!k.empty()) {
            // The index must follow directly as well as the kind being the same, so a code on
            // which both sides agree splits the range.
            if (runCount > 0 && k == runKind && at == lastInRun + 1) {
                runLast = HexBytes(bytes);
                ++runCount;
                lastInRun = at;
                continue;
            }
            closeRun();
            runKind = k;
            runFirst = runLast = HexBytes(bytes);
            runCount = 1;
            lastInRun = at;
            continue;
        }
        // Closes any range first so that its line comes before this later code.
        closeRun();
        std::printf("- %s: %s, %s\n", HexBytes(bytes).c_str(), CodeName(ours).c_str(),
                    CodeName(theirs).c_str());
        ++lines;
    }
    closeRun();
    if (lines == 0) {
        std::printf("- none\n");
    }
    std::printf("\nEncoding (character: iconv, %s), private-use characters left out:\n\n",
                peerIsIcu ? "ICU" : peerName);
    lines = 0;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        // The last condition leaves out planes 15 and 16, which IsPrivateUse does not cover.
        if ((c >= 0xD800 && c <= 0xDFFF) || IsPrivateUse(c) || c >= 0xF0000) {
            continue;
        }
        const auto found = probed.encoded.find(c);
        const std::string ours = found == probed.encoded.end()
                                     ? "none"
                                     : HexBytes(BytesOf(found->second.second, found->second.first));
        const std::optional<std::string> theirBytes = peerEncode(c);
        // A converter may succeed without writing a byte; that counts as "none", the same as a
        // failure.
        const std::string theirs = theirBytes && !theirBytes->empty() ? HexBytes(*theirBytes) : "none";
        // Comparing the hex texts also catches codes of different lengths, and single-byte codes
        // take part here, unlike in PrintDifferences.
        if (ours != theirs) {
            std::printf("- %s: %s, %s\n", CodeName(c).c_str(), ours.c_str(), theirs.c_str());
            ++lines;
        }
    }
    if (lines == 0) {
        std::printf("- none\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnisk_gentables OUTPUT_FOLDER | --differences\n");
        return 1;
    }
    // Needed in both modes: the difference list compares it with ICU, and four of the tables are
    // built from it.
    const GbkSpace space = ReadIconvGbk();
    if (std::strcmp(argv[1], "--differences") == 0) {
        PrintDifferences(space);
        PrintCodeMapDifferences(kGbkSpace, Probe(kGbkSpace), "GBK", true);
        // Kept in a variable because two peers are compared with it, and probing runs through the
        // whole code space and Unicode.
        const ProbedSpace big5 = Probe(kBig5Space);
        PrintCodeMapDifferences(kBig5Space, big5, "windows-950", true);
        PrintCodeMapDifferences(kBig5Space, big5, "BIG5", false);
        PrintCodeMapDifferences(kGb18030Space, Probe(kGb18030Space), "GB18030", true);
        return 0;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error is not examined here: if the folder could not be made, the first WriteFile fails
    // and ends the program with a message.
    std::filesystem::create_directories(folder, error);
    WriteFile(folder / "GBK2UNI.txt", MakeGbkToUni(space));
    WriteFile(folder / "UNI2GBK.txt", MakeUniToGbk(space));
    WriteFile(folder / "gbk2utf8.txt", MakeGbkToUtf8(space));
    WriteFile(folder / "GBK2BIG5.txt", MakeGbkToBig5(space));
    // These maps come from their own probes rather than from the GBK grid, so they also hold
    // single-byte codes and the direction of each mapping.
    for (const CodeSpace* codeSpace : {&kGbkSpace, &kBig5Space, &kGb18030Space}) {
        WriteFile(folder / codeSpace->fileName, MakeCodeMap(MakeMappings(Probe(*codeSpace))));
    }
    return 0;
}
