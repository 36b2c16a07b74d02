#include "converters/GbkToUtf8.h"

#include "converters/Codecs.h"

#include "converters/GbkCodeSpace.h"
#include "converters/TableFiles.h"

#include <cstdlib>

namespace morvane {

namespace {

// The list's sequences are written as they are.
using Utf8Bytes = codec::TableBytesWriter<3>;

constexpr unsigned char kReplacementBytes[3] = {0xEF, 0xBF, 0xBD};
constexpr std::uint32_t kReplacement = Utf8Bytes::Pack(kReplacementBytes, 3);

struct Block {
    unsigned firstLead;
    unsigned lastLead;
    unsigned lastTrail; // first trail: 0xA1 in the block that skips 0x40-0xA0, else 0x40
    std::int32_t slotsPerRow;
    std::int32_t firstSlot;
};

// The GBK code space without its user-defined areas, row by row.
constexpr Block kBlocks[] = {
    {0x81, 0xA0, 0xFE, 190, 0},   {0xA1, 0xA7, 0xFE, 94, 6080},  {0xA8, 0xA9, 0xFE, 190, 6738},
    {0xAA, 0xAF, 0xA0, 96, 7118}, {0xB0, 0xF7, 0xFE, 190, 7694}, {0xF8, 0xFE, 0xA0, 96, 21374},
};

} // namespace

std::int32_t CGbkToUtf8::SlotOfCode(std::uint32_t code) {
    const unsigned lead = (code >> 8) & 0xFF;
    const unsigned trail = code & 0xFF;
    if (code > 0xFFFF || lead < 0x81 || lead > 0xFE) {
        return -1;
    }
    for (const Block& block : kBlocks) {
        if (lead > block.lastLead) {
            continue;
        }
        std::int32_t offset;
        if (block.slotsPerRow == 94) {
            if (trail < 0xA1 || trail > block.lastTrail) {
                return -1;
            }
            offset = static_cast<std::int32_t>(trail - 0xA1);
        } else {
            if (trail < 0x40 || trail == 0x7F || trail > block.lastTrail) {
                return -1;
            }
            offset = static_cast<std::int32_t>(trail < 0x7F ? trail - 0x40 : trail - 0x41);
        }
        return block.firstSlot +
               static_cast<std::int32_t>(lead - block.firstLead) * block.slotsPerRow + offset;
    }
    return -1;
}

std::int32_t CGbkToUtf8::LookupUtf8(std::uint32_t code, unsigned char utf8[4]) const {
    const std::int32_t slot = SlotOfCode(code);
    if (slot < 0) {
        return -1;
    }
    const std::uint32_t packed = m_table != nullptr ? m_table[slot] : 0;
    if ((packed & 0xFFFFFF) == 0) {
        return -3;
    }
    utf8[0] = static_cast<unsigned char>(packed >> 16);
    utf8[1] = static_cast<unsigned char>(packed >> 8);
    utf8[2] = static_cast<unsigned char>(packed);
    utf8[3] = 0;
    return 0;
}

CGbkToUtf8::~CGbkToUtf8() {
    std::free(m_table);
}

std::int32_t CGbkToUtf8::Load(const char* folder) {
    std::free(m_table);
    m_table = nullptr;
    m_loaded = false;
    m_loadError.clear();
    const std::int32_t status = LoadUtf8List(folder, m_fileName, &m_table, &m_loadError);
    if (status < 0) {
        return status;
    }
    BuildPairIndex();
    m_loaded = true;
    return 0;
}

// Resolves every pair once, so that converting is one load per pair: no block
// search, and no test of the code space.
void CGbkToUtf8::BuildPairIndex() {
    FillGbkPairs(m_units, [&](unsigned lead, unsigned trail) {
        const std::uint32_t code = (lead << 8) | trail;
        unsigned char utf8[4] = {};
        // The stored sequence ends at its first zero byte; an empty one would
        // make the code vanish, so it holds no character either.
        if (!GbkCodeSpace::HoldsCharacter(lead, trail) || LookupUtf8(code, utf8) != 0 ||
            utf8[0] == 0) {
            return CodeMark::kMalformed;
        }
        return Utf8Bytes::Pack(utf8, utf8[1] == 0 ? 1u : utf8[2] == 0 ? 2u : 3u);
    });
}

std::int32_t CGbkToUtf8::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CGbkToUtf8::Step(ConvertStep& step, ConvertState& state) const {
    if (!m_loaded) {
        return -1;
    }
    codec::TranscodeStep(codec::DoubleByteReader(m_units), Utf8Bytes(kReplacement), step, state);
    return 0;
}

} // namespace morvane
