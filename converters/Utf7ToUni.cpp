#include "converters/Utf7ToUni.h"

#include <cstdlib>
#include <cstring>
#include <limits>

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

std::int32_t CUtf7ToUni::DecodeUtf7Byte(unsigned char c, unsigned char* low, unsigned char* high) {
    if (m_mode == kDirect) {
        if (c == '+') {
            m_mode = kAfterPlus;
            return 0;
        }
        *low = c;
        *high = 0;
        return 1;
    }
    if (m_mode == kAfterPlus) {
        if (c == '-') {
            *low = '+';
            *high = 0;
            m_mode = kDirect;
            return 1;
        }
        m_mode = kBase64;
        m_bitCount = 0;
    }
    if (m_class[c] != 0) {
        m_bitBuffer = (m_bitBuffer << 6) | static_cast<std::uint32_t>(m_value[c]);
        m_bitCount = static_cast<std::int16_t>(m_bitCount + 6);
        if (m_bitCount < 16) {
            return 0;
        }
        m_bitCount = static_cast<std::int16_t>(m_bitCount - 16);
        *low = static_cast<unsigned char>((m_bitBuffer >> m_bitCount) & 0xFF);
        *high = static_cast<unsigned char>((m_bitBuffer >> (m_bitCount + 8)) & 0xFF);
        return 1;
    }
    m_mode = kDirect;
    if (c == '-') {
        return 0;
    }
    *low = c;
    *high = 0;
    return 1;
}

// Eight base64 characters carry 48 bits, three whole units, and leave the bit
// count as it was; the first unit takes the bits left over in the buffer.
void CUtf7ToUni::DecodeBase64Run(const unsigned char*& in, const unsigned char* end,
                                 unsigned char*& out) {
    const int count = m_bitCount;
    std::uint32_t buffer = m_bitBuffer;
    while (end - in >= 8) {
        unsigned all = 1;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            all &= m_class[in[i]];
            bits = (bits << 6) | static_cast<std::uint64_t>(m_value[in[i] & 0x7F]);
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
    m_bitBuffer = buffer;
    // The rest of the run, a character at a time.
    while (in < end && m_class[*in] != 0) {
        out += 2 * DecodeUtf7Byte(*in++, out, out + 1);
    }
}

std::int32_t CUtf7ToUni::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    if (input == nullptr || length < 1) {
        state->pending = length;
        return -1;
    }
    // At most one unit per input byte; sized in 64 bits, as twice the length
    // may not fit 32.
    const std::size_t capacity = 2 * static_cast<std::size_t>(length);
    auto* output = static_cast<unsigned char*>(std::malloc(capacity + 1));
    if (output == nullptr) {
        state->pending = length;
        return -1;
    }
    m_bitBuffer = state->bitBuffer;
    m_bitCount = state->bitCount;
    m_mode = static_cast<std::int16_t>(static_cast<std::uint16_t>(state->mode & 0xFFFF));
    if (m_mode != kDirect && m_mode != kAfterPlus) {
        m_mode = kBase64;
        // No run of ours leaves such a count, and shifting the buffer by it
        // would be undefined: the run starts afresh.
        if (m_bitCount < 0 || m_bitCount > 15) {
            m_bitCount = 0;
        }
    }

    const unsigned char* in = input;
    const unsigned char* const end = input + length;
    unsigned char* out = output;
    while (in < end) {
#if defined(__SSE2__)
        // Direct characters widen sixteen at a time up to the next "+"; the
        // output has room for two bytes per input byte left.
        if (m_mode == kDirect && end - in >= 16) {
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
        if (m_mode == kBase64) {
            DecodeBase64Run(in, end, out);
            if (in == end) {
                break;
            }
        }
        out += 2 * DecodeUtf7Byte(*in++, out, out + 1);
    }

    const std::size_t produced = static_cast<std::size_t>(out - output);
    if (produced > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::free(output);
        state->pending = length;
        return -1;
    }
    output[produced] = 0;
    state->pending = 0;
    callback(output, static_cast<std::int32_t>(produced), 0, userData);
    std::free(output);
    state->bitBuffer = m_bitBuffer;
    state->mode = m_mode;
    state->bitCount = m_bitCount;
    return 0;
}
