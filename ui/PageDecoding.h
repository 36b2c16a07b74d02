// Turns the bytes of an HTML page into UTF-8 text the way browsers read it:
// a byte-order mark first, else the charset a meta tag declares near the top,
// else GBK, the fallback of a Chinese user's browser.
#pragma once

#include <string>
#include <string_view>

// The charset label a <meta> tag declares in the first 1024 bytes, lower
// case; "" when there is none.
std::string DeclaredCharset(std::string_view page);

// The decoder a label selects, as browsers map labels: gb2312 and gbk are
// both read with the GB18030 decoder (GB2312 pages hold GBK characters in
// practice), big5 as Big5 with the Hong Kong additions, and a page that
// claims any UTF-16 form ("unicode" among them) as UTF-8, since its bytes
// were evidently read as ASCII to find the label. Unknown labels give "".
std::string DecoderForLabel(std::string_view label);

struct DecodedPage {
    std::string text;    // UTF-8; bytes that do not decode become U+FFFD
    std::string decoder; // the decoder used
};

// Decodes page. When truncated is true the bytes are the first part of a
// longer page: a character cut at the end is dropped instead of replaced.
DecodedPage DecodePage(std::string_view page, bool truncated = false);
