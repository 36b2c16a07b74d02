// The encodings' readers and writers as small inline kernels, and the one
// converter loop that joins a reader to a writer. A reader turns bytes into
// Unicode scalar values, a writer scalar values into bytes; UTF-32LE between
// two stages is the writer and reader of the pivot. Joined directly they make
// the single-stage converters of the common pairs.
//
// Reader: Read(in, end, final, state) for in < end gives the bytes taken and
// a scalar value, kBad (malformed input) or kNothing (an escape or a mark);
// a negative length asks for more input (never when final). A length of 0 is
// allowed only with a changed state. Drain(state, &c) gives, once the text has
// ended, what the state still holds. kAsciiWidth (1, 2, 4, or 0 for none) and
// kBigEndian describe how ASCII looks for the SIMD runs; kMinUnit is the
// fewest input bytes per character, for the output bound. A reader with
// kHasRun also has RunChar(in): the common non-ASCII character at in (Han in
// a pair, a three-byte UTF-8 sequence, a BMP unit), kRunLength bytes long,
// or kBad for anything else, for a tight loop over runs of Chinese text. It
// looks at kRunReads bytes, which the caller has; what it gives is never
// below 0x80.
//
// Writer: Write(c, out, state, &unmappable) writes c (a scalar value, or kBad
// for malformed input, which becomes the target's own substitute) with at
// least kMaxUnit bytes of room; Finish(out, state) writes the text's ending in
// kEnding bytes or fewer. A writer may have WriteRun(c, out, &unmappable) for
// what a reader's RunChar gives: Write without the tests such a value cannot
// need.
#pragma once

#include "converters/AsciiRuns.h"
#include "converters/Base64.h"
#include "converters/CodeMaps.h"
#include "converters/Converter.h"
#include "converters/Utf8Sequences.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace morvane {

namespace codec {

inline constexpr char32_t kBad = 0xFFFFFFFF;
inline constexpr char32_t kNothing = 0xFFFFFFFE;
inline constexpr char32_t kReplacement = 0xFFFD;

struct Read {
    std::ptrdiff_t length;
    char32_t c;
};

inline constexpr Read kMore = {-1, 0};

inline bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// ---- Tables shared by the multi-byte readers and writers ----

// Loads a code map once per converter; the kernels keep a pointer to it. Or
// holds tables a converter built from a table file of its own, which outlive
// the kernels that read them.
class TableHolder {
public:
    TableHolder(const char* fileName, const CodeSpace& space)
        : m_fileName(fileName), m_space(space) {}
    explicit TableHolder(const CMultiByteTables& built) : m_built(&built) {}
    std::int32_t Load(const char* folder, std::string* error) {
        if (m_fileName == nullptr) {
            return 0;
        }
        auto tables = std::make_shared<CMultiByteTables>();
        const std::int32_t status = tables->Load(folder, m_fileName, m_space, error);
        m_tables = status < 0 ? nullptr : std::move(tables);
        return status;
    }
    const CMultiByteTables* Get() const { return m_fileName == nullptr ? m_built : m_tables.get(); }

private:
    const char* m_fileName = nullptr;
    CodeSpace m_space = {nullptr, false};
    const CMultiByteTables* m_built = nullptr;
    std::shared_ptr<const CMultiByteTables> m_tables;
};

inline const CodeSpace kGbkSpace = {IsGbkTrail, false};
inline const CodeSpace kBig5Space = {IsBig5Trail, false};
inline const CodeSpace kGb18030Space = {IsGbkTrail, true};

// ---- Readers ----

// The one reader of double-byte text: GBK and BIG5 by their code maps, and
// the operations' own tables over the GBK code space, whose pairs hold other
// values than Unicode's (a BIG5 code) where the writer joined to the reader
// expects them. Single bytes, pairs; a lead byte whose pair holds nothing is
// malformed on its own.
class DoubleByteReader {
public:
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMinUnit = 1;

    DoubleByteReader(const char* fileName, const CodeSpace& space) : m_holder(fileName, space) {}
    // single and pairs of built, which must outlive the reader.
    explicit DoubleByteReader(const CMultiByteTables& built) : m_holder(built) { Use(); }
    std::int32_t Load(const char* folder, std::string* error) {
        const std::int32_t status = m_holder.Load(folder, error);
        Use();
        return status;
    }
    bool Ready() const { return m_tables != nullptr; }

    Read Read1(const unsigned char* in, const unsigned char* end, bool final, ConvertState&) const {
        const Read unit = Unit(m_single, m_pairs, in, end, final);
        // A pair without a character: the lead alone is bad, and the byte
        // after it may begin good text, as Python's codecs read it.
        return unit.length == 2 && IsCodeMark(unit.c) ? Read{1, kBad} : unit;
    }
    bool Drain(ConvertState&, char32_t*) const { return false; }

    static constexpr bool kHasRun = true;
    static constexpr std::ptrdiff_t kRunLength = 2;
    static constexpr std::ptrdiff_t kRunReads = 2;
    Read RunChar(const unsigned char* in) const { return RunPair(m_pairs, in); }

    // The unit at in, for every reader of lead and trail bytes: a byte below
    // 0x80 or with a value of its own (length 1), a lead byte and the table's
    // value of its pair, a character or a mark (length 2), or a lead byte the
    // text ends with.
    static Read Unit(const std::uint32_t* single, const std::uint32_t* pairs,
                     const unsigned char* in, const unsigned char* end, bool final) {
        const unsigned lead = in[0];
        if (lead < 0x80) {
            return {1, lead};
        }
        const std::uint32_t value = single[lead - 0x80];
        if (value != CodeMark::kLead) {
            return {1, value};
        }
        if (end - in < 2) {
            return final ? Read{1, kBad} : kMore;
        }
        return {2, pairs[((lead - 0x81) << 8) | in[1]]};
    }

    // A mapped pair; the mark of anything else is above any character.
    static Read RunPair(const std::uint32_t* pairs, const unsigned char* in) {
        const unsigned row = in[0] - 0x81u;
        if (row >= 126) {
            return {0, kBad};
        }
        const std::uint32_t c = pairs[(row << 8) | in[1]];
        // One test for both: a mark, or a value below 0x80 (left to Read1).
        return {2, c - 0x80 < CodeMark::kFourByte - 0x80 ? c : kBad};
    }

private:
    void Use() {
        m_tables = m_holder.Get();
        if (m_tables != nullptr) {
            m_single = m_tables->single;
            m_pairs = m_tables->pairs.data();
        }
    }

    TableHolder m_holder;
    const CMultiByteTables* m_tables = nullptr;
    const std::uint32_t* m_single = nullptr;
    const std::uint32_t* m_pairs = nullptr;
};

class Gb18030Reader {
public:
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMinUnit = 1;

    Gb18030Reader() : m_holder("GB18030.txt", kGb18030Space) {}
    std::int32_t Load(const char* folder, std::string* error) {
        const std::int32_t status = m_holder.Load(folder, error);
        m_tables = m_holder.Get();
        if (m_tables != nullptr) {
            m_single = m_tables->single;
            m_pairs = m_tables->pairs.data();
            m_fourByte = m_tables->fourByte.data();
        }
        return status;
    }
    bool Ready() const { return m_tables != nullptr; }

    Read Read1(const unsigned char* in, const unsigned char* end, bool final, ConvertState&) const {
        const Read unit = DoubleByteReader::Unit(m_single, m_pairs, in, end, final);
        if (unit.length != 2 || !IsCodeMark(unit.c)) {
            return unit;
        }
        if (unit.c != CodeMark::kFourByte) {
            return {1, kBad};
        }
        const unsigned lead = in[0];
        const std::ptrdiff_t available = end - in;
        // Only a whole four-byte code is taken: a digit that could begin
        // nothing else is left to be read again.
        if (available >= 3 && (in[2] < 0x81 || in[2] > 0xFE)) {
            return {1, kBad};
        }
        if (available < 4) {
            return final ? Read{1, kBad} : kMore;
        }
        if (in[3] < 0x30 || in[3] > 0x39) {
            return {1, kBad};
        }
        const std::uint32_t index = Gb18030FourByteIndex(lead, in[1], in[2], in[3]);
        const std::uint32_t c = index < kGb18030BmpFourByteCodes
                                    ? m_fourByte[index]
                                    : m_tables->FourByteCharacter(index);
        return {4, c};
    }
    bool Drain(ConvertState&, char32_t*) const { return false; }

    static constexpr bool kHasRun = true;
    static constexpr std::ptrdiff_t kRunLength = 2;
    static constexpr std::ptrdiff_t kRunReads = 2;
    Read RunChar(const unsigned char* in) const { return DoubleByteReader::RunPair(m_pairs, in); }

private:
    TableHolder m_holder;
    const CMultiByteTables* m_tables = nullptr;
    const std::uint32_t* m_single = nullptr;
    const std::uint32_t* m_pairs = nullptr;
    const std::uint32_t* m_fourByte = nullptr;
};

class Utf8Reader {
public:
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMinUnit = 1;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }

    // Malformed input is replaced by maximal subparts: a lead byte and as many
    // of its continuation bytes as are still well formed.
    Read Read1(const unsigned char* in, const unsigned char* end, bool final, ConvertState&) const {
        if (in[0] < 0x80) {
            return {1, in[0]};
        }
        const std::ptrdiff_t available = end - in;
        if (utf8::IsPlainThreeByte(in, available)) {
            return {3, utf8::ThreeByteValue(in)};
        }
        const utf8::Sequence sequence = utf8::Classify(in, available);
        switch (sequence.kind) {
        case utf8::Kind::kCharacter:
            return {sequence.length, sequence.c};
        case utf8::Kind::kCut:
            return final ? Read{sequence.length, kBad} : kMore;
        default:
            return {sequence.length, kBad};
        }
    }
    bool Drain(ConvertState&, char32_t*) const { return false; }

    static constexpr bool kHasRun = true;
    static constexpr std::ptrdiff_t kRunLength = 3;
    // The test of a sequence reads a word.
    static constexpr std::ptrdiff_t kRunReads = 4;
    Read RunChar(const unsigned char* in) const {
        if (!utf8::IsPlainThreeByte(in, kRunReads)) {
            return {0, kBad};
        }
        return {3, utf8::ThreeByteValue(in)};
    }
};

template <bool kBig> inline char32_t Unit16(const unsigned char* p) {
    return kBig ? (char32_t{p[0]} << 8) | p[1] : (char32_t{p[1]} << 8) | p[0];
}

template <bool kBig> inline char32_t Unit32(const unsigned char* p) {
    return kBig ? (char32_t{p[0]} << 24) | (char32_t{p[1]} << 16) | (char32_t{p[2]} << 8) | p[3]
                : (char32_t{p[3]} << 24) | (char32_t{p[2]} << 16) | (char32_t{p[1]} << 8) | p[0];
}

// What a UTF-16 text that ends in a high surrogate and one more byte gives:
// one malformed unit, as iconv and Python read it, or (the UNICODE operations)
// the surrogate and then the odd byte, each malformed.
enum class CutPair { kOneUnit, kSurrogateThenByte };

// A lone surrogate is malformed on its own, two bytes; what the text ends
// with short of a whole unit (or pair) is one more.
template <bool kBig, CutPair kCut = CutPair::kOneUnit>
inline Read ReadUtf16(const unsigned char* in, const unsigned char* end, bool final) {
    const std::ptrdiff_t available = end - in;
    if (available < 2) {
        return final ? Read{available, kBad} : kMore;
    }
    const char32_t unit = Unit16<kBig>(in);
    if (!IsSurrogate(unit)) {
        return {2, unit};
    }
    if (unit >= 0xDC00) {
        return {2, kBad};
    }
    // A high surrogate cut off with part of its partner is one truncated unit.
    if (available < 4) {
        if (!final) {
            return kMore;
        }
        return {kCut == CutPair::kOneUnit ? available : 2, kBad};
    }
    const char32_t next = Unit16<kBig>(in + 2);
    if (next < 0xDC00 || next > 0xDFFF) {
        return {2, kBad};
    }
    return {4, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)};
}

template <bool kBig>
inline Read ReadUtf32(const unsigned char* in, const unsigned char* end, bool final) {
    const std::ptrdiff_t available = end - in;
    if (available < 4) {
        return final ? Read{available, kBad} : kMore;
    }
    const char32_t c = Unit32<kBig>(in);
    return {4, c > 0x10FFFF || IsSurrogate(c) ? kBad : c};
}

template <bool kBig, CutPair kCut = CutPair::kOneUnit> class Utf16Reader {
public:
    static constexpr int kAsciiWidth = 2;
    static constexpr bool kBigEndian = kBig;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMinUnit = 2;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }
    Read Read1(const unsigned char* in, const unsigned char* end, bool final, ConvertState&) const {
        return ReadUtf16<kBig, kCut>(in, end, final);
    }
    bool Drain(ConvertState&, char32_t*) const { return false; }

    static constexpr bool kHasRun = true;
    static constexpr std::ptrdiff_t kRunLength = 2;
    static constexpr std::ptrdiff_t kRunReads = 2;
    Read RunChar(const unsigned char* in) const {
        const char32_t unit = Unit16<kBig>(in);
        return {2, unit >= 0x80 && !IsSurrogate(unit) ? unit : kBad};
    }
};

template <bool kBig> class Utf32Reader {
public:
    static constexpr int kAsciiWidth = 4;
    static constexpr bool kBigEndian = kBig;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMinUnit = 4;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }
    Read Read1(const unsigned char* in, const unsigned char* end, bool final, ConvertState&) const {
        return ReadUtf32<kBig>(in, end, final);
    }
    bool Drain(ConvertState&, char32_t*) const { return false; }
};

// HZ (RFC 1843): "~{" enters GB mode, where pairs of bytes 21-7E are GB2312
// codes without their high bits; "~}" leaves it, "~~" is a tilde and "~"
// before a line feed joins two lines. state.mode is 1 in GB mode. A byte
// below 21 in GB mode (a blank, a line end) is taken as it is.
class HzReader {
public:
    static constexpr int kAsciiWidth = 0;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = true;
    static constexpr std::size_t kMinUnit = 1;

    HzReader() : m_holder("GBK.txt", kGbkSpace) {}
    std::int32_t Load(const char* folder, std::string* error) {
        const std::int32_t status = m_holder.Load(folder, error);
        m_tables = m_holder.Get();
        return status;
    }
    bool Ready() const { return m_tables != nullptr; }

    Read Read1(const unsigned char* in, const unsigned char* end, bool final,
               ConvertState& state) const {
        const unsigned b = in[0];
        if (b == '~') {
            if (end - in < 2) {
                return final ? Read{1, kBad} : kMore;
            }
            switch (in[1]) {
            case '{':
                state.mode = 1;
                return {2, kNothing};
            case '}':
                state.mode = 0;
                return {2, kNothing};
            case '~':
                return {2, '~'};
            case '\n':
                return {2, kNothing};
            default:
                return {1, kBad};
            }
        }
        if (b >= 0x80) {
            return {1, kBad};
        }
        if (state.mode != 1 || b < 0x21) {
            return {1, b};
        }
        if (end - in < 2) {
            return final ? Read{1, kBad} : kMore;
        }
        const unsigned trail = in[1];
        if (trail < 0x21 || trail > 0x7E || b == 0x7F) {
            return {1, kBad};
        }
        const std::uint32_t c = m_tables->pairs[((b | 0x80) - 0x81) << 8 | (trail | 0x80)];
        return {2, c <= 0x10FFFF ? c : kBad};
    }
    bool Drain(ConvertState&, char32_t*) const { return false; }

private:
    TableHolder m_holder;
    const CMultiByteTables* m_tables = nullptr;
};

// UTF-7 (RFC 2152). state.mode: low byte 0 direct, 1 in a base64 run, 2 right
// after the "+" that opened it; bits 8 to 23 a high surrogate waiting for its
// partner. bitBuffer holds bitCount decoded bits not yet part of a unit.
class Utf7Reader {
public:
    static constexpr int kAsciiWidth = 0;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = true;
    static constexpr std::size_t kMinUnit = 1;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }

    static int Base64Value(unsigned b) { return base64::Value(static_cast<unsigned char>(b)); }

    Read Read1(const unsigned char* in, const unsigned char*, bool, ConvertState& state) const {
        const unsigned b = in[0];
        const unsigned mode = static_cast<unsigned>(state.mode) & 0xFF;
        if (mode != 0) {
            if (state.bitCount >= 16) {
                return {0, TakeUnit(state)};
            }
            const int value = Base64Value(b);
            if (value >= 0) {
                state.bitBuffer = (state.bitBuffer << 6) | static_cast<std::uint32_t>(value);
                state.bitCount = static_cast<std::int16_t>(state.bitCount + 6);
                SetMode(state, 1);
                return {1, state.bitCount >= 16 ? TakeUnit(state) : kNothing};
            }
            if (mode == 2 && b == '-') {
                SetMode(state, 0);
                return {1, '+'};
            }
            // The run ends. What it leaves must be at most five zero bits.
            const bool leftover = mode == 2 || Pending(state) != 0 || state.bitCount >= 6 ||
                                  (state.bitBuffer & ((1u << state.bitCount) - 1)) != 0;
            state.mode = 0;
            state.bitCount = 0;
            state.bitBuffer = 0;
            if (leftover) {
                return {b == '-' ? 1 : 0, kBad};
            }
            if (b == '-') {
                return {1, kNothing};
            }
        }
        if (b == '+') {
            SetMode(state, 2);
            return {1, kNothing};
        }
        return {1, b < 0x80 ? b : kBad};
    }

    bool Drain(ConvertState& state, char32_t* c) const {
        if ((static_cast<unsigned>(state.mode) & 0xFF) == 0) {
            return false;
        }
        if (state.bitCount >= 16) {
            *c = TakeUnit(state);
            return true;
        }
        const bool leftover = (state.mode & 0xFF) == 2 || Pending(state) != 0 ||
                              state.bitCount >= 6 ||
                              (state.bitBuffer & ((1u << state.bitCount) - 1)) != 0;
        state.mode = 0;
        state.bitCount = 0;
        state.bitBuffer = 0;
        *c = kBad;
        return leftover;
    }

private:
    static unsigned Pending(const ConvertState& state) {
        return (static_cast<unsigned>(state.mode) >> 8) & 0xFFFF;
    }
    static void SetMode(ConvertState& state, unsigned mode) {
        state.mode = static_cast<std::int32_t>((Pending(state) << 8) | mode);
    }
    static void SetPending(ConvertState& state, unsigned unit) {
        state.mode =
            static_cast<std::int32_t>((unit << 8) | (static_cast<unsigned>(state.mode) & 0xFF));
    }

    // The unit in the top 16 of bitCount bits (at least 16 are there).
    static char32_t TakeUnit(ConvertState& state) {
        const int rest = state.bitCount - 16;
        const char32_t unit = (state.bitBuffer >> rest) & 0xFFFF;
        const unsigned pending = Pending(state);
        if (pending != 0) {
            SetPending(state, 0);
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                Consume(state, rest);
                return 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00);
            }
            return kBad; // the unit stays, to be taken again
        }
        Consume(state, rest);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            SetPending(state, unit);
            return kNothing;
        }
        return unit >= 0xDC00 && unit <= 0xDFFF ? kBad : unit;
    }
    static void Consume(ConvertState& state, int rest) {
        state.bitCount = static_cast<std::int16_t>(rest);
        state.bitBuffer &= (1u << rest) - 1;
    }
};

// ---- Writers ----

inline unsigned char* PutUtf8(char32_t c, unsigned char* out) {
    if (c < 0x80) {
        *out = static_cast<unsigned char>(c);
        return out + 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return out + 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return out + 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return out + 4;
}

template <bool kBig> inline unsigned char* Put16(char32_t unit, unsigned char* out) {
    out[kBig ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
    out[kBig ? 1 : 0] = static_cast<unsigned char>(unit);
    return out + 2;
}

template <bool kBig> inline unsigned char* PutUtf16(char32_t c, unsigned char* out) {
    if (c < 0x10000) {
        return Put16<kBig>(c, out);
    }
    out = Put16<kBig>(0xD800 + ((c - 0x10000) >> 10), out);
    return Put16<kBig>(0xDC00 + ((c - 0x10000) & 0x3FF), out);
}

template <bool kBig> inline unsigned char* PutUtf32(char32_t c, unsigned char* out) {
    for (int k = 0; k < 4; ++k) {
        out[kBig ? 3 - k : k] = static_cast<unsigned char>(c >> (8 * k));
    }
    return out + 4;
}

class Utf8Writer {
public:
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMaxUnit = 4;
    static constexpr std::size_t kEnding = 0;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }
    unsigned char* Write(char32_t c, unsigned char* out, ConvertState&, bool&) const {
        // Chinese text is mostly three-byte sequences: one store of four
        // bytes, of which the last is room the next character overwrites.
        if (c >= 0x800 && c < 0x10000) {
            const std::uint32_t bytes = (0xE0u | (c >> 12)) | ((0x80u | ((c >> 6) & 0x3F)) << 8) |
                                        ((0x80u | (c & 0x3F)) << 16);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            const std::uint32_t stored = __builtin_bswap32(bytes);
#else
            const std::uint32_t stored = bytes;
#endif
            std::memcpy(out, &stored, sizeof stored);
            return out + 3;
        }
        return PutUtf8(c == kBad ? kReplacement : c, out);
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const {
        return out;
    }
};

// Malformed input becomes U+FFFD, or the unit a table file names for it.
template <bool kBig> class Utf16Writer {
public:
    static constexpr int kAsciiWidth = 2;
    static constexpr bool kBigEndian = kBig;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMaxUnit = 4;
    static constexpr std::size_t kEnding = 0;

    explicit Utf16Writer(char32_t substitute = kReplacement) : m_substitute(substitute) {}
    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }
    unsigned char* Write(char32_t c, unsigned char* out, ConvertState&, bool&) const {
        return PutUtf16<kBig>(c == kBad ? m_substitute : c, out);
    }
    unsigned char* WriteRun(char32_t c, unsigned char* out, bool&) const {
        return c < 0x10000 ? Put16<kBig>(c, out) : PutUtf16<kBig>(c, out);
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const { return out; }

private:
    char32_t m_substitute;
};

template <bool kBig> class Utf32Writer {
public:
    static constexpr int kAsciiWidth = 4;
    static constexpr bool kBigEndian = kBig;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMaxUnit = 4;
    static constexpr std::size_t kEnding = 0;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }
    unsigned char* Write(char32_t c, unsigned char* out, ConvertState&, bool&) const {
        return PutUtf32<kBig>(c == kBad ? kReplacement : c, out);
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const { return out; }
};

// UTF-16 and UTF-32 without a stated order are written little-endian after a
// byte-order mark, as glibc's iconv writes them. state.mode is 1 once the mark
// is out; an empty text gets none.
template <int kWidth> class MarkedWriter {
public:
    static constexpr int kAsciiWidth = kWidth;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = true;
    static constexpr std::size_t kMaxUnit = 4 + kWidth;
    static constexpr std::size_t kEnding = 0;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }
    // Before the first character, so that ASCII runs may follow directly.
    unsigned char* Begin(unsigned char* out, ConvertState& state) const {
        if (state.mode == 0) {
            state.mode = 1;
            out = kWidth == 2 ? Put16<false>(0xFEFF, out) : PutUtf32<false>(0xFEFF, out);
        }
        return out;
    }
    unsigned char* Write(char32_t c, unsigned char* out, ConvertState& state, bool&) const {
        out = Begin(out, state);
        c = c == kBad ? kReplacement : c;
        return kWidth == 2 ? PutUtf16<false>(c, out) : PutUtf32<false>(c, out);
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const { return out; }
};

// GBK and BIG5. U+FFFD (input already found malformed, or a mark of it) and
// characters the encoding lacks become the substitute, a white square in
// both; only the second kind counts as unmappable, unless U+FFFD is to count
// as a character the encoding lacks (an operation that reads UNICODE text
// tells its user of every U+FFFD it could not carry over).
enum class ReplacementIn { kAlreadyCounted, kUnmappable };

class DoubleByteWriter {
public:
    // A byte-order mark that opens the text has no place in a legacy
    // encoding: it is dropped, as iconv drops it, not written as a substitute.
    static constexpr bool kDropsLeadingMark = true;
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMaxUnit = 2;
    static constexpr std::size_t kEnding = 0;

    DoubleByteWriter(const char* fileName, const CodeSpace& space, std::uint16_t substitute)
        : m_holder(fileName, space), m_substitute(substitute) {}
    // bmp (and toCode) of built, which must outlive the writer.
    DoubleByteWriter(const CMultiByteTables& built, std::uint16_t substitute,
                     ReplacementIn replacement)
        : m_holder(built), m_substitute(substitute), m_replacement(replacement) {
        Use();
    }
    std::int32_t Load(const char* folder, std::string* error) {
        const std::int32_t status = m_holder.Load(folder, error);
        Use();
        return status;
    }
    bool Ready() const { return m_tables != nullptr; }

    unsigned char* Write(char32_t c, unsigned char* out, ConvertState&, bool& unmappable) const {
        if (c < 0x80) {
            *out = static_cast<unsigned char>(c);
            return out + 1;
        }
        std::uint32_t code = 0;
        if (c < 0x10000) {
            code = m_bmp[c];
        } else if (c <= 0x10FFFF) {
            code = m_tables->SupplementaryCode(c);
        }
        if (code == 0) {
            unmappable =
                c != kBad && (c != kReplacement || m_replacement == ReplacementIn::kUnmappable);
            code = m_substitute;
        }
        if (code < 0x100) {
            *out = static_cast<unsigned char>(code);
            return out + 1;
        }
        return WritePair(code, out);
    }
    // A pair from the table straight away; anything else as Write has it.
    unsigned char* WriteRun(char32_t c, unsigned char* out, bool& unmappable) const {
        if (c < 0x10000) {
            if (const std::uint32_t code = m_bmp[c]; code >= 0x100) {
                return WritePair(code, out);
            }
        }
        ConvertState none;
        return Write(c, out, none, unmappable);
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const { return out; }

private:
    static unsigned char* WritePair(std::uint32_t code, unsigned char* out) {
        out[0] = static_cast<unsigned char>(code >> 8);
        out[1] = static_cast<unsigned char>(code);
        return out + 2;
    }
    void Use() {
        m_tables = m_holder.Get();
        m_bmp = m_tables != nullptr ? m_tables->bmp.data() : nullptr;
    }

    TableHolder m_holder;
    const CMultiByteTables* m_tables = nullptr;
    const std::uint32_t* m_bmp = nullptr;
    std::uint16_t m_substitute;
    ReplacementIn m_replacement = ReplacementIn::kAlreadyCounted;
};

// The bytes a table of an operation's own gives the pairs of GBK text (BIG5
// codes, UTF-8 sequences), written as they are: a value packs up to three
// bytes, first byte lowest, their count in the top two bits (one shift
// gives it), and kLacking for a character the target lacks, which counts as
// unmappable; no value reaches the marks of the code maps. Malformed input
// becomes the table's substitute, packed the same way. A value goes out as
// one store whatever its count, without a test of its length: of four bytes
// for a table of up to three (the fourth is room that the next character
// overwrites, so such a writer needs a byte more than it writes), of two for
// a table of two.
template <std::size_t kWidest> class TableBytesWriter {
public:
    static constexpr std::uint32_t kLacking = 1u << 24;
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kStored = kWidest == 3 ? 4 : kWidest;
    static constexpr std::size_t kMaxUnit = kStored;
    static constexpr std::size_t kEnding = 0;
    static_assert(kWidest >= 1 && kWidest <= 3);

    static constexpr std::uint32_t Pack(const unsigned char* bytes, std::uint32_t count) {
        std::uint32_t value = count << 30;
        for (std::uint32_t i = 0; i < count; ++i) {
            value |= std::uint32_t{bytes[i]} << (8 * i);
        }
        return value;
    }

    explicit TableBytesWriter(std::uint32_t substitute) : m_substitute(substitute) {}
    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }

    unsigned char* Write(char32_t c, unsigned char* out, ConvertState&, bool& unmappable) const {
        if (c < 0x80) {
            *out = static_cast<unsigned char>(c);
            return out + 1;
        }
        return WriteRun(c == kBad ? m_substitute : c, out, unmappable);
    }
    unsigned char* WriteRun(std::uint32_t value, unsigned char* out, bool& unmappable) const {
        unmappable = (value & kLacking) != 0;
        if constexpr (kStored == 1) {
            *out = static_cast<unsigned char>(value);
        } else {
            using Word = std::conditional_t<kStored == 4, std::uint32_t, std::uint16_t>;
            auto word = static_cast<Word>(value);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            if constexpr (kStored == 4) {
                word = __builtin_bswap32(word);
            } else {
                word = __builtin_bswap16(word);
            }
#endif
            std::memcpy(out, &word, sizeof word);
        }
        return out + (value >> 30);
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const {
        return out;
    }

private:
    std::uint32_t m_substitute;
};

class Gb18030Writer {
public:
    static constexpr int kAsciiWidth = 1;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = false;
    static constexpr std::size_t kMaxUnit = 4;
    static constexpr std::size_t kEnding = 0;

    Gb18030Writer() : m_holder("GB18030.txt", kGb18030Space) {}
    std::int32_t Load(const char* folder, std::string* error) {
        const std::int32_t status = m_holder.Load(folder, error);
        m_tables = m_holder.Get();
        m_bmp = m_tables != nullptr ? m_tables->bmp.data() : nullptr;
        return status;
    }
    bool Ready() const { return m_tables != nullptr; }

    unsigned char* Write(char32_t c, unsigned char* out, ConvertState&, bool& unmappable) const {
        if (c < 0x80) {
            *out = static_cast<unsigned char>(c);
            return out + 1;
        }
        if (c == kBad) {
            c = kReplacement;
        }
        std::uint32_t code = c < 0x10000 ? m_bmp[c] : m_tables->SupplementaryCode(c);
        if (code == 0) {
            // Not in the table: only a damaged table could leave a character out.
            unmappable = c != kReplacement;
            code = m_tables->bmp[kReplacement];
            if (code == 0) {
                *out = '?';
                return out + 1;
            }
        }
        if (code < 0x100) {
            *out = static_cast<unsigned char>(code);
            return out + 1;
        }
        if (code < 0x10000) {
            out[0] = static_cast<unsigned char>(code >> 8);
            out[1] = static_cast<unsigned char>(code);
            return out + 2;
        }
        out[0] = static_cast<unsigned char>(code >> 24);
        out[1] = static_cast<unsigned char>(code >> 16);
        out[2] = static_cast<unsigned char>(code >> 8);
        out[3] = static_cast<unsigned char>(code);
        return out + 4;
    }
    unsigned char* Finish(unsigned char* out, ConvertState&) const { return out; }

private:
    TableHolder m_holder;
    const CMultiByteTables* m_tables = nullptr;
    const std::uint32_t* m_bmp = nullptr;
};

// HZ: ASCII as it is ("~" doubled), GB2312 characters (GBK codes with both
// bytes from A1, lead up to F7) in GB mode. GB mode is left before any ASCII
// character and at the end of the text. The substitute is the white square.
class HzWriter {
public:
    static constexpr bool kDropsLeadingMark = true;
    static constexpr int kAsciiWidth = 0;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = true;
    static constexpr std::size_t kMaxUnit = 4;
    static constexpr std::size_t kEnding = 2;

    HzWriter() : m_holder("GBK.txt", kGbkSpace) {}
    std::int32_t Load(const char* folder, std::string* error) {
        const std::int32_t status = m_holder.Load(folder, error);
        m_tables = m_holder.Get();
        return status;
    }
    bool Ready() const { return m_tables != nullptr; }

    unsigned char* Write(char32_t c, unsigned char* out, ConvertState& state,
                         bool& unmappable) const {
        if (c < 0x80) {
            if (state.mode == 1) {
                state.mode = 0;
                *out++ = '~';
                *out++ = '}';
            }
            if (c == '~') {
                *out++ = '~';
            }
            *out++ = static_cast<unsigned char>(c);
            return out;
        }
        std::uint32_t code = c < 0x10000 ? m_tables->bmp[c] : 0;
        if (code < 0xA1A1 || (code >> 8) > 0xF7 || (code & 0xFF) < 0xA1) {
            unmappable = c != kBad && c != kReplacement;
            code = 0xA1F5;
        }
        if (state.mode != 1) {
            state.mode = 1;
            *out++ = '~';
            *out++ = '{';
        }
        *out++ = static_cast<unsigned char>((code >> 8) & 0x7F);
        *out++ = static_cast<unsigned char>(code & 0x7F);
        return out;
    }
    unsigned char* Finish(unsigned char* out, ConvertState& state) const {
        if (state.mode == 1) {
            state.mode = 0;
            *out++ = '~';
            *out++ = '}';
        }
        return out;
    }

private:
    TableHolder m_holder;
    const CMultiByteTables* m_tables = nullptr;
};

// UTF-7 as glibc's iconv writes it: letters, digits, ' ( ) , - . / : ? and
// blank, tab, CR, LF directly, "+" as "+-", everything else in base64 runs. A
// run ends with "-" when the next character could be read as part of it, and
// always at the end of the text. state.mode is 1 in a run.
class Utf7Writer {
public:
    static constexpr int kAsciiWidth = 0;
    static constexpr bool kBigEndian = false;
    static constexpr bool kStateful = true;
    static constexpr std::size_t kMaxUnit = 8;
    static constexpr std::size_t kEnding = 2;

    std::int32_t Load(const char*, std::string*) { return 0; }
    bool Ready() const { return true; }

    static bool IsDirect(char32_t c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            return true;
        }
        switch (c) {
        case '\'':
        case '(':
        case ')':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '?':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            return true;
        default:
            return false;
        }
    }

    unsigned char* Write(char32_t c, unsigned char* out, ConvertState& state, bool&) const {
        if (c == kBad) {
            c = kReplacement;
        }
        if (IsDirect(c)) {
            if (state.mode == 1) {
                out = EndRun(out, state);
                if (Utf7Reader::Base64Value(c) >= 0 || c == '-') {
                    *out++ = '-';
                }
            }
            *out++ = static_cast<unsigned char>(c);
            return out;
        }
        if (state.mode != 1) {
            *out++ = '+';
            if (c == '+') {
                *out++ = '-';
                return out;
            }
            state.mode = 1;
        }
        if (c >= 0x10000) {
            out = PutBits(0xD800 + ((c - 0x10000) >> 10), out, state);
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        return PutBits(c, out, state);
    }
    unsigned char* Finish(unsigned char* out, ConvertState& state) const {
        if (state.mode == 1) {
            out = EndRun(out, state);
            *out++ = '-';
        }
        return out;
    }

private:
    static unsigned char* PutBits(char32_t unit, unsigned char* out, ConvertState& state) {
        std::uint32_t bits = (state.bitBuffer << 16) | unit;
        int count = state.bitCount + 16;
        while (count >= 6) {
            count -= 6;
            *out++ = static_cast<unsigned char>(base64::kAlphabet[(bits >> count) & 0x3F]);
        }
        state.bitBuffer = bits & ((1u << count) - 1);
        state.bitCount = static_cast<std::int16_t>(count);
        return out;
    }
    static unsigned char* EndRun(unsigned char* out, ConvertState& state) {
        if (state.bitCount > 0) {
            *out++ = static_cast<unsigned char>(
                base64::kAlphabet[(state.bitBuffer << (6 - state.bitCount)) & 0x3F]);
        }
        state.mode = 0;
        state.bitCount = 0;
        state.bitBuffer = 0;
        return out;
    }
};

// ---- ASCII runs (AsciiRuns.h) ----

template <class Reader> constexpr bool HasRun() {
    if constexpr (requires { Reader::kHasRun; }) {
        return Reader::kHasRun;
    } else {
        return false;
    }
}

// ---- The converter ----

template <class Writer> constexpr bool DropsLeadingMark() {
    if constexpr (requires { Writer::kDropsLeadingMark; }) {
        return Writer::kDropsLeadingMark;
    }
    return false;
}

// U+FEFF at the very start of the text, where a writer that drops it sees it.
template <class Writer>
bool IsLeadingMark(char32_t c, const ConvertStep& step, const unsigned char* in) {
    return DropsLeadingMark<Writer>() && c == 0xFEFF && step.OffsetOf(in) == 0;
}

// Whether the run of ASCII can start at in, with room for a whole block.
template <class Reader, class Writer>
bool AsciiRunFits(const unsigned char* in, const unsigned char* end, const unsigned char* out,
                  const unsigned char* outEnd) {
    if constexpr (Reader::kAsciiWidth != 0 && Writer::kAsciiWidth != 0 &&
                  ascii::HasRun<Reader::kAsciiWidth, Reader::kBigEndian, Writer::kAsciiWidth,
                                Writer::kBigEndian>()) {
        constexpr std::ptrdiff_t kOutRoom = ascii::kRun / Reader::kAsciiWidth * Writer::kAsciiWidth;
        return end - in >= ascii::kRun && outEnd - out >= kOutRoom &&
               ascii::StartsWithAscii<Reader::kAsciiWidth, Reader::kBigEndian>(in);
    }
    (void)in;
    (void)end;
    (void)out;
    (void)outEnd;
    return false;
}

// The one converter loop: a step of the text through a reader and a writer,
// both copied in, so that the byte stores do not force reloads of their
// tables.
template <class Reader, class Writer>
void TranscodeStep(const Reader reader, const Writer writer, ConvertStep& step,
                   ConvertState& state) {
    ConvertState local = state;
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    // Every reader joined to a writer with a beginning makes a character
    // of any input.
    if constexpr (requires { writer.Begin(out, local); }) {
        if (in < end && static_cast<std::size_t>(outEnd - out) >= Writer::kMaxUnit) {
            out = writer.Begin(out, local);
        }
    }
    // A byte-order mark can open only the text, so the runs look for one
    // only where it begins.
    const unsigned char* const markAt =
        DropsLeadingMark<Writer>() && step.inputOffset == 0 ? step.input : nullptr;
    // Whether the run of ASCII can go on at in: asked once at each change
    // between ASCII and the rest, which Chinese text makes often.
    bool ascii = AsciiRunFits<Reader, Writer>(in, end, out, outEnd);
    constexpr int kAsciiBlock = Reader::kAsciiWidth != 0 ? ascii::kRun / Reader::kAsciiWidth : 0;
    while (in < end) {
        if (ascii) {
            const int taken = ascii::Run<Reader::kAsciiWidth, Reader::kBigEndian,
                                         Writer::kAsciiWidth, Writer::kBigEndian>(in, out);
            in += taken * Reader::kAsciiWidth;
            out += taken * Writer::kAsciiWidth;
            // A whole block may go on in the next; a part ends at a unit that
            // is no ASCII.
            ascii = taken == kAsciiBlock && AsciiRunFits<Reader, Writer>(in, end, out, outEnd);
            if (ascii || in == end) {
                continue;
            }
        }
        if constexpr (HasRun<Reader>()) {
            // As many characters as the input holds and the output has room
            // for go without a test of either each.
            for (;;) {
                const std::ptrdiff_t readable = end - in - (Reader::kRunReads - Reader::kRunLength);
                const std::size_t fit =
                    std::min(readable > 0 ? static_cast<std::size_t>(readable / Reader::kRunLength)
                                          : std::size_t{0},
                             static_cast<std::size_t>(outEnd - out) / Writer::kMaxUnit);
                std::size_t done = 0;
                if (in == markAt && fit > 0 && reader.RunChar(in).c == 0xFEFF) {
                    in += Reader::kRunLength;
                    ++done;
                }
                for (; done < fit; ++done) {
                    const Read run = reader.RunChar(in);
                    if (run.c == kBad) {
                        break;
                    }
                    bool unmappable = false;
                    if constexpr (requires { writer.WriteRun(run.c, out, unmappable); }) {
                        out = writer.WriteRun(run.c, out, unmappable);
                    } else {
                        out = writer.Write(run.c, out, local, unmappable);
                    }
                    if (unmappable) {
                        step.faults.Unmappable(step.OffsetOf(in));
                    }
                    in += Reader::kRunLength;
                }
                if (done < fit || fit == 0) {
                    break;
                }
            }
            if (in == end) {
                break;
            }
            // ASCII between runs of Chinese goes back to the run of ASCII.
            ascii = AsciiRunFits<Reader, Writer>(in, end, out, outEnd);
            if (ascii) {
                continue;
            }
        }
        if (static_cast<std::size_t>(outEnd - out) < Writer::kMaxUnit) {
            break;
        }
        const Read read = reader.Read1(in, end, step.final, local);
        if (read.length < 0) {
            break;
        }
        if (read.c != kNothing && !IsLeadingMark<Writer>(read.c, step, in)) {
            if (read.c == kBad) {
                step.faults.Malformed(step.OffsetOf(in));
            }
            bool unmappable = false;
            out = writer.Write(read.c, out, local, unmappable);
            if (unmappable) {
                step.faults.Unmappable(step.OffsetOf(in));
            }
        }
        in += read.length;
        ascii = AsciiRunFits<Reader, Writer>(in, end, out, outEnd);
    }
    if (step.final && in == end) {
        while (static_cast<std::size_t>(outEnd - out) >= Writer::kMaxUnit) {
            char32_t c = kBad;
            if (!reader.Drain(local, &c)) {
                if (static_cast<std::size_t>(outEnd - out) >= Writer::kEnding) {
                    out = writer.Finish(out, local);
                }
                break;
            }
            if (c == kNothing) {
                continue;
            }
            if (c == kBad) {
                step.faults.Malformed(step.OffsetOf(in));
            }
            bool unmappable = false;
            out = writer.Write(c, out, local, unmappable);
            if (unmappable) {
                step.faults.Unmappable(step.OffsetOf(in));
            }
        }
    }
    state = local;
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
}

// What the converters that end in a writer share.
template <class Writer> class CWriterConverter : public CConverter {
public:
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override {
        return ConvertWhole(input, length, callback, userData, state, true, true);
    }

    std::size_t MaxUnitOutput() const override {
        return Writer::kMaxUnit > Writer::kEnding ? Writer::kMaxUnit : Writer::kEnding;
    }
};

template <class Reader, class Writer> class CTranscoder final : public CWriterConverter<Writer> {
public:
    // Reader and writer share the stream's state: at most one may use it.
    static_assert(!(Reader::kStateful && Writer::kStateful));

    CTranscoder(Reader reader, Writer writer)
        : m_reader(std::move(reader)), m_writer(std::move(writer)) {}

    std::int32_t Load(const char* folder) override {
        this->m_loadError.clear();
        const std::int32_t status = m_reader.Load(folder, &this->m_loadError);
        if (status < 0) {
            return status;
        }
        return m_writer.Load(folder, &this->m_loadError);
    }

    std::size_t MaxOutput(std::size_t inputLength) const override {
        return (inputLength / Reader::kMinUnit + 2) * Writer::kMaxUnit + Writer::kEnding;
    }

    std::int32_t Step(ConvertStep& step, ConvertState& state) const override {
        if (!m_reader.Ready() || !m_writer.Ready()) {
            return -1;
        }
        // Locals: the byte stores could alias the members and the state.
        const Reader reader = m_reader;
        const Writer writer = m_writer;
        TranscodeStep(reader, writer, step, state);
        return 0;
    }

private:
    Reader m_reader;
    Writer m_writer;
};

// UTF-16 or UTF-32 without a stated byte order, to a writer that needs no
// state: a byte-order mark at the start decides and is dropped; without one
// the text is little-endian, as glibc's iconv reads it. The mark is read
// here, and the rest goes through the loop with the reader of the order it
// names, which keeps that order's fast runs (a reader that chose the order
// character by character would have none). state.mode: 0 before the mark,
// 1 little-endian, 2 big-endian.
template <int kWidth, class Writer>
class CByMarkTranscoder final : public CWriterConverter<Writer> {
public:
    static_assert(!Writer::kStateful);
    // A text of nothing but the mark reaches the loop empty: a beginning
    // written there would be lost.
    static_assert(!requires(const Writer& w, unsigned char* out, ConvertState& state) {
        w.Begin(out, state);
    });
    static_assert(kWidth == 2 || kWidth == 4);

    explicit CByMarkTranscoder(Writer writer) : m_writer(std::move(writer)) {}

    std::int32_t Load(const char* folder) override {
        this->m_loadError.clear();
        return m_writer.Load(folder, &this->m_loadError);
    }

    std::size_t MaxOutput(std::size_t inputLength) const override {
        return (inputLength / kWidth + 2) * Writer::kMaxUnit + Writer::kEnding;
    }

    std::int32_t Step(ConvertStep& step, ConvertState& state) const override {
        if (!m_writer.Ready()) {
            return -1;
        }
        std::size_t mark = 0;
        if (state.mode == 0) {
            if (step.inputLength < kWidth && !step.final) {
                step.consumed = 0;
                step.produced = 0;
                return 0;
            }
            state.mode = 1;
            if (step.inputLength >= kWidth) {
                if (Unit<false>(step.input) == 0xFEFF) {
                    mark = kWidth;
                } else if (Unit<true>(step.input) == 0xFEFF) {
                    state.mode = 2;
                    mark = kWidth;
                }
            }
        }
        ConvertStep rest = step;
        rest.input += mark;
        rest.inputLength -= mark;
        rest.inputOffset += mark;
        const Writer writer = m_writer;
        if (state.mode == 2) {
            TranscodeStep(Reader<true>(), writer, rest, state);
        } else {
            TranscodeStep(Reader<false>(), writer, rest, state);
        }
        step.consumed = rest.consumed + mark;
        step.produced = rest.produced;
        step.faults = rest.faults;
        return 0;
    }

private:
    template <bool kBig>
    using Reader = std::conditional_t<kWidth == 2, Utf16Reader<kBig>, Utf32Reader<kBig>>;

    template <bool kBig> static char32_t Unit(const unsigned char* p) {
        return kWidth == 2 ? Unit16<kBig>(p) : Unit32<kBig>(p);
    }

    Writer m_writer;
};

} // namespace codec

} // namespace morvane
