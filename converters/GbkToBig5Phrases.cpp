/*
 * Converts GBK to BIG5 by phrase where the phrase file has one and by single character elsewhere.
 * Load fills the per-character converter, inverts the GBK decoding table, and uses that inverse to
 * rekey the Unicode phrases by GBK code in a trie. Step takes the longest phrase at each position
 * and hands what no phrase covers to the per-character converter. Convert runs the same path over
 * one whole text, setting aside a lead byte at its end. No state is kept between steps: undecided
 * input is simply left unconsumed.
 */
#include "converters/GbkToBig5Phrases.h"

#include "converters/AsciiRuns.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace morvane {

namespace {

// The GBK code of each UTF-16 code unit that GBK2UNI.txt decodes a code to,
// 0 for none.
bool GbkCodes(const char* folder, std::vector<std::uint16_t>* codes, std::string* error) {
    std::uint16_t* table = nullptr;
    std::int32_t count = 0;
    if (LoadCountPrefixedList(folder, CGbkToBig5Phrases::kDecodeFile, &table, &count, error,
                              CountListValues::kUtf16) < 0) {
        return false;
    }
    // One slot for every 16-bit value, so a code unit can index the list without a further check.
    codes->assign(0x10000, 0);
    // The last position doubles as the substitute of invalid pairs.
    for (std::int32_t position = 0; position + 1 < count; ++position) {
        // Positions run row by row, one row per lead byte: position 0 is 81 40, position 63 is 81
        // 7F, and position kGbkRowLength is 82 40.
        const auto lead = static_cast<unsigned>(0x81 + position / kGbkRowLength);
        const auto trail = static_cast<unsigned>(0x40 + position % kGbkRowLength);
        // Entries hold the code unit with its bytes exchanged.
        const std::uint16_t entry = table[position];
        // An entry of 0x004E, for example, is the code unit 0x4E00.
        const auto unit = static_cast<std::uint16_t>((entry >> 8) | (entry << 8));
        // Where several codes decode to the same unit, the lowest one is kept, since positions are
        // walked in ascending order. U+FFFD is left out because it stands for no particular
        // character.
        if (trail == 0x7F || IsInvalidGbkPair(lead, trail) || unit == 0xFFFD ||
            (*codes)[unit] != 0) {
            continue;
        }
        (*codes)[unit] = static_cast<std::uint16_t>((lead << 8) | trail);
    }
    // The list belongs to this function once loaded and is released with free, not delete.
    std::free(table);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. The character must
    // already be a hex digit; nothing here checks it.
    return (c | 0x20) - 'a' + 10;
}

} // namespace

CGbkToBig5Phrases::CGbkToBig5Phrases() = default;

std::int32_t CGbkToBig5Phrases::Load(const char* folder) {
    m_loadError.clear();
    m_loaded = false;
    // Starts from an empty trie, so phrases of an earlier Load do not mix with the new ones.
    m_phrases = CPhraseTrie();
    if (m_perCode.Load(folder) < 0) {
        m_loadError = m_perCode.LoadError();
        return -2;
    }
    std::vector<std::uint16_t> codes;
    if (!GbkCodes(folder, &codes, &m_loadError)) {
        return -2;
    }
    const std::string path = std::string(folder != nullptr ? folder : "") + kPhraseFile;
    // Both buffers live outside the lambda so that their storage is reused from line to line.
    std::vector<std::uint32_t> key;
    std::vector<unsigned char> value;
    auto add = [&](const TextFormLine& line, std::string* fault) {
        // One character takes the per-code table's form.
        if (line.keyLength < 2) {
            return true;
        }
        if (line.big5Hex == nullptr) {
            *fault = "a phrase without its BIG5 field";
            return false;
        }
        key.clear();
        for (std::size_t i = 0; i < line.keyLength; ++i) {
            const std::uint32_t scalar = line.key[i];
            // The range test must come first, as codes has no slot above 0xFFFF. Returning true
            // skips the line without failing the load.
            if (scalar > 0xFFFF || codes[scalar] == 0) {
                return true; // GBK text never holds this phrase
            }
            key.push_back(codes[scalar]);
        }
        value.resize(line.big5HexLength / 2);
        // Two digits make one byte: "A440" becomes A4 40.
        for (std::size_t i = 0; i < value.size(); ++i) {
            value[i] = static_cast<unsigned char>(HexDigit(line.big5Hex[2 * i]) * 16 +
                                                  HexDigit(line.big5Hex[2 * i + 1]));
        }
        if (!m_phrases.Add(key.data(), key.size(), value.data(), value.size())) {
            *fault = "a value too long";
            return false;
        }
        return true;
    };
    // BIG5 values take about a quarter of the file's bytes.
    if (LoadTextFormTrie(path, 0.25, m_phrases, add, &m_loadError) < 0) {
        return -2;
    }
    m_loaded = true;
    return 0;
}

std::int32_t CGbkToBig5Phrases::Convert(const unsigned char* input, std::int32_t length,
                                        OutputCallback callback, void* userData,
                                        ConvertState* state) {
    if (input == nullptr || length < 1) {
        state->pending = length;
        return -1;
    }
    // Where a lead byte that waits for its trail begins, read as Step reads.
    std::int32_t at = 0;
    // Stops at a trailing lead byte or at the end. Two characters followed by a lone lead, five
    // bytes, leave at = 4 and one byte pending.
    while (at < length) {
        const std::ptrdiff_t unit = m_perCode.UnitLength(input + at, input + length);
        if (unit < 0) {
            break;
        }
        at += static_cast<std::int32_t>(unit);
    }
    // ConvertWhole sees only the first at bytes, so the relay adds the lone byte to the pending
    // count the caller's callback receives. It can live on the stack because the callback runs
    // before ConvertWhole returns.
    struct Relay {
        OutputCallback callback;
        void* userData;
        std::int32_t lone;
    } relay{callback, userData, length - at};
    const OutputCallback forward = [](const unsigned char* data, std::int32_t size,
                                      std::int32_t pending, void* user) {
        const auto* to = static_cast<const Relay*>(user);
        return to->callback(data, size, pending + to->lone, to->userData);
    };
    // Final, so a phrase still open at the end is settled now instead of left pending. Empty input
    // must be accepted because a text of just one lead byte gives at = 0.
    const std::int32_t status = ConvertWhole(input, at, forward, &relay, state, true, true);
    // A rejection reports the full length, which ConvertWhole, given only at bytes, could not
    // know.
    state->pending = status == 0 ? state->pending + relay.lone : length;
    return status;
}

std::size_t CGbkToBig5Phrases::MaxUnitOutput() const {
    // At least 2 even when phrases are shorter or absent, since a single character or substitute
    // takes two bytes.
    return m_phrases.LongestValue() > 2 ? m_phrases.LongestValue() : 2;
}

std::size_t CGbkToBig5Phrases::MaxOutput(std::size_t inputLength) const {
    // Phrases of no more BIG5 bytes than their GBK ones keep the length; a
    // lead byte alone becomes two bytes.
    return m_phrases.WidestValuePerSymbol() <= 2 ? 2 * inputLength : SIZE_MAX;
}

std::int32_t CGbkToBig5Phrases::Step(ConvertStep& step, ConvertState&) const {
    if (!m_loaded) {
        return -1;
    }
    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
        const unsigned lead = *in;
        // ASCII goes sixteen bytes at a time.
        if (lead < 0x80 && end - in >= ascii::kRun && outEnd - out >= 16) {
            const int run = ascii::Run<1, false, 1, false>(in, out);
            // A run of 0 falls through, and ConvertUnit then copies this one ASCII byte.
            if (run > 0) {
                in += run;
                out += run;
                continue;
            }
        }
        // The length test guards in[1]. A lead byte alone at the end is left to ConvertUnit, which
        // waits for its trail or, in a final step, substitutes it.
        const bool character = lead >= 0x80 && end - in >= 2 && m_perCode.HasCharacter(lead, in[1]);
        const CPhraseTrie::Node first =
            character ? m_phrases.Child(0, (lead << 8) | in[1]) : CPhraseTrie::Node{0};
        if (first != 0) {
            // The longest phrase from here; input that ends inside a path of
            // the trie waits for what follows.
            const CPhraseTrie::Match match =
                m_phrases.LongestFrom(first, in + 2, [&](const unsigned char* at) {
                    if (end - at < 2) {
                        // -1 asks for more input, 0 ends the path. A single remaining byte below
                        // 0x80 already rules out a longer phrase, so only a possible lead byte or
                        // no byte at all is worth waiting for.
                        const bool more = !step.final && (at == end || *at >= 0x80);
                        return CPhraseTrie::Symbol{more ? -1 : 0, 0};
                    }
                    const unsigned nextLead = at[0];
                    const unsigned nextTrail = at[1];
                    if (nextLead < 0x80 || !m_perCode.HasCharacter(nextLead, nextTrail)) {
                        return CPhraseTrie::Symbol{0, 0};
                    }
                    return CPhraseTrie::Symbol{2, (nextLead << 8) | nextTrail};
                });
            // Leaves in at the phrase's first character, even if a shorter phrase has matched, so
            // the next step rereads it all with more input behind it.
            if (match.undecided) {
                break;
            }
            const CPhraseTrie::Node best = match.node;
            const unsigned char* const bestEnd = match.end;
            // Node 0 means that a path began but no phrase was completed. Only the first character
            // is then converted alone, and the next one may start a phrase itself.
            if (best != 0) {
                const std::size_t length = m_phrases.ValueLength(best);
                // A phrase is written whole or not at all; the caller retries with more room.
                if (static_cast<std::size_t>(outEnd - out) < length) {
                    break;
                }
                std::memcpy(out, m_phrases.Value(best), length);
                out += length;
                in = bestEnd;
                continue;
            }
        }
        std::size_t written = 0;
        const std::size_t taken = m_perCode.ConvertUnit(in, end, out, outEnd, step, &written);
        // Nothing was taken, for lack of room or of a trail byte, so in and out still mark the
        // last finished unit.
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
