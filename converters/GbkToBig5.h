// GBK (GB2312 included) to BIG5, each character to the BIG5 code of its
// traditional form as the count-prefixed table "GBK2BIG5.txt" gives it: the
// GBK reader over the table joined to a writer of its codes. ASCII is
// copied; output and input bytes keep their positions. Keeps no state between
// calls.
#pragma once

#include "converters/CodeMaps.h"
#include "converters/Converter.h"
#include "converters/TableFiles.h"

namespace morvane {

class CGbkToBig5 final : public CConverter {
public:
    // fileName is not copied: it must outlive the converter.
    explicit CGbkToBig5(const char* fileName) : m_fileName(fileName) {}

    // 0, or -2 when the table file cannot be opened or is damaged.
    std::int32_t Load(const char* folder) override;

    // Rejects (-1) a null input and a length below 1. A lead byte (0x81 to
    // 0xFE) at the very end is left in state->pending.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 1; }

    // A lead byte whose pair holds no character (an invalid pair, an
    // unassigned or user-defined code: GbkCodeSpace.h) becomes the last table
    // entry, low byte first (the placeholder), on its own, and the byte after
    // it is read afresh; so do 0x80, 0xFF and a lead byte that ends the text.
    // Each counts as malformed. A character the table gives the placeholder,
    // other than the white square A1 F5 itself, counts as unmappable.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override { return 2; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength; }

    // Step's rules for the one byte or character at in (in < end): writes
    // its BIG5 bytes at out, counts its faults in step, and returns the input
    // bytes it took, or 0 when it needs the next input (a lead byte at the
    // end, step not final) or out has less than two bytes of room.
    std::size_t ConvertUnit(const unsigned char* in, const unsigned char* end, unsigned char* out,
                            const unsigned char* outEnd, ConvertStep& step,
                            std::size_t* written) const;
    // The bytes of the unit at in (in < end) as Step reads it, or -1 for a
    // lead byte that ends the input and waits for its trail.
    std::ptrdiff_t UnitLength(const unsigned char* in, const unsigned char* end) const;

    // Whether a loaded converter has a character for the pair.
    bool HasCharacter(unsigned lead, unsigned trail) const {
        return lead >= 0x81 && lead <= 0xFE &&
               !IsCodeMark(m_codes.pairs[((lead - 0x81) << 8) | (trail & 0xFF)]);
    }

private:
    // The entry of a position that holds no character: no BIG5 code is 00 00.
    static constexpr std::uint16_t kNoCharacter = 0;

    const char* m_fileName;
    // The table's BIG5 code of each pair, for the reader; the codes the
    // table gives the placeholder for a character BIG5 lacks are marked.
    CMultiByteTables m_codes;
    bool m_loaded = false;
    // The file's last entry, low byte first, packed as the codes are.
    std::uint32_t m_substitute = 0;
};

} // namespace morvane
