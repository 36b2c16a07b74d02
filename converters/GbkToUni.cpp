#include "converters/GbkToUni.h"

#include "converters/AsciiRuns.h"

#include "converters/TableFiles.h"

namespace morvane {

namespace {

// U+FFFD as the table writes it (bytes FD FF): the entry of a position that
// holds no character.
constexpr std::uint16_t kNoCharacter = 0xFDFF;

} // namespace

std::int32_t CGbkToUni::Load(const char* folder) {
    m_loadError.clear();
    const std::int32_t status = m_table.Load(folder, m_fileName, CountListValues::kUtf16, &m_loadError);
    if (status < 0) {
        return status;
    }
    m_substitute = m_table.MarkCodesWithoutCharacter(kNoCharacter);
    return 0;
}

std::int32_t CGbkToUni::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CGbkToUni::Step(ConvertStep& step, ConvertState& state) const {
    if (m_table.entries == nullptr) {
        return -1;
    }
    // The substitute is emitted low byte first, the reverse of a mapped entry.
    // Locals, because the byte stores below could alias the members.
    const std::uint16_t* const table = m_table.entries;
    const auto substituteFirst = static_cast<unsigned char>(m_substitute & 0xFF);
    const auto substituteSecond = static_cast<unsigned char>(m_substitute >> 8);

    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        const unsigned lead = *in;
        // ASCII widens sixteen bytes at a time.
        if (lead < 0x80 && end - in >= ascii::kRun && outEnd - out >= 32) {
            const int run = ascii::WidenRun(in, out);
            if (run > 0) {
                in += run;
                out += 2 * run;
                continue;
            }
        }
        if (outEnd - out < 2) {
            break;
        }
        if (lead < 0x80) {
            out[0] = static_cast<unsigned char>(lead);
            out[1] = 0;
            out += 2;
            ++in;
            continue;
        }
        std::uint16_t entry = kNoCharacter;
        if (end - in >= 2) {
            if (!IsInvalidGbkPair(lead, in[1])) {
                entry = table[GbkPosition(lead, in[1])];
            }
        } else if (!step.final && lead != 0x80 && lead != 0xFF) {
            break; // the trail may come with the next input
        }
        if (entry == kNoCharacter) {
            // The lead alone becomes the substitute; what follows it is read
            // afresh.
            step.faults.Malformed(step.OffsetOf(in));
            out[0] = substituteFirst;
            out[1] = substituteSecond;
            ++in;
        } else {
            out[0] = static_cast<unsigned char>(entry >> 8);
            out[1] = static_cast<unsigned char>(entry & 0xFF);
            in += 2;
        }
        out += 2;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    state.bigEndian = 0;
    return 0;
}

} // namespace morvane
