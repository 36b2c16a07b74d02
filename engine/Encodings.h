// The encodings a text can be converted between, by name, and the plan that
// carries a text from any one of them to any other.
//
// Names are matched ignoring ASCII case and the characters "-", "_", "." and
// blank, so "utf8", "UTF-8" and "Utf_8" are one name, as are "GB18030" and
// "gb-18030". Every alias a user may give is listed with its encoding.
#pragma once

#include "engine/Stream.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

struct EncodingInfo {
    const char* name;                     // canonical, as iconv spells it: "GBK"
    std::span<const char* const> aliases; // other names it answers to
    const char* description;              // one line for a list
    std::int32_t codec;                   // Codec (converters/Transcoders.h)
    std::int32_t readerType;              // ConverterType of its reader
    std::int32_t writerType;              // and of its writer
};

// Every encoding, in the order a list shows them.
std::span<const EncodingInfo> AllEncodings();

// By canonical name or alias; null when no encoding has that name.
const EncodingInfo* FindEncoding(std::string_view name);

// The name standing for "decide from the text" (detect/Detection.h): the
// planner does not accept it; a front end detects first.
inline constexpr std::string_view kAutoEncodingName = "auto";

// The stages that carry a text from one encoding to another: one converter
// when a direct one exists (or either side is UTF-32LE), else the source's
// reader and the target's writer through UTF-32LE. Converters are created and
// loaded on first use. Empty when a name is unknown or a table cannot be
// loaded; *error then says which and why.
// Without an engine, the process-wide one's (CMorvane).
std::vector<StreamStage> PlanConversion(CEngine& engine, std::string_view from, std::string_view to,
                                        std::string* error);
std::vector<StreamStage> PlanConversion(CEngine& engine, const EncodingInfo& from,
                                        const EncodingInfo& to, std::string* error);
std::vector<StreamStage> PlanConversion(std::string_view from, std::string_view to,
                                        std::string* error);
std::vector<StreamStage> PlanConversion(const EncodingInfo& from, const EncodingInfo& to,
                                        std::string* error);

// The canonical name of the encoding an EncodingCode of the operations stands
// for ("UTF-16BE" or "UTF-16LE" for UNICODE, by bigEndian), or null for the
// text forms (pinyin, components).
const char* EncodingNameOf(EncodingCode code, std::int32_t bigEndian);

} // namespace morvane
