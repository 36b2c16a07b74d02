// Deciding a text's encoding from its first bytes, for "-f auto": a
// byte-order mark first, then zero bytes of UTF-16 and UTF-32 without a mark,
// then well-formed UTF-8. Text of seven bits is ASCII unless it is HZ or
// UTF-7 as their writers write it and reads as plenty of Chinese in it.
// Other text is decided where the statistics of the uchardet library and a
// reading by our own reader agree, the reading clean (or nearly, for a long
// text) and looking like Chinese, and no reading in the other family of
// encodings about as good. An empty text is decided (it is empty in any
// encoding). The answer names one of the encodings of engine/Encodings.h, or
// says "undecided" and lists what the text could be: never a guess.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvane {

// How much of a text detection needs; more is not looked at.
inline constexpr std::size_t kDetectionSampleSize = 64 * 1024;

inline constexpr const char* kUndecided = "undecided";

struct EncodingGuess {
    std::string encoding;  // canonical name, as engine/Encodings.h has it
    double confidence = 0; // 0 to 1
};

struct Detection {
    std::string encoding = kUndecided;
    double confidence = 0;
    // What decided: "byte-order mark", "UTF-8", "HZ escapes", "UTF-7 runs",
    // "zero bytes", "statistics", "ASCII", "empty text", or why nothing did.
    std::string method;
    // Best first. When undecided, the encodings the text could be in; when
    // decided, the close alternatives, if any (GB18030 beside GBK).
    std::vector<EncodingGuess> candidates;
    // Bytes of a byte-order mark at the start. The UTF-16 and UTF-32 readers
    // drop theirs; the UTF-8 reader keeps it as U+FEFF, as iconv does, so a
    // front end that wants it gone skips these bytes.
    std::size_t markLength = 0;

    bool Decided() const { return encoding != kUndecided; }
};

// data holds the first length bytes of the text (kDetectionSampleSize is
// enough); wholeText says whether that is all of it, so that a sequence cut
// at the end of the sample is not held against an encoding. The Chinese
// encodings are read with the engine's tables (CMorvane::ConfigFolder()).
Detection DetectEncoding(const unsigned char* data, std::size_t length, bool wholeText);

} // namespace morvane
