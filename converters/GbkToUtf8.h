// GB and GBK to UTF-8 through the UTF-8 list "gbk2utf8.txt", whose 22046 slots
// cover the GBK code space without its user-defined areas: the GBK reader over
// the list joined to a writer of the sequences it holds. ASCII is copied.
// Keeps no state between calls.
#pragma once

#include "converters/CodeMaps.h"
#include "converters/Converter.h"

namespace morvane {

class CGbkToUtf8 final : public CConverter {
public:
    // fileName is not copied: it must outlive the converter.
    explicit CGbkToUtf8(const char* fileName) : m_fileName(fileName) {}
    ~CGbkToUtf8() override;

    // 0, or -2 when the table file cannot be opened or is damaged.
    std::int32_t Load(const char* folder) override;

    // Rejects (-1) a null input and a length below 1, and an output that would
    // not fit the 32-bit length. A lead byte whose pair holds no character
    // (no slot, a slot that holds 0, or a code GBK leaves empty:
    // GbkCodeSpace.h) becomes U+FFFD (EF BF BD) on its own, and the byte
    // after it is read afresh; so do 0x80 and 0xFF. Only a lead byte (0x81 to
    // 0xFE) at the very end is left in state->pending.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    // A lead byte that ends the text becomes U+FFFD too; both count as
    // malformed.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    // A sequence goes out as a store of four bytes, the last of them room.
    std::size_t MaxUnitOutput() const override { return 4; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 3 * inputLength + 1; }

    // The slot of a double-byte code (lead byte in bits 15 to 8), or -1 when
    // the code has none.
    static std::int32_t SlotOfCode(std::uint32_t code);
    // Writes the slot's UTF-8 bytes, zero-padded, into utf8[0..3] and returns
    // 0; -1 for a code without a slot, -3 for a slot that holds 0 (utf8 then
    // untouched).
    std::int32_t LookupUtf8(std::uint32_t code, unsigned char utf8[4]) const;

private:
    void BuildPairIndex();

    std::uint32_t* m_table = nullptr; // kUtf8ListSlots packed slots
    const char* m_fileName;
    // The UTF-8 sequence of every pair, for the reader.
    CMultiByteTables m_units;
    bool m_loaded = false;
};

} // namespace morvane
