#include "converters/UniToGbk.h"

#include "converters/ByteOrderMarks.h"
#include "converters/Codecs.h"
#include "converters/TableFiles.h"

#include <memory>
#include <new>

namespace morvane {

namespace {

// GB2312's white square, for a character GBK cannot hold and for input that
// is no UTF-16.
constexpr std::uint16_t kNoMapping = 0xA1F5;

// state.mode: the start of the text, where a byte-order mark may stand, is
// behind us.
constexpr std::int32_t kPastStart = 1;

// The operation tells of every U+FFFD it could not write, and of a text cut
// inside a surrogate pair unit by unit.
template <bool kBig>
using OperationReader = codec::Utf16Reader<kBig, codec::CutPair::kSurrogateThenByte>;

} // namespace

std::int32_t CUniToGbk::Load(const char* folder) {
    m_loadError.clear();
    m_loaded = false;
    // Keyed by the code unit with its bytes exchanged.
    const std::unique_ptr<std::uint16_t[]> slots(new (std::nothrow)
                                                     std::uint16_t[kPairListSlots]());
    if (slots == nullptr) {
        return -2;
    }
    const std::int32_t status = LoadPairList(folder, m_fileName, slots.get(), &m_loadError);
    if (status < 0) {
        return status;
    }
    m_codes.bmp.assign(0x10000, 0);
    for (std::uint32_t unit = 0x80; unit < 0x10000; ++unit) {
        m_codes.bmp[unit] = slots[((unit & 0xFF) << 8) | (unit >> 8)];
    }
    m_loaded = true;
    return 0;
}

std::int32_t CUniToGbk::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CUniToGbk::Step(ConvertStep& step, ConvertState& state) const {
    if (!m_loaded) {
        return -1;
    }
    std::size_t mark = 0;
    if ((state.mode & kPastStart) == 0) {
        // A mark is no character of the text: GBK gets none. One in the
        // other order than the operation's says how the text was written.
        const ByteOrderMark::Scan found =
            ByteOrderMark::Utf16(step.input, step.inputLength, step.final, state.bigEndian != 0);
        if (found.found == ByteOrderMark::Found::kUndecided) {
            step.consumed = 0;
            step.produced = 0;
            return 0;
        }
        if (found.found == ByteOrderMark::Found::kSwapped) {
            state.bigEndian = state.bigEndian != 0 ? 0 : 1;
            step.faults.orderFromMark = state.bigEndian != 0 ? TextFaults::MarkOrder::kBigEndian
                                                             : TextFaults::MarkOrder::kLittleEndian;
        }
        mark = found.length;
        state.mode |= kPastStart;
    }
    ConvertStep rest = step;
    rest.input += mark;
    rest.inputLength -= mark;
    rest.inputOffset += mark;
    const codec::DoubleByteWriter writer(m_codes, kNoMapping, codec::ReplacementIn::kUnmappable);
    if (state.bigEndian != 0) {
        codec::TranscodeStep(OperationReader<true>(), writer, rest, state);
    } else {
        codec::TranscodeStep(OperationReader<false>(), writer, rest, state);
    }
    step.consumed = rest.consumed + mark;
    step.produced = rest.produced;
    step.faults = rest.faults;
    return 0;
}

} // namespace morvane
