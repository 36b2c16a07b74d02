// UNICODE (two-byte units, byte order from state->bigEndian) to GBK through
// the pair list "UNI2GBK.txt": the UTF-16 reader of that order joined to the
// GBK writer over the list, one direct lookup per code unit. A surrogate
// pair is one character beyond the Basic Multilingual Plane, which GBK lacks;
// a byte-order mark at the start of the text is dropped.
#pragma once

#include "converters/CodeMaps.h"
#include "converters/Converter.h"

namespace morvane {

class CUniToGbk final : public CConverter {
public:
    // fileName is not copied: it must outlive the converter.
    explicit CUniToGbk(const char* fileName) : m_fileName(fileName) {}

    // 0, or -2 when the table file cannot be opened or is damaged.
    std::int32_t Load(const char* folder) override;

    // Rejects (-1) a null input and a length below 1. ASCII units become one
    // byte; other units their GBK code, lead byte first, or A1 F5 (the white
    // square) without a mapping. An odd byte, or a high surrogate with or
    // without one, at the end is left in state->pending.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 0; }

    // The byte order comes from state.bigEndian. A unit without a mapping and
    // a surrogate pair become A1 F5 and count as unmappable; a surrogate
    // without its partner and an odd byte that ends the text become A1 F5 and
    // count as malformed. At the start of the text (state.mode bit 0 clear) a
    // byte-order mark is dropped; a mark of the other byte order than
    // state.bigEndian says switches state.bigEndian to it and tells so in
    // faults.orderFromMark.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const override;
    std::size_t MaxUnitOutput() const override { return 2; }
    std::size_t MaxOutput(std::size_t inputLength) const override { return inputLength + 1; }

private:
    // bmp: the GBK code of each unit, lead byte high, 0 for no mapping.
    CMultiByteTables m_codes;
    bool m_loaded = false;
    const char* m_fileName;
};

} // namespace morvane
