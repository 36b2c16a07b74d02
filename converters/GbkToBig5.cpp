/*
 * Converts GBK to BIG5 one character at a time, using codes that Load packs in advance. Load marks
 * each pair as malformed, mapped, or mapped to the placeholder, so converting is a lookup that
 * reports those marks. Step streams a buffer and Convert wraps it for one text, while ConvertUnit
 * and UnitLength apply the same reading to a single unit for callers that add rules of their own.
 * Step refuses to run until a Load has succeeded.
 */
#include "converters/GbkToBig5.h"

#include "converters/Codecs.h"
#include "converters/TableFiles.h"

namespace morvane {

namespace {

using Big5Bytes = codec::TableBytesWriter<2>;

// GBK's own white square, which BIG5 holds as the placeholder itself.
constexpr unsigned kWhiteSquareLead = 0xA1;
constexpr unsigned kWhiteSquareTrail = 0xF5;

} // namespace

std::int32_t CGbkToBig5::Load(const char* folder) {
    m_loadError.clear();
    // Set again only at the very end, so a Load that fails over an earlier table leaves Step
    // returning -1.
    m_loaded = false;
    CountPrefixedTable table;
    const std::int32_t status =
        table.Load(folder, m_fileName, CountListValues::kBig5, &m_loadError);
    if (status < 0) {
        return status;
    }
    // The substitute is written low byte first, the reverse of a mapped
    // entry; a character the table gives the substitute's bytes (the
    // placeholder) is one BIG5 lacks.
    const std::uint16_t substitute = table.MarkCodesWithoutCharacter(kNoCharacter);
    const unsigned char substituteBytes[2] = {static_cast<unsigned char>(substitute & 0xFF),
                                              static_cast<unsigned char>(substitute >> 8)};
    m_substitute = Big5Bytes::Pack(substituteBytes, 2);
    // Swapping the bytes gives the value a mapped entry would have for the same output: a
    // substitute of 0xA1BC is written BC A1, and so is an entry of 0xBCA1.
    const auto placeholder = static_cast<std::uint16_t>((substitute << 8) | (substitute >> 8));
    FillGbkPairs(m_codes, [&](unsigned lead, unsigned trail) {
        if (IsInvalidGbkPair(lead, trail)) {
            return CodeMark::kMalformed;
        }
        const std::uint16_t entry = table.entries[GbkPosition(lead, trail)];
        if (entry == kNoCharacter) {
            return CodeMark::kMalformed;
        }
        // A1 F5 is exempt because the placeholder is its true BIG5 form; without the exception
        // each white square would be reported as unmappable.
        const bool lacking =
            entry == placeholder && (lead != kWhiteSquareLead || trail != kWhiteSquareTrail);
        const unsigned char bytes[2] = {static_cast<unsigned char>(entry >> 8),
                                        static_cast<unsigned char>(entry & 0xFF)};
        return Big5Bytes::Pack(bytes, 2) | (lacking ? Big5Bytes::kLacking : 0);
    });
    m_loaded = true;
    return 0;
}

std::int32_t CGbkToBig5::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    // Not final, so a lead byte at the end stays pending instead of becoming a substitute; an
    // empty text is rejected.
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::size_t CGbkToBig5::ConvertUnit(const unsigned char* in, const unsigned char* end,
                                    unsigned char* out, const unsigned char* outEnd,
                                    ConvertStep& step, std::size_t* written) const {
    // Room is checked before anything is read or counted, so a unit retried with more room does
    // not report its fault twice. ASCII needs one byte, anything else two.
    if (out == outEnd || (*in >= 0x80 && outEnd - out < 2)) {
        return 0;
    }
    ConvertState none;
    const codec::Read read = codec::DoubleByteReader(m_codes).Read1(in, end, step.final, none);
    if (read.length <= 0) {
        return 0; // the trail may come with the next input
    }
    if (read.c == codec::kBad) {
        step.faults.Malformed(step.OffsetOf(in));
    }
    bool unmappable = false;
    unsigned char* const next = Big5Bytes(m_substitute).Write(read.c, out, none, unmappable);
    if (unmappable) {
        step.faults.Unmappable(step.OffsetOf(in));
    }
    *written = static_cast<std::size_t>(next - out);
    return static_cast<std::size_t>(read.length);
}

std::ptrdiff_t CGbkToBig5::UnitLength(const unsigned char* in, const unsigned char* end) const {
    ConvertState none;
    return codec::DoubleByteReader(m_codes).Read1(in, end, false, none).length;
}

std::int32_t CGbkToBig5::Step(ConvertStep& step, ConvertState& state) const {
    if (!m_loaded) {
        return -1;
    }
    codec::TranscodeStep(codec::DoubleByteReader(m_codes), Big5Bytes(m_substitute), step, state);
    return 0;
}

} // namespace morvane
