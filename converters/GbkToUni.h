// GBK (GB2312 included) to UNICODE, two-byte units little-endian: the GBK
// reader over the count-prefixed table "GBK2UNI.txt", joined to the UTF-16LE
// writer. Keeps no state between calls.
#pragma once

#include "converters/CodeMaps.h"
#include "converters/Converter.h"

namespace morvane {

class CGbkToUni final : public CConverter {
public:
    // fileName is not copied: it must outlive the converter.
    explicit CGbkToUni(const char* fileName) : m_fileName(fileName) {}

    // 0, or -2 when the table file cannot be opened or is damaged.
    std::int32_t Load(const char* folder) override;

    // Rejects (-1) a null input and a length below 1, and an output that would
    // not fit the 32-bit length. A lead byte (0x81 to 0xFE) at the very end is
    // left in state->pending. Sets state->bigEndian to 0 after every accepted
    // call.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 1; }

    // A lead byte whose pair holds no character (an invalid pair, an
    // unassigned or user-defined code: GbkCodeSpace.h) becomes the last table
    // entry, low byte first, on its own, and the byte after it is read
    // afresh; so do 0x80, 0xFF and a lead byte that ends the text. Each counts
    // as malformed.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override { return 4; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return 2 * inputLength + 4; }

private:
    const char* m_fileName;
    // The table's UTF-16 unit of each pair, for the reader.
    CMultiByteTables m_units;
    bool m_loaded = false;
    std::uint16_t m_substitute = 0xFFFD; // the file's last entry
};

} // namespace morvane
