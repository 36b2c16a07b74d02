// GBK (GB2312 included) to BIG5, each character to the BIG5 code of its
// traditional form as the count-prefixed table "GBK2BIG5.txt" gives it. ASCII
// is copied; output and input bytes keep their positions. Keeps no state
// between calls.
#pragma once

#include "converters/TableFiles.h"
#include "engine/Morvane.h"

class CGbkToBig5 final : public CConverter {
public:
    // fileName is not copied: it must outlive the converter.
    explicit CGbkToBig5(const char* fileName) : m_fileName(fileName) {}

    // 0, or -2 when the table file cannot be opened or its table allocated.
    std::int32_t Load(const char* folder) override;

    // Rejects (-1) a null input and a length below 1. A lead byte at the very
    // end is left in state->pending. An invalid pair (lead 0x80 or 0xFF, trail
    // below 0x40 or 0xFF) takes both bytes and becomes the last table entry,
    // low byte first. -4 when a double-byte code lies beyond the table: what
    // came before it has been delivered.
    std::int32_t Convert(const unsigned char* input, std::int32_t length, OutputCallback callback,
                         void* userData, ConvertState* state) override;
    std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) override { return 1; }

private:
    const char* m_fileName;
    CountPrefixedTable m_table; // entry: BIG5 lead byte in the high 8 bits
};
