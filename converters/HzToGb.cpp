#include "converters/HzToGb.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kTilde = '~';
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kBlank = 0x20;

bool IsLineEnd(unsigned char c) {
    return c == '\n' || c == '\r';
}

// A GB byte with or without its high bit: 0x21 to 0x7E once the bit is cleared.
bool IsPrintable(unsigned char c) {
    return static_cast<unsigned char>((c & 0x7F) - 0x21) < 0x5E;
}

unsigned char High(unsigned char c) {
    return static_cast<unsigned char>(c | 0x80);
}

#if defined(__SSE2__)
// Bytes in text mode before the first that needs the machine: a tilde, or a
// "z" right after a line end. in[-1] must be readable.
int PlainTextPrefix(const unsigned char* in) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 1));
    const __m128i afterLineEnd = _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8('\n')),
                                              _mm_cmpeq_epi8(before, _mm_set1_epi8('\r')));
    const __m128i stops =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kTilde))),
                     _mm_and_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('z')), afterLineEnd));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    return mask == 0 ? 16 : __builtin_ctz(mask);
}

// Whole pairs of printable bytes at the start of a GB-mode chunk, stored with
// their high bits set (all 16 bytes are written). A tilde in a lead position
// starts an escape and ends the pairs; in a trail position it is a GB byte.
int GbPairs(const unsigned char* in, unsigned char* out) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i low = _mm_and_si128(chunk, _mm_set1_epi8(0x7F));
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(low, _mm_set1_epi8(0x20)),
                                            _mm_cmplt_epi8(low, _mm_set1_epi8(0x7F)));
    const __m128i leadTilde = _mm_and_si128(
        _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kTilde))), _mm_set1_epi16(0x00FF));
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(
                              _mm_andnot_si128(leadTilde, printable), _mm_set1_epi8(-1)))) |
                          0x10000u;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(chunk, _mm_set1_epi8(static_cast<char>(0x80))));
    return __builtin_ctz(stop) & ~1;
}
#endif

} // namespace

unsigned char CHzToGb::Text(unsigned char c) {
    if (c == 'z' && m_lineStart == 1) {
        m_state = kZ;
    } else if (c == kTilde) {
        m_state = kTextTilde;
    } else {
        m_state = kText;
    }
    return c;
}

// The escapes act alike in both modes: "~{" and "~}" switch, "~~" is one
// tilde and a tilde before LF joins the lines. A tilde before anything else is
// copied with it.
unsigned char CHzToGb::AfterTilde(unsigned char c, State stay) {
    switch (c) {
    case '{':
        m_state = kGbLead;
        m_escapeDone = 2;
        break;
    case '}':
        m_state = kText;
        m_escapeDone = 2;
        break;
    case kTilde:
        m_state = stay;
        m_escapeDone = 1;
        break;
    case '\n':
        m_state = stay;
        m_escapeDone = 2;
        break;
    default:
        m_state = stay;
        break;
    }
    return c;
}

unsigned char CHzToGb::DecodeByte(unsigned char c) {
    m_escapeDone = 0;
    switch (m_state) {
    case kTextTilde:
        return AfterTilde(c, kText);
    case kGbLead:
        if (c == kBackspace) {
            m_state = kGbTrail;
            return c;
        }
        if (c == kBlank) {
            m_state = kGbBlank;
            return c;
        }
        if (c == kTilde) {
            m_state = kGbTilde;
            return c;
        }
        if (IsPrintable(c)) {
            m_state = kGbTrail;
            return High(c);
        }
        m_state = kText;
        return c;
    case kGbTrail:
        if (c == kBackspace || c == kBlank) {
            m_state = kGbLead;
            return c;
        }
        if (IsPrintable(c)) {
            m_state = kGbLead;
            return High(c);
        }
        m_state = kText;
        return c;
    case kGbBlank:
        m_state = kGbLead;
        return c;
    case kGbTilde:
        return AfterTilde(c, kGbLead);
    case kZ:
        if (c == 'W') {
            m_state = kZwLead;
            return c;
        }
        // A lone "z" opens nothing: the byte after it is ordinary text, a
        // tilde that starts an escape included.
        return Text(c);
    case kZwLead:
        if (IsLineEnd(c)) {
            m_state = kText;
            return c;
        }
        if (c == kBlank) {
            m_state = kZwBlank;
            return c;
        }
        if (IsPrintable(c)) {
            m_state = kZwTrail;
            return High(c);
        }
        m_state = kText;
        return c;
    case kZwTrail:
        if (c == kBackspace || c == kBlank) {
            m_state = kZwLead;
            return c;
        }
        if (IsPrintable(c)) {
            m_state = kZwLead;
            return High(c);
        }
        m_state = kText;
        return c;
    case kZwBlank:
        m_state = kZwLead;
        return c;
    default:
        return Text(c);
    }
}

std::int32_t CHzToGb::Convert(const unsigned char* input, std::int32_t length,
                              OutputCallback callback, void* userData, ConvertState* state) {
    if (input == nullptr || length < 1) {
        state->pending = length;
        return -1;
    }
    // One byte per input byte, one for a tilde held from the last call and
    // the closing zero; in 64 bits, as length may be the largest int32.
    const std::size_t length64 = static_cast<std::size_t>(length);
    auto* output = static_cast<unsigned char*>(std::malloc(length64 + 2));
    if (output == nullptr) {
        state->pending = length;
        return -1;
    }
    const std::int32_t lineStartBefore = m_lineStart;
    m_state = state->mode >= kText && state->mode <= kZwBlank ? state->mode : kText;

    unsigned char* out = output;
    // A tilde held from the last call comes back first, so that an escape
    // split between two calls leaves the output whole.
    if (m_state == kTextTilde || m_state == kGbTilde) {
        *out++ = kTilde;
    }
    const unsigned char* in = input;
    const unsigned char* const end = input + length;
    while (in < end) {
#if defined(__SSE2__)
        // Text and GB pairs go sixteen bytes at a time. The output never runs
        // ahead of the input by more than one byte, so 16 bytes of input left
        // mean room for 16 bytes of output.
        if (end - in >= 16 && in > input) {
            if (m_state == kText) {
                const int plain = PlainTextPrefix(in);
                if (plain > 0) {
                    std::memcpy(out, in, 16);
                    in += plain;
                    out += plain;
                    m_lineStart = IsLineEnd(in[-1]) ? 1 : 0;
                    continue;
                }
            } else if (m_state == kGbLead) {
                const int pairs = GbPairs(in, out);
                if (pairs > 0) {
                    in += pairs;
                    out += pairs;
                    m_lineStart = 0;
                    continue;
                }
            }
        }
#endif
        const unsigned char c = *in++;
        *out++ = DecodeByte(c);
        if (m_escapeDone > 0 && out - output >= m_escapeDone) {
            out -= m_escapeDone;
        }
        m_lineStart = IsLineEnd(c) ? 1 : 0;
    }
    // A tilde at the end waits for the byte that tells what it starts.
    if (m_state == kTextTilde || m_state == kGbTilde) {
        --out;
    }

    const std::size_t produced = static_cast<std::size_t>(out - output);
    if (produced > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::free(output);
        m_lineStart = lineStartBefore;
        state->pending = length;
        return -1;
    }
    *out = 0;
    state->pending = 0;
    callback(output, static_cast<std::int32_t>(produced), 0, userData);
    std::free(output);
    state->mode = m_state;
    return 0;
}
