/*
 * Decoding runs in two steps: a decoder name is picked, then the bytes go through iconv.
 * DecodePage strips a byte-order mark if it finds one; otherwise it passes the label from
 * DeclaredCharset to DecoderForLabel and falls back to GB18030 when that gives "". Text for
 * GB18030 takes a detour through DecodeGb, which rewrites some 0x80 bytes before calling Iconv.
 * The name that was picked is returned with the text.
 */
#include "ui/PageDecoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Changes ASCII letters alone and ignores the locale; bytes of 0x80 and above pass through as they
// are.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The label after "charset" within one tag's text, or "".
std::string CharsetInTag(std::string_view tag) {
    std::size_t at = 0;
    while ((at = tag.find("charset", at)) != std::string_view::npos) {
        std::size_t i = at + 7;
        // Moved past the word before any check, so each "continue" resumes behind it and the loop
        // must end.
        at = i;
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || tag[i] != '=') {
            continue;
        }
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        // The opening quote is optional and its partner is not checked: charset=gbk and
        // charset="gbk" both give gbk.
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
            ++i;
        }
        std::size_t end = i;
        while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != '"' && tag[end] != '\'' &&
               tag[end] != ';' && tag[end] != '>' && tag[end] != '/') {
            ++end;
        }
        // An empty label, as in charset="", is no answer; the search goes on to a later "charset"
        // in the tag.
        if (end > i) {
            return std::string(tag.substr(i, end - i));
        }
    }
    return {};
}

template <std::size_t N> bool OneOf(std::string_view label, const std::string_view (&labels)[N]) {
    return std::find(std::begin(labels), std::end(labels), label) != std::end(labels);
}

// Decodes with iconv into UTF-8, one replacement character per byte that does
// not decode.
std::string Iconv(const char* from, std::string_view bytes, bool truncated) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // An encoding iconv does not know gives "", the same as empty input.
        return out;
    }
    // A first guess that E2BIG doubles when it proves short; the 16 keeps it above zero, so
    // doubling always gains room.
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        // Worked out anew each round, since a resize may have moved the buffer.
        char* to = out.data() + used;
        std::size_t toLeft = out.size() - used;
        const std::size_t status = iconv(cd, &in, &inLeft, &to, &toLeft);
        // iconv moves its pointers over what it did convert even when it then fails, so this
        // output must be counted before the error is handled.
        used = out.size() - toLeft;
        if (status != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (errno == EINVAL && truncated) {
            break; // a character cut by the end of the part read
        }
        // EILSEQ, or EINVAL at the real end: replace one byte and go on.
        if (out.size() - used < kReplacement.size()) {
            out.resize(out.size() * 2);
        }
        out.replace(used, kReplacement.size(), kReplacement);
        used += kReplacement.size();
        ++in;
        --inLeft;
        // Returns the descriptor to its initial state, so the skipped byte has no effect on what
        // follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

// Browsers' GB decoder reads a 0x80 that starts a character as the euro
// sign, which GB18030 writes A2 E3; a 0x80 elsewhere is a trail byte.
std::string DecodeGb(std::string_view bytes, bool truncated) {
    if (bytes.find('\x80') == std::string_view::npos) {
        return Iconv("GB18030", bytes, truncated);
    }
    std::string copy;
    copy.reserve(bytes.size() + 16);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        if (b == 0x80) {
            copy += "\xA2\xE3";
            ++i;
            continue;
        }
        // Characters are stepped over whole to tell a leading 0x80 from a trailing one; a digit as
        // second byte marks GB18030's four-byte form. For 81 80 80, the first two bytes are copied
        // as a pair and the last becomes A2 E3.
        if (b > 0x80 && b < 0xFF && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            length = (next >= 0x30 && next <= 0x39) ? 4 : 2;
        }
        // A four-byte form may be cut by the end of the page.
        length = std::min(length, bytes.size() - i);
        copy.append(bytes.substr(i, length));
        i += length;
    }
    return Iconv("GB18030", copy, truncated);
}

} // namespace

std::string DeclaredCharset(std::string_view page) {
    const std::string head = LowerCase(page.substr(0, std::min<std::size_t>(page.size(), 1024)));
    std::size_t at = 0;
    while ((at = head.find("<meta", at)) != std::string::npos) {
        const std::size_t end = head.find('>', at);
        // A tag with no '>' inside the 1024 bytes runs to their end. The view points into head,
        // which must outlive it.
        const std::string_view tag = std::string_view(head).substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        std::string label = CharsetInTag(tag);
        if (!label.empty()) {
            return label;
        }
        at += 5;
    }
    return {};
}

std::string DecoderForLabel(std::string_view label) {
    static constexpr std::string_view kGb[] = {
        "gb2312",     "gbk",       "chinese", "csgb2312", "csiso58gb231280", "gb_2312",
        "gb_2312-80", "iso-ir-58", "x-gbk",   "gb18030",  "cp936",           "windows-936"};
    static constexpr std::string_view kBig5[] = {"big5", "big5-hkscs", "cn-big5", "csbig5",
                                                 "x-x-big5"};
    static constexpr std::string_view kUtf8[] = {
        "utf-8",           "utf8",          "unicode-1-1-utf-8",
        "unicode11utf8",   "unicode20utf8", "x-unicode20utf8",
        "unicode",         "utf-16",        "utf-16le",
        "utf-16be",        "ucs-2",         "csunicode",
        "iso-10646-ucs-2", "unicodefeff",   "unicodefffe"};
    const std::string lower = LowerCase(label);
    if (OneOf(lower, kGb)) {
        return "GB18030";
    }
    if (OneOf(lower, kBig5)) {
        return "BIG5-HKSCS";
    }
    if (OneOf(lower, kUtf8)) {
        return "UTF-8";
    }
    return {};
}

DecodedPage DecodePage(std::string_view page, bool truncated) {
    DecodedPage decoded;
    std::string_view body = page;
    // On a page shorter than the mark, substr gives a shorter view that simply compares unequal.
    // The mark is removed so that it does not show up in the text as U+FEFF.
    if (page.substr(0, 3) == "\xEF\xBB\xBF") {
        decoded.decoder = "UTF-8";
        body.remove_prefix(3);
    } else if (page.substr(0, 2) == "\xFF\xFE") {
        decoded.decoder = "UTF-16LE";
        body.remove_prefix(2);
    } else if (page.substr(0, 2) == "\xFE\xFF") {
        decoded.decoder = "UTF-16BE";
        body.remove_prefix(2);
    } else {
        decoded.decoder = DecoderForLabel(DeclaredCharset(page));
        // Empty both when no charset is declared and when the label is unknown.
        if (decoded.decoder.empty()) {
            decoded.decoder = "GB18030";
        }
    }
    decoded.text = decoded.decoder == "GB18030" ? DecodeGb(body, truncated)
                                                : Iconv(decoded.decoder.c_str(), body, truncated);
    return decoded;
}
