#include "converters/Utf8ToUni.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

std::uint32_t LittleEndian(std::uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(word);
#else
    return word;
#endif
}

inline unsigned char* PutUnit(unsigned char* out, std::uint16_t unit) {
    out[0] = static_cast<unsigned char>(unit & 0xFF);
    out[1] = static_cast<unsigned char>(unit >> 8);
    return out + 2;
}

} // namespace

CUtf8ToUni::Decoded CUtf8ToUni::DecodeUtf8Char(const unsigned char* p, std::int64_t available) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return {Outcome::Unit, b0, 1};
    }
    if (b0 < 0xC0) {
        return {Outcome::Invalid, 0, 1};
    }
    if (b0 < 0xE0) {
        if (available < 2) {
            return {Outcome::Incomplete, 0, 0};
        }
        if (!IsContinuation(p[1])) {
            return {Outcome::Invalid, 0, 2};
        }
        return {Outcome::Unit, static_cast<std::uint16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
    }
    if (b0 < 0xF0) {
        if (available < 3) {
            return {Outcome::Incomplete, 0, 0};
        }
        if (!IsContinuation(p[1])) {
            return {Outcome::Invalid, 0, 2};
        }
        if (!IsContinuation(p[2])) {
            return {Outcome::Invalid, 0, 3};
        }
        return {
            Outcome::Unit,
            static_cast<std::uint16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)),
            3};
    }
    return {Outcome::Invalid, 0, 4};
}

std::int32_t CUtf8ToUni::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    if (input == nullptr || length <= 0) {
        state->pending = length;
        return -1;
    }
    // Two output bytes per input byte at the most; computed in 64 bits so that
    // inputs above 1 GiB neither overflow the size nor get a short buffer.
    const std::size_t capacity = 2 * static_cast<std::size_t>(length);
    auto* output = static_cast<unsigned char*>(std::malloc(capacity + 1));
    if (output == nullptr) {
        state->pending = length;
        return -1;
    }

    const unsigned char* in = input;
    const unsigned char* const end = input + length;
    unsigned char* out = output;
    while (in < end) {
#if defined(__SSE2__)
        // ASCII widens 16 bytes at a time. A chunk that holds other bytes is
        // still widened whole and only its ASCII prefix kept: the output has
        // room for two bytes per remaining input byte, so this never writes
        // past the buffer.
        if (*in < 0x80 && end - in >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(chunk, zero));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
            const int ascii = mask == 0 ? 16 : __builtin_ctz(mask);
            in += ascii;
            out += 2 * ascii;
            continue;
        }
#endif
        // Well-formed three-byte sequences, the bulk of Chinese text, checked
        // with one comparison.
        if (end - in >= 4) {
            std::uint32_t word;
            std::memcpy(&word, in, sizeof word);
            word = LittleEndian(word);
            if ((word & 0xC0C0F0u) == 0x8080E0u) {
                const auto unit = static_cast<std::uint16_t>(((word & 0x0Fu) << 12) |
                                                             ((word & 0x3F00u) >> 2) |
                                                             ((word & 0x3F0000u) >> 16));
                out = PutUnit(out, unit);
                in += 3;
                continue;
            }
        }
        const Decoded decoded = DecodeUtf8Char(in, end - in);
        if (decoded.outcome == Outcome::Incomplete) {
            break;
        }
        if (decoded.outcome == Outcome::Unit) {
            out = PutUnit(out, decoded.unit);
            in += decoded.consumed;
        } else {
            out = PutUnit(out, kReplacement);
            in += decoded.consumed < end - in ? decoded.consumed : end - in;
        }
    }

    const std::size_t produced = static_cast<std::size_t>(out - output);
    if (produced > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::free(output);
        state->pending = length;
        return -1;
    }
    state->pending = static_cast<std::int32_t>(end - in);
    callback(output, static_cast<std::int32_t>(produced), state->pending, userData);
    std::free(output);
    return 0;
}
