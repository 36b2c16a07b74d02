/*
 * Rewrites little-endian UTF-32 text by replacing the longest table key found at each position
 * with its value and copying units that start no key. Load fills the trie with values already
 * encoded as output bytes, so Step can copy them straight out. Step returns -1 until a Load has
 * succeeded, and Convert passes a whole text to ConvertWhole. Progress lives in the step's counts,
 * not in the object or the ConvertState.
 */
#include "converters/TextForm.h"

#include <cstring>

namespace morvane {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Assembles the unit byte by byte, so neither alignment nor the host's byte order matters: 2D 4E
// 00 00 gives 0x4E2D.
std::uint32_t ReadUnit(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void WriteUnit(unsigned char* at, std::uint32_t scalar) {
    at[0] = static_cast<unsigned char>(scalar);
    at[1] = static_cast<unsigned char>(scalar >> 8);
    at[2] = static_cast<unsigned char>(scalar >> 16);
    at[3] = static_cast<unsigned char>(scalar >> 24);
}

bool IsScalar(std::uint32_t unit) {
    return unit <= 0x10FFFF && (unit < 0xD800 || unit > 0xDFFF);
}

} // namespace

CTextForm::CTextForm(const char* fileName) : m_fileName(fileName) {}

std::int32_t CTextForm::Load(const char* folder) {
    m_loadError.clear();
    // Cleared before reading, so a failed reload leaves Step refusing to convert.
    m_loaded = false;
    const std::string path = std::string(folder != nullptr ? folder : "") + m_fileName;
    std::vector<unsigned char> value;
    auto add = [&](const TextFormLine& line, std::string* fault) {
        // Four bytes per character: a value of three characters takes 12. The buffer is reused
        // from line to line.
        value.resize(4 * line.valueLength);
        for (std::size_t i = 0; i < line.valueLength; ++i) {
            WriteUnit(value.data() + 4 * i, line.value[i]);
        }
        if (!m_trie.Add(line.key, line.keyLength, value.data(), value.size())) {
            *fault = "a value too long";
            return false;
        }
        return true;
    };
    // UTF-32 values take about two thirds of the UTF-8 file's bytes.
    if (LoadTextFormTrie(path, 2.0 / 3.0, m_trie, add, &m_loadError) < 0) {
        return -2;
    }
    m_loaded = true;
    return 0;
}

std::int32_t CTextForm::Convert(const unsigned char* input, std::int32_t length,
                                OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, true, true);
}

std::size_t CTextForm::MaxUnitOutput() const {
    // Never below 4, because a copied unit or a U+FFFD needs that much room whatever the table
    // holds.
    return m_trie.LongestValue() > 4 ? m_trie.LongestValue() : 4;
}

std::size_t CTextForm::MaxOutput(std::size_t inputLength) const {
    // Values of no more characters than their keys keep the text's length;
    // a cut-off unit at the end grows to a whole one.
    if (m_trie.WidestValuePerSymbol() <= 4) {
        // For example, 6 input bytes give at most 8: one whole unit, and U+FFFD for the two bytes
        // left.
        return inputLength + 4;
    }
    return SIZE_MAX;
}

std::int32_t CTextForm::Step(ConvertStep& step, ConvertState&) const {
    if (!m_loaded) {
        return -1;
    }
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (end - in >= 4) {
        const std::uint32_t unit = ReadUnit(in);
        // Node 0 is the root and also means no match, so a unit that is no scalar skips the lookup
        // and lands in the branch below.
        const CPhraseTrie::Node first = IsScalar(unit) ? m_trie.Child(0, unit) : 0;
        if (first == 0) {
            if (outEnd - out < 4) {
                break;
            }
            if (IsScalar(unit)) {
                std::memcpy(out, in, 4);
            } else {
                step.faults.Malformed(step.OffsetOf(in));
                WriteUnit(out, kReplacement);
            }
            out += 4;
            in += 4;
            continue;
        }
        // The longest key from here. With the input ending inside a path of
        // the trie, more text could make a longer key: wait for it.
        const CPhraseTrie::Match match =
            m_trie.LongestFrom(first, in + 4, [&](const unsigned char* at) {
                if (end - at < 4) {
                    return CPhraseTrie::Symbol{step.final ? 0 : -1, 0};
                }
                return CPhraseTrie::Symbol{4, ReadUnit(at)};
            });
        if (match.undecided) {
            break;
        }
        const CPhraseTrie::Node best = match.node;
        const unsigned char* const bestEnd = match.end;
        // A path began but no key ended on it. Only the first unit is copied, and the search
        // restarts at the second, where another key may begin.
        if (best == 0) {
            if (outEnd - out < 4) {
                break;
            }
            std::memcpy(out, in, 4);
            out += 4;
            in += 4;
            continue;
        }
        const std::size_t length = m_trie.ValueLength(best);
        if (static_cast<std::size_t>(outEnd - out) < length) {
            break;
        }
        std::memcpy(out, m_trie.Value(best), length);
        out += length;
        in = bestEnd;
    }
    // The loop may also stop for lack of room with whole units left, hence the test for fewer than
    // 4 bytes. Without room for U+FFFD the tail stays unconsumed.
    if (step.final && in < end && end - in < 4 && outEnd - out >= 4) {
        step.faults.Malformed(step.OffsetOf(in));
        WriteUnit(out, kReplacement);
        out += 4;
        in = end;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

} // namespace morvane
