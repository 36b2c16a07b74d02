#include "engine/Encodings.h"

#include "converters/Transcoders.h"
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"

#include <iterator>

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
constexpr const char* kHzAliases[] = {"HZ", "HZ-GB"};
constexpr const char* kUtf8Aliases[] = {"CP65001"};
constexpr const char* kUtf16Aliases[] = {"UNICODE"};
// UCS-2 names are read as UTF-16, so surrogate pairs pass; glibc writes them
// little-endian without a mark, as UTF-16LE is written.
constexpr const char* kUtf16LeAliases[] = {"UCS-2", "UCS-2LE", "UNICODELITTLE"};
constexpr const char* kUtf16BeAliases[] = {"UCS-2BE", "UNICODEBIG"};
constexpr const char* kUtf7Aliases[] = {"UNICODE-1-1-UTF-7", "CSUNICODE11UTF7"};
constexpr const char* kUtf32LeAliases[] = {"UCS-4LE"};
constexpr const char* kUtf32BeAliases[] = {"UCS-4", "UCS-4BE"};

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

#define VARNISK_ENCODING(name, aliases, description, codec)                                        \
    { name, aliases, description, static_cast<std::int32_t>(codec), Reader(codec), Writer(codec) }

const EncodingInfo kEncodings[] = {
    VARNISK_ENCODING("GBK", Aliases(kGbkAliases),
                     "Simplified Chinese, code page 936 (GB2312 text is read as GBK)", Codec::kGbk),
    VARNISK_ENCODING("GB18030", Aliases(kGb18030Aliases),
                     "Chinese national standard, all of Unicode", Codec::kGb18030),
    VARNISK_ENCODING("BIG5", Aliases(kBig5Aliases), "Traditional Chinese, code page 950",
                     Codec::kBig5),
    VARNISK_ENCODING("HZ-GB-2312", Aliases(kHzAliases), "GB2312 in 7-bit mail text (RFC 1843)",
                     Codec::kHz),
    VARNISK_ENCODING("UTF-8", Aliases(kUtf8Aliases), "Unicode, 8-bit", Codec::kUtf8),
    VARNISK_ENCODING("UTF-16", Aliases(kUtf16Aliases),
                     "Unicode, 16-bit: read by its byte-order mark (little-endian without "
                     "one), written little-endian with one",
                     Codec::kUtf16),
    VARNISK_ENCODING("UTF-16LE", Aliases(kUtf16LeAliases), "Unicode, 16-bit little-endian",
                     Codec::kUtf16Le),
    VARNISK_ENCODING("UTF-16BE", Aliases(kUtf16BeAliases), "Unicode, 16-bit big-endian",
                     Codec::kUtf16Be),
    VARNISK_ENCODING("UTF-7", Aliases(kUtf7Aliases), "Unicode, 7-bit mail text (RFC 2152)",
                     Codec::kUtf7),
    VARNISK_ENCODING("UTF-32", {}, "Unicode, 32-bit, byte order as UTF-16", Codec::kUtf32),
    VARNISK_ENCODING("UTF-32LE", Aliases(kUtf32LeAliases), "Unicode, 32-bit little-endian",
                     Codec::kUtf32Le),
    VARNISK_ENCODING("UTF-32BE", Aliases(kUtf32BeAliases), "Unicode, 32-bit big-endian",
                     Codec::kUtf32Be),
};

#undef VARNISK_ENCODING

static_assert(std::size(kEncodings) == kCodecCount);

// Lower-case letters and digits of a name, without the punctuation that
// spellings differ in.
std::string Folded(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ' ') {
            continue;
        }
        folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return folded;
}

} // namespace

std::span<const EncodingInfo> AllEncodings() {
    return kEncodings;
}

const EncodingInfo* FindEncoding(std::string_view name) {
    const std::string wanted = Folded(name);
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

namespace {

CEngine* DefaultEngine(std::string* error) {
    CEngine* engine = CMorvane::DefaultEngine();
    if (engine == nullptr && error != nullptr) {
        *error = "out of memory";
    }
    return engine;
}

} // namespace

std::vector<StreamStage> PlanConversion(std::string_view from, std::string_view to,
                                        std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanConversion(*engine, from, to, error)
                             : std::vector<StreamStage>{};
}

std::vector<StreamStage> PlanConversion(const EncodingInfo& from, const EncodingInfo& to,
                                        std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanConversion(*engine, from, to, error)
                             : std::vector<StreamStage>{};
}

std::vector<StreamStage> PlanConversion(CEngine& engine, std::string_view from, std::string_view to,
                                        std::string* error) {
    const EncodingInfo* source = FindEncoding(from);
    const EncodingInfo* target = FindEncoding(to);
    for (const auto& [info, name] : {std::pair{source, from}, std::pair{target, to}}) {
        if (info == nullptr) {
            if (error != nullptr) {
                *error = Folded(name) == kAutoEncodingName
                             ? "\"auto\" must be resolved by detection before planning"
                             : "unknown encoding \"" + std::string(name) + "\"";
            }
            return {};
        }
    }
    return PlanConversion(engine, *source, *target, error);
}

std::vector<StreamStage> PlanConversion(CEngine& engine, const EncodingInfo& from,
                                        const EncodingInfo& to, std::string* error) {
    const auto source = static_cast<Codec>(from.codec);
    const auto target = static_cast<Codec>(to.codec);
    std::vector<const CConverter*> converters;
    std::string reason;
    if (source == Codec::kUtf32Le) {
        converters.push_back(engine.AcquireConverter(to.writerType, &reason));
    } else if (target == Codec::kUtf32Le) {
        converters.push_back(engine.AcquireConverter(from.readerType, &reason));
    } else if (source != target && HasDirectPath(source) && HasDirectPath(target)) {
        converters.push_back(engine.AcquireDirectConverter(from.codec, to.codec, &reason));
    } else {
        converters.push_back(engine.AcquireConverter(from.readerType, &reason));
        if (converters.back() != nullptr) {
            converters.push_back(engine.AcquireConverter(to.writerType, &reason));
        }
    }
    std::vector<StreamStage> stages;
    for (const CConverter* converter : converters) {
        if (converter == nullptr) {
            if (error != nullptr) {
                *error = reason;
            }
            return {};
        }
        StreamStage stage;
        stage.converter = converter;
        stages.push_back(stage);
    }
    return stages;
}

const char* EncodingNameOf(EncodingCode code, std::int32_t bigEndian) {
    switch (code) {
    case Encoding::kGb:
    case Encoding::kGbk:
        return "GBK";
    case Encoding::kBig5:
        return "BIG5";
    case Encoding::kHz:
        return "HZ-GB-2312";
    case Encoding::kUnicode:
        return bigEndian != 0 ? "UTF-16BE" : "UTF-16LE";
    case Encoding::kUtf8:
        return "UTF-8";
    case Encoding::kUtf7:
        return "UTF-7";
    case Encoding::kGb18030:
        return "GB18030";
    default:
        return nullptr;
    }
}

} // namespace morvane
