/*
 * Holds the table of known encodings and looks rows up in it, either by a user's spelling or by an
 * operation's numeric code. Each row ties a name and its aliases to a codec number, from which its
 * reader and writer types are computed. Name lookups compare folded spellings, while code lookups
 * also use the byte order for Unicode. The table is constant, so the pointers and spans handed out
 * stay valid for the whole run.
 */
#include "engine/Encodings.h"

#include "converters/Transcoders.h"
#include "engine/ConverterFactory.h"

#include <iterator>
#include <string>

namespace morvane {

namespace {

// Spellings that differ only in case or in "-", "_", "." and blanks need no
// entry: they match anyway.
constexpr const char* kGbkAliases[] = {"GB",     "CP936",      "MS936",    "WINDOWS-936", "GB2312",
                                       "EUC-CN", "GB_2312-80", "CSGB2312", "CHINESE"};
constexpr const char* kGb18030Aliases[] = {"CP54936", "WINDOWS-54936"};
// Every BIG5 name reads and writes code page 950, the BIG5 that text in use is
// written in (glibc's BIG5 agrees with its CP950 on every code).
constexpr const char* kBig5Aliases[] = {"CP950",    "MS950",   "WINDOWS-950",
                                        "BIG-FIVE", "CN-BIG5", "CSBIG5"};
// A name must match in full after folding, not by prefix, so the short forms of HZ-GB-2312 need
// entries of their own.
constexpr const char* kHzAliases[] = {"HZ", "HZ-GB"};
constexpr const char* kUtf8Aliases[] = {"CP65001"};
// The name "UNICODE" leads to the row that goes by the byte-order mark, whereas the code kUnicode
// leads to UTF-16LE or UTF-16BE.
constexpr const char* kUtf16Aliases[] = {"UNICODE"};
// UCS-2 names are read as UTF-16, so surrogate pairs pass; glibc writes them
// little-endian without a mark, as UTF-16LE is written.
constexpr const char* kUtf16LeAliases[] = {"UCS-2", "UCS-2LE", "UNICODELITTLE"};
constexpr const char* kUtf16BeAliases[] = {"UCS-2BE", "UNICODEBIG"};
constexpr const char* kUtf7Aliases[] = {"UNICODE-1-1-UTF-7", "CSUNICODE11UTF7"};
constexpr const char* kUtf32LeAliases[] = {"UCS-4LE"};
// Plain "UCS-4" is big-endian here, unlike plain "UCS-2", which belongs to UTF-16LE.
constexpr const char* kUtf32BeAliases[] = {"UCS-4", "UCS-4BE"};

// Taking the array by reference lets the compiler deduce its length, so an alias can be added
// without updating a count or a terminator. The span only points at the array, which must
// therefore have static storage.
template <std::size_t N>
constexpr std::span<const char* const> Aliases(const char* const (&names)[N]) {
    return {names, N};
}

constexpr std::int32_t Reader(Codec codec) {
    return ConverterType::kFirstReader + static_cast<std::int32_t>(codec);
}
constexpr std::int32_t Writer(Codec codec) {
    return ConverterType::kFirstWriter + static_cast<std::int32_t>(codec);
}

// Names the codec once per row and derives its number, reader type and writer type from it, so the
// three cannot disagree. Codec 3, for example, gives reader 13 and writer 25.
#define VARNISK_ENCODING(name, aliases, description, codec, code, bigEndian, page, charset)        \
    {                                                                                              \
        name, aliases, description, static_cast<std::int32_t>(codec), Reader(codec),               \
            Writer(codec), code, bigEndian, page, charset                                          \
    }

// Marks rows that no operation code selects. UTF-16 carries it so that a search for kUnicode
// passes over that row and ends at one with a fixed byte order.
constexpr EncodingCode kNone = -1;

const EncodingInfo kEncodings[] = {
    VARNISK_ENCODING("GBK", Aliases(kGbkAliases),
                     "Simplified Chinese, code page 936 (GB2312 text is read as GBK)", Codec::kGbk,
                     Encoding::kGbk, 0, Encoding::kGbk, "gbk"),
    VARNISK_ENCODING("GB18030", Aliases(kGb18030Aliases),
                     "Chinese national standard, all of Unicode", Codec::kGb18030,
                     Encoding::kGb18030, 0, Encoding::kGb18030, "gb18030"),
    VARNISK_ENCODING("BIG5", Aliases(kBig5Aliases), "Traditional Chinese, code page 950",
                     Codec::kBig5, Encoding::kBig5, 0, Encoding::kBig5, "big5"),
    VARNISK_ENCODING("HZ-GB-2312", Aliases(kHzAliases), "GB2312 in 7-bit mail text (RFC 1843)",
                     Codec::kHz, Encoding::kHz, 0, Encoding::kHz, "hz"),
    VARNISK_ENCODING("UTF-8", Aliases(kUtf8Aliases), "Unicode, 8-bit", Codec::kUtf8,
                     Encoding::kUtf8, 0, Encoding::kUtf8, "utf-8"),
    VARNISK_ENCODING("UTF-16", Aliases(kUtf16Aliases),
                     "Unicode, 16-bit: read by its byte-order mark (little-endian without "
                     "one), written little-endian with one",
                     Codec::kUtf16, kNone, 0, Encoding::kUnicode, "unicode"),
    VARNISK_ENCODING("UTF-16LE", Aliases(kUtf16LeAliases), "Unicode, 16-bit little-endian",
                     Codec::kUtf16Le, Encoding::kUnicode, 0, Encoding::kUnicode, "unicode"),
    VARNISK_ENCODING("UTF-16BE", Aliases(kUtf16BeAliases), "Unicode, 16-bit big-endian",
                     Codec::kUtf16Be, Encoding::kUnicode, 1, kNone, nullptr),
    VARNISK_ENCODING("UTF-7", Aliases(kUtf7Aliases), "Unicode, 7-bit mail text (RFC 2152)",
                     Codec::kUtf7, Encoding::kUtf7, 0, Encoding::kUtf7, "utf-7"),
    VARNISK_ENCODING("UTF-32", {}, "Unicode, 32-bit, byte order as UTF-16", Codec::kUtf32, kNone, 0,
                     kNone, nullptr),
    VARNISK_ENCODING("UTF-32LE", Aliases(kUtf32LeAliases), "Unicode, 32-bit little-endian",
                     Codec::kUtf32Le, kNone, 0, kNone, nullptr),
    VARNISK_ENCODING("UTF-32BE", Aliases(kUtf32BeAliases), "Unicode, 32-bit big-endian",
                     Codec::kUtf32Be, kNone, 0, kNone, nullptr),
};

#undef VARNISK_ENCODING

// Catches a codec added without a row, or the reverse. It compares counts only, not whether each
// codec appears once.
static_assert(std::size(kEncodings) == kCodecCount);

// Lower-case letters and digits of a name, without the punctuation that
// spellings differ in.
std::string Folded(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ' ') {
            continue;
        }
        // Only ASCII capitals change: 'A' (65) becomes 'a' (97). Other bytes pass through as they
        // are, whatever the locale.
        folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return folded;
}

} // namespace

std::span<const EncodingInfo> AllEncodings() {
    return kEncodings;
}

// Rows are tried in table order, the canonical name before the aliases, and the first match wins.
// "euc cn" folds to "euccn", as the alias "EUC-CN" does, and so finds GBK.
const EncodingInfo* FindEncoding(std::string_view name) {
    const std::string wanted = Folded(name);
    // A name made only of ignored characters, such as "--", also folds to nothing and ends here.
    if (wanted.empty()) {
        return nullptr;
    }
    for (const EncodingInfo& encoding : kEncodings) {
        if (Folded(encoding.name) == wanted) {
            return &encoding;
        }
        for (const char* alias : encoding.aliases) {
            if (Folded(alias) == wanted) {
                return &encoding;
            }
        }
    }
    return nullptr;
}

const EncodingInfo* FindEncoding(EncodingCode code, std::int32_t bigEndian) {
    // No row carries kGb; GB2312 text is served by the GBK row.
    if (code == Encoding::kGb) {
        code = Encoding::kGbk;
    }
    for (const EncodingInfo& encoding : kEncodings) {
        // The byte order counts only for kUnicode, where two rows share the code. Any nonzero
        // bigEndian is taken as 1, so 5 selects UTF-16BE too.
        if (encoding.code == code &&
            (code != Encoding::kUnicode || encoding.bigEndian == (bigEndian != 0 ? 1 : 0))) {
            return &encoding;
        }
    }
    return nullptr;
}

} // namespace morvane
