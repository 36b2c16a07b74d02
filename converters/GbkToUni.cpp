#include "converters/GbkToUni.h"

#include "converters/Codecs.h"
#include "converters/TableFiles.h"

namespace morvane {

namespace {

// U+FFFD as the table writes it (bytes FD FF): the entry of a position that
// holds no character.
constexpr std::uint16_t kNoCharacter = 0xFDFF;

} // namespace

std::int32_t CGbkToUni::Load(const char* folder) {
    m_loadError.clear();
    m_loaded = false;
    CountPrefixedTable table;
    const std::int32_t status =
        table.Load(folder, m_fileName, CountListValues::kUtf16, &m_loadError);
    if (status < 0) {
        return status;
    }
    // The substitute is written low byte first, the reverse of a mapped
    // entry, whose first output byte is its high 8 bits.
    m_substitute = table.MarkCodesWithoutCharacter(kNoCharacter);
    FillGbkPairs(m_units, [&](unsigned lead, unsigned trail) {
        if (IsInvalidGbkPair(lead, trail)) {
            return CodeMark::kMalformed;
        }
        const std::uint16_t entry = table.entries[GbkPosition(lead, trail)];
        return entry == kNoCharacter
                   ? CodeMark::kMalformed
                   : std::uint32_t{static_cast<std::uint16_t>((entry >> 8) | (entry << 8))};
    });
    m_loaded = true;
    return 0;
}

std::int32_t CGbkToUni::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CGbkToUni::Step(ConvertStep& step, ConvertState& state) const {
    if (!m_loaded) {
        return -1;
    }
    const codec::DoubleByteReader reader(m_units);
    const codec::Utf16Writer<false> writer(m_substitute);
    codec::TranscodeStep(reader, writer, step, state);
    state.bigEndian = 0;
    return 0;
}

} // namespace morvane
