// The registry of encodings: one row for each encoding a text can be
// converted between, with every name it answers to, its reader and writer,
// how a page shows a result in it, and the code the operations know it by.
// Everything that lists, looks up or shows an encoding reads it: adding an
// encoding is one row and a reader and writer pair (converters/Transcoders.h).
//
// Names are matched ignoring ASCII case and the characters "-", "_", "." and
// blank, so "utf8", "UTF-8" and "Utf_8" are one name, as are "GB18030" and
// "gb-18030". Every alias a user may give is listed with its encoding.
#pragma once

#include "converters/Converter.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

struct EncodingInfo {
    const char* name;                     // canonical, as iconv spells it: "GBK"
    std::span<const char* const> aliases; // other names it answers to
    const char* description;              // one line for a list
    std::int32_t codec;                   // Codec (converters/Transcoders.h)
    std::int32_t readerType;              // ConverterType of its reader
    std::int32_t writerType;              // and of its writer
    // The code the operations name it by, with the byte order of UNICODE
    // (ConvertState::bigEndian); -1 for the encodings no operation names.
    EncodingCode code;
    std::int32_t bigEndian;
    // How a page shows a result in it (the page reads UNICODE as
    // little-endian units), and the charset its head names; -1 and null when
    // a page cannot show it.
    EncodingCode pageTarget;
    const char* pageCharset;
};

// Every encoding, in the order a list shows them.
std::span<const EncodingInfo> AllEncodings();

// By canonical name or alias; null when no encoding has that name.
const EncodingInfo* FindEncoding(std::string_view name);

// The encoding an EncodingCode of the operations stands for, GB read as its
// superset GBK and UNICODE in the byte order given; null for the text forms
// (pinyin, components).
const EncodingInfo* FindEncoding(EncodingCode code, std::int32_t bigEndian);

// The name standing for "decide from the text" (detect/Detection.h): the
// planner does not accept it; a front end detects first.
inline constexpr std::string_view kAutoEncodingName = "auto";

} // namespace morvane
