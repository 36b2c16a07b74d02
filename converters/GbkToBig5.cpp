#include "converters/GbkToBig5.h"

#include "converters/AsciiRuns.h"

#include "converters/TableFiles.h"

namespace morvane {

namespace {

// GBK's own white square, which BIG5 holds as the placeholder itself.
constexpr unsigned kWhiteSquareLead = 0xA1;
constexpr unsigned kWhiteSquareTrail = 0xF5;

} // namespace

std::int32_t CGbkToBig5::Load(const char* folder) {
    m_loadError.clear();
    const std::int32_t status = m_table.Load(folder, m_fileName, CountListValues::kBig5, &m_loadError);
    if (status < 0) {
        return status;
    }
    m_substitute = m_table.MarkCodesWithoutCharacter(kNoCharacter);
    return 0;
}

std::int32_t CGbkToBig5::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::size_t CGbkToBig5::ConvertUnit(const unsigned char* in, const unsigned char* end,
                                    unsigned char* out, const unsigned char* outEnd,
                                    ConvertStep& step, std::size_t* written) const {
    const unsigned lead = *in;
    if (lead < 0x80) {
        if (out == outEnd) {
            return 0;
        }
        *out = static_cast<unsigned char>(lead);
        *written = 1;
        return 1;
    }
    if (outEnd - out < 2) {
        return 0;
    }
    std::uint16_t entry = kNoCharacter;
    if (end - in >= 2) {
        if (!IsInvalidGbkPair(lead, in[1])) {
            entry = m_table.entries[GbkPosition(lead, in[1])];
        }
    } else if (!step.final && lead != 0x80 && lead != 0xFF) {
        return 0; // the trail may come with the next input
    }
    // The substitute is emitted low byte first, the reverse of a mapped
    // entry; a character the table gives the substitute's bytes (the
    // placeholder) is one BIG5 lacks.
    const auto substituteFirst = static_cast<unsigned char>(m_substitute & 0xFF);
    const auto substituteSecond = static_cast<unsigned char>(m_substitute >> 8);
    *written = 2;
    if (entry == kNoCharacter) {
        // The lead alone becomes the substitute; what follows it is read
        // afresh.
        step.faults.Malformed(step.OffsetOf(in));
        out[0] = substituteFirst;
        out[1] = substituteSecond;
        return 1;
    }
    const auto placeholder = static_cast<std::uint16_t>((substituteFirst << 8) | substituteSecond);
    if (entry == placeholder && (lead != kWhiteSquareLead || in[1] != kWhiteSquareTrail)) {
        step.faults.Unmappable(step.OffsetOf(in));
    }
    out[0] = static_cast<unsigned char>(entry >> 8);
    out[1] = static_cast<unsigned char>(entry & 0xFF);
    return 2;
}

std::int32_t CGbkToBig5::Step(ConvertStep& step, ConvertState&) const {
    if (m_table.entries == nullptr) {
        return -1;
    }
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        // ASCII goes sixteen bytes at a time.
        if (*in < 0x80 && end - in >= ascii::kRun && outEnd - out >= 16) {
            const int run = ascii::CopyRun(in, out);
            if (run > 0) {
                in += run;
                out += run;
                continue;
            }
        }
        std::size_t written = 0;
        const std::size_t taken = ConvertUnit(in, end, out, outEnd, step, &written);
        if (taken == 0) {
            break;
        }
        in += taken;
        out += written;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

} // namespace morvane
