// HZ to GB: 7-bit HZ text ("~{" enters GB mode, "~}" leaves it) becomes
// GB2312 bytes with the high bit set. Lines that begin with "zW" are read too:
// their rest is GB text with the high bits cleared. Lenient by design: an
// ASCII byte that is neither part of a pair nor an escape is copied as it
// comes ("~x" stays "~x", where Python's hz codec writes U+FFFD for the
// tilde: copying loses nothing). The GB output never holds a lone lead byte:
// a GB lead whose next byte cannot be its trail, and an eight-bit byte that
// does not begin a GB pair of eight-bit bytes, become the white square A1 F5,
// counted as malformed, and the byte after them is read afresh.
#pragma once

#include "converters/Converter.h"

namespace morvane {

class CHzToGb final : public CConverter {
public:
    // The states kept in ConvertState::mode between calls; any other value
    // there reads as kText.
    enum State : std::int32_t {
        kText = 0,
        kTextTilde = 1, // a "~" read, not yet emitted
        kGbLead = 2,
        kGbTrail = 3,
        kGbBlank = 4, // GB mode, after a blank where a pair would start
        kGbTilde = 5, // a "~" read in GB mode, not yet emitted
        kZ = 6,       // after a "z" that opens a line
        kZwLead = 7,
        kZwTrail = 8,
        kZwBlank = 9,
    };

    // The byte-at-a-time machine. escapeDone is the number of bytes emitted
    // last, c's included, that form an escape and leave the output: 2 for
    // "~{", "~}" and "~" before LF, 1 for "~~" (one tilde stays), else 0.
    struct Machine {
        std::int32_t state = kText;
        std::int32_t lineStart = 0;
        std::int32_t escapeDone = 0;

        // Updates the state and returns the byte to emit for c.
        unsigned char DecodeByte(unsigned char c);

    private:
        unsigned char Text(unsigned char c);
        unsigned char AfterTilde(unsigned char c, State stay);
    };

    // Rejects a null input and a length below 1 (-1, pending = length, no
    // callback). Otherwise delivers the output once, stores the state in
    // state->mode and returns 0. A GB lead byte that ends the input is left in
    // state->pending, to come back in front of the next input; a "~" that
    // ends it is held in the state: the next call for the same text emits or
    // drops it by what follows. Whether the last byte ended a line is kept in
    // the converter itself and carries into the next call, also of another
    // text.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    // As Convert, with whether the last byte ended a line kept with the text
    // in state.lineStart. A "~" that ends the text is kept as it is; a GB lead
    // byte that ends it becomes A1 F5.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override { return 2; }
    // A lead byte's substitute is two bytes.
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength + 1; }

    // One step of the converter's own machine (see Machine).
    unsigned char DecodeByte(unsigned char c) { return m_machine.DecodeByte(c); }

private:
    Machine m_machine;
};

} // namespace morvane
