// The converter interface: what every converter implements, and the records a
// caller and a converter exchange. Converters include this header and the
// support library only, never the engine.
//
// Status values: every operation returns a 32-bit signed status, 0 or more for
// success and negative for failure: -1 rejected input or general failure, -2 a
// table file that cannot be opened or is damaged, -4 a GBK code beyond a
// table's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace morvane {

// Encodings and text forms known to the engine. UNICODE (5) is two-byte units
// in either byte order; the order travels in ConvertState::bigEndian.
using EncodingCode = std::int32_t;

namespace Encoding {
inline constexpr EncodingCode kGb = 0;
inline constexpr EncodingCode kBig5 = 1;
inline constexpr EncodingCode kPinyin = 2;
inline constexpr EncodingCode kComponents = 3;
inline constexpr EncodingCode kHz = 4;
inline constexpr EncodingCode kUnicode = 5;
inline constexpr EncodingCode kUtf8 = 6;
inline constexpr EncodingCode kUtf7 = 7;
inline constexpr EncodingCode kGbk = 8;
inline constexpr EncodingCode kGb18030 = 9;
} // namespace Encoding

// Owned by the caller, one per text. Before the first call for a text
// everything is 0 except bigEndian, which gives the byte order of the UNICODE
// side. After a call, mode, bitCount, bitBuffer and lineStart hold the state
// the next call for the same text starts from, and pending the number of
// trailing input bytes left unconverted.
struct ConvertState {
    std::int32_t pending = 0;
    std::int32_t mode = 0;
    std::int32_t bigEndian = 0;
    std::int16_t bitCount = 0;
    std::uint32_t bitBuffer = 0;
    // 1 when the last byte the text gave a line-oriented reader (HZ) ended a
    // line. It belongs to the text: converters are shared between streams.
    std::int32_t lineStart = 0;
};

// Receives a converter's whole output once per accepted Convert call. The
// bytes are only lent for the duration of the call: copy them to keep them.
// Returns 1 when the bytes were stored, -1 otherwise.
using OutputCallback = std::int32_t (*)(const unsigned char* data, std::int32_t length,
                                        std::int32_t pending, void* userData);

// What a conversion could not carry over faithfully: input that is not text
// in the source encoding, and characters the target cannot hold. Each became
// a substitute. Offsets count bytes from the start of the text.
struct TextFaults {
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    // The byte order a UNICODE text was read in when its byte-order mark
    // contradicted the order the operation asked for: the mark wins, and the
    // user is told. Not a fault: nothing was replaced.
    enum class MarkOrder : std::uint8_t { kAsAsked, kBigEndian, kLittleEndian };

    std::uint64_t malformed = 0;
    std::uint64_t unmappable = 0;
    std::uint64_t firstMalformedAt = kNone;
    std::uint64_t firstUnmappableAt = kNone;
    MarkOrder orderFromMark = MarkOrder::kAsAsked;

    void Malformed(std::uint64_t offset) {
        if (malformed++ == 0) {
            firstMalformedAt = offset;
        }
    }
    void Unmappable(std::uint64_t offset) {
        if (unmappable++ == 0) {
            firstUnmappableAt = offset;
        }
    }
    bool Any() const { return malformed != 0 || unmappable != 0; }
};

// One step of a streamed conversion: the input at hand and the room for its
// output. The converter fills in consumed, produced and faults.
struct ConvertStep {
    const unsigned char* input = nullptr;
    std::size_t inputLength = 0;
    unsigned char* output = nullptr;
    std::size_t outputCapacity = 0;
    // No input follows this step's: nothing may stay pending. An incomplete
    // sequence becomes a substitute, a held-back tail is converted, a text form
    // writes its ending.
    bool final = false;
    // Offset of input[0] from the start of the text, for the faults' offsets.
    std::uint64_t inputOffset = 0;

    std::size_t consumed = 0;
    std::size_t produced = 0;
    TextFaults faults;

    // Offset in the text of a byte of this step's input.
    std::uint64_t OffsetOf(const unsigned char* at) const {
        return inputOffset + static_cast<std::uint64_t>(at - input);
    }
};

class CPhraseTable;

// One conversion. Calling order: construct, Load once, then any number of
// Step or Convert calls, then destroy. After Load a converter is read-only:
// Step may run on several threads at once, each stream with its own
// ConvertState. Convert serves one whole text at a time and is not safe for
// concurrent calls.
class CConverter {
public:
    CConverter() = default;
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;
    virtual ~CConverter();

    // Accepting: delivers the whole output through exactly one callback (also
    // when it is empty), sets state->pending and returns 0. Rejecting: sets
    // state->pending to length, makes no callback and returns -1. Any other
    // negative value is a converter-specific failure after which anything
    // delivered must be discarded. The input is only read.
    virtual std::int32_t Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state);

    // folder ends with '/'; table-driven converters append their file name.
    // Negative when the converter cannot work; LoadError() then says why.
    virtual std::int32_t Load(const char* folder);

    virtual std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t);

    // Converts step.input into step.output as far as both allow, carrying
    // state from step to step in *state. It stops only (a) when all input is
    // consumed, (b) before a tail that more input could still change, which
    // the caller hands back in front of the next step's input (never when
    // step.final), or (c) when less room is left than MaxUnitOutput(). With at
    // least MaxUnitOutput() bytes of room, a final step always consumes input
    // or writes output until it is done. 0, or -1 when the converter cannot
    // convert at all (no table); the base converter converts nothing.
    virtual std::int32_t Step(ConvertStep& step, ConvertState& state) const;

    // The most output bytes one unit of input can take, the text form's
    // ending included: room a step needs to make progress.
    virtual std::size_t MaxUnitOutput() const;

    // The most output bytes a final step over inputLength bytes can write
    // from the start state, or SIZE_MAX when no such bound is small (texts
    // whose units expand to table values).
    virtual std::size_t MaxOutput(std::size_t inputLength) const;

    // The phrase table a converter that writes readings reads, so that a
    // request's style can read it too; null for every other converter.
    virtual const CPhraseTable* Phrases() const { return nullptr; }

    // Why the last Load failed, naming the file and the fault; empty after a
    // successful Load.
    const char* LoadError() const { return m_loadError.c_str(); }

protected:
    // Convert over Step: one step over the whole input into an output sized
    // by MaxOutput (grown as needed for unbounded forms), delivered once.
    // final says whether the whole input is the whole text: text forms write
    // their ending; encodings leave an incomplete tail in state->pending.
    // Rejects (-1) a null input of positive length, a negative length, and a
    // length of 0 unless acceptEmpty, and an output beyond the 32-bit length.
    std::int32_t ConvertWhole(const unsigned char* input, std::int32_t length,
                              OutputCallback callback, void* userData, ConvertState* state,
                              bool final, bool acceptEmpty);

    std::string m_loadError;
};

} // namespace morvane
