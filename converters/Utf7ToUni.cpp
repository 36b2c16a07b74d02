#include "converters/Utf7ToUni.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof kAlphabet == 65);

} // namespace

CUtf7ToUni::CUtf7ToUni() {
    std::memcpy(m_alphabet, kAlphabet, sizeof m_alphabet);
    std::memset(m_value, 0, sizeof m_value);
    std::memset(m_class, 0, sizeof m_class);
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(m_alphabet[i]);
        m_class[c] = 1;
        m_value[c] = static_cast<signed char>(i);
    }
}

std::int32_t CUtf7ToUni::Decoder::DecodeUtf7Byte(unsigned char c, unsigned char* low, unsigned char* high) {
    if (mode == kDirect) {
        if (c == '+') {
            mode = kAfterPlus;
            return 0;
        }
        *low = c;
        *high = 0;
        return 1;
    }
    if (mode == kAfterPlus) {
        if (c == '-') {
            *low = '+';
            *high = 0;
            mode = kDirect;
            return 1;
        }
        mode = kBase64;
        bitCount = 0;
    }
    if (tables.m_class[c] != 0) {
        bitBuffer = (bitBuffer << 6) | static_cast<std::uint32_t>(tables.m_value[c]);
        bitCount = static_cast<std::int16_t>(bitCount + 6);
        if (bitCount < 16) {
            return 0;
        }
        bitCount = static_cast<std::int16_t>(bitCount - 16);
        *low = static_cast<unsigned char>((bitBuffer >> bitCount) & 0xFF);
        *high = static_cast<unsigned char>((bitBuffer >> (bitCount + 8)) & 0xFF);
        return 1;
    }
    mode = kDirect;
    if (c == '-') {
        return 0;
    }
    *low = c;
    *high = 0;
    return 1;
}

// Eight base64 characters carry 48 bits, three whole units, and leave the bit
// count as it was; the first unit takes the bits left over in the buffer.
void CUtf7ToUni::Decoder::DecodeBase64Run(const unsigned char*& in, const unsigned char* end,
                                          unsigned char*& out, const unsigned char* outEnd) {
    const int count = bitCount;
    std::uint32_t buffer = bitBuffer;
    while (end - in >= 8 && outEnd - out >= 6) {
        unsigned all = 1;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            all &= tables.m_class[in[i]];
            bits = (bits << 6) | static_cast<std::uint64_t>(tables.m_value[in[i] & 0x7F]);
        }
        if (all == 0) {
            break;
        }
        const std::uint64_t joined = (static_cast<std::uint64_t>(buffer) << 48) | bits;
        for (int shift = count + 32, i = 0; i < 3; shift -= 16, ++i) {
            out[2 * i] = static_cast<unsigned char>(joined >> shift);
            out[2 * i + 1] = static_cast<unsigned char>(joined >> (shift + 8));
        }
        buffer = static_cast<std::uint32_t>(joined);
        in += 8;
        out += 6;
    }
    bitBuffer = buffer;
    // The rest of the run, a character at a time.
    while (in < end && tables.m_class[*in] != 0 && outEnd - out >= 2) {
        out += 2 * DecodeUtf7Byte(*in++, out, out + 1);
    }
}

std::int32_t CUtf7ToUni::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CUtf7ToUni::Step(ConvertStep& step, ConvertState& state) const {
    Decoder decoder{*this};
    decoder.bitBuffer = state.bitBuffer;
    decoder.bitCount = state.bitCount;
    decoder.mode = static_cast<std::int16_t>(static_cast<std::uint16_t>(state.mode & 0xFFFF));
    if (decoder.mode != kDirect && decoder.mode != kAfterPlus) {
        decoder.mode = kBase64;
        // No run of ours leaves such a count, and shifting the buffer by it
        // would be undefined: the run starts afresh.
        if (decoder.bitCount < 0 || decoder.bitCount > 15) {
            decoder.bitCount = 0;
        }
    }

    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (in < end) {
#if defined(__SSE2__)
        // Direct characters widen sixteen at a time up to the next "+".
        if (decoder.mode == kDirect && end - in >= 16 && outEnd - out >= 32) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(chunk, zero));
            const unsigned plus =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('+'))));
            const int direct = plus == 0 ? 16 : __builtin_ctz(plus);
            in += direct;
            out += 2 * direct;
            if (direct == 16) {
                continue;
            }
        }
#endif
        if (decoder.mode == kBase64) {
            decoder.DecodeBase64Run(in, end, out, outEnd);
            if (in == end) {
                break;
            }
        }
        if (outEnd - out < 2) {
            break;
        }
        out += 2 * decoder.DecodeUtf7Byte(*in++, out, out + 1);
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    state.bitBuffer = decoder.bitBuffer;
    state.mode = decoder.mode;
    state.bitCount = decoder.bitCount;
    return 0;
}
