#include "converters/GbkToUtf8.h"

#include "converters/AsciiRuns.h"

#include "converters/GbkCodeSpace.h"
#include "converters/TableFiles.h"

#include <cstdlib>

namespace morvane {

namespace {

// U+FFFD in UTF-8 with its byte count in the top byte, as m_pairs holds it.
constexpr std::uint32_t kReplacement = 0x03BDBFEFu;
// A pair that holds no character.
constexpr std::uint32_t kNoCharacter = 0;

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
    std::free(m_pairs);
}

std::int32_t CGbkToUtf8::Load(const char* folder) {
    std::free(m_table);
    std::free(m_pairs);
    m_pairs = nullptr;
    m_loadError.clear();
    const std::int32_t status = LoadUtf8List(folder, m_fileName, &m_table, &m_loadError);
    if (status < 0) {
        return status;
    }
    m_pairs = static_cast<std::uint32_t*>(std::malloc(128 * 256 * sizeof(std::uint32_t)));
    if (m_pairs == nullptr) {
        std::free(m_table);
        m_table = nullptr;
        return -2;
    }
    BuildPairIndex();
    return 0;
}

// Resolves every pair once, so that converting is one load per pair: no block
// search, and no test of the code space.
void CGbkToUtf8::BuildPairIndex() {
    for (std::uint32_t code = 0x8000; code <= 0xFFFF; ++code) {
        unsigned char utf8[4] = {};
        std::uint32_t entry = kNoCharacter;
        // The stored sequence ends at its first zero byte; an empty one would
        // make the code vanish, so it holds no character either.
        if (GbkCodeSpace::HoldsCharacter(code >> 8, code & 0xFF) && LookupUtf8(code, utf8) == 0 &&
            utf8[0] != 0) {
            const std::uint32_t count = utf8[1] == 0 ? 1u : utf8[2] == 0 ? 2u : 3u;
            entry = utf8[0] | (std::uint32_t{utf8[1]} << 8) | (std::uint32_t{utf8[2]} << 16) |
                    (count << 24);
        }
        m_pairs[code - 0x8000] = entry;
    }
}

std::int32_t CGbkToUtf8::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CGbkToUtf8::Step(ConvertStep& step, ConvertState&) const {
    if (m_pairs == nullptr) {
        return -1;
    }
    // A local, because the byte stores below could alias the member.
    const std::uint32_t* const pairs = m_pairs;
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        const unsigned lead = *in;
        // ASCII goes sixteen bytes at a time.
        if (lead < 0x80 && end - in >= ascii::kRun && outEnd - out >= 16) {
            const int run = ascii::CopyRun(in, out);
            if (run > 0) {
                in += run;
                out += run;
                continue;
            }
        }
        if (lead < 0x80) {
            if (out == outEnd) {
                break;
            }
            *out++ = static_cast<unsigned char>(lead);
            ++in;
            continue;
        }
        if (outEnd - out < 3) {
            break;
        }
        std::uint32_t entry = kNoCharacter;
        if (end - in >= 2) {
            entry = pairs[((lead - 0x80) << 8) | in[1]];
        } else if (!step.final && lead != 0x80 && lead != 0xFF) {
            break; // the trail may come with the next input
        }
        if (entry == kNoCharacter) {
            // The lead alone becomes U+FFFD; what follows it is read afresh.
            step.faults.Malformed(step.OffsetOf(in));
            entry = kReplacement;
            in += 1;
        } else {
            in += 2;
        }
        out[0] = static_cast<unsigned char>(entry);
        out[1] = static_cast<unsigned char>(entry >> 8);
        out[2] = static_cast<unsigned char>(entry >> 16);
        out += entry >> 24;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

} // namespace morvane
