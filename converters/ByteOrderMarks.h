// Byte-order marks at the start of a text. A mark says how to read the text;
// it is no part of it, so a target without marks (GBK, BIG5, any legacy
// encoding) gets none, while a UNICODE target keeps it as its own mark.
//
// A decoder calls these at the start of its text only: it keeps in its state
// whether the start is behind it (the stream gives each text a fresh state),
// and on kUndecided consumes nothing and waits for more input. For UTF-8 to a
// legacy encoding:
//
//     if ((state.mode & kPastStart) == 0) {
//         const ByteOrderMark::Scan mark = ByteOrderMark::Utf8(in, end - in, step.final);
//         if (mark.found == ByteOrderMark::Found::kUndecided) { /* consumed 0, return */ }
//         in += mark.length;
//         state.mode |= kPastStart;
//     }
#pragma once

#include <cstddef>

namespace morvane {

namespace ByteOrderMark {

enum class Found {
    kNone,      // the text does not begin with a mark
    kMark,      // it begins with a mark of its encoding: skip length bytes
    kSwapped,   // UTF-16: a mark in the other byte order, length bytes to skip
    kUndecided, // too few bytes to tell, and more input follows
};

struct Scan {
    Found found;
    std::size_t length;
};

// EF BB BF.
inline Scan Utf8(const unsigned char* in, std::size_t available, bool final) {
    static constexpr unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == available) {
            return {final ? Found::kNone : Found::kUndecided, 0};
        }
        if (in[i] != kMark[i]) {
            return {Found::kNone, 0};
        }
    }
    return {Found::kMark, 3};
}

// U+FEFF as a two-byte unit, read in the order bigEndian gives: FEFF is the
// mark in that order, FFFE the mark of the other order.
inline Scan Utf16(const unsigned char* in, std::size_t available, bool final, bool bigEndian) {
    if (available < 2) {
        return {final ? Found::kNone : Found::kUndecided, 0};
    }
    const unsigned unit =
        bigEndian ? (unsigned{in[0]} << 8) | in[1] : (unsigned{in[1]} << 8) | in[0];
    if (unit == 0xFEFF) {
        return {Found::kMark, 2};
    }
    if (unit == 0xFFFE) {
        return {Found::kSwapped, 2};
    }
    return {Found::kNone, 0};
}

} // namespace ByteOrderMark

} // namespace morvane
