#include "converters/HzToGb.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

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

// The GB white square: what a GB lead byte without its trail becomes, so that
// the GB output never holds a lone lead byte that would take the next
// character's first byte as its trail.
constexpr unsigned char kSubstitute[2] = {0xA1, 0xF5};

#if defined(__SSE2__)
// Bytes in text mode before the first that needs the machine: a tilde, a "z"
// right after a line end, or a byte of eight bits. in[-1] must be readable.
int PlainTextPrefix(const unsigned char* in) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 1));
    const __m128i afterLineEnd = _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8('\n')),
                                              _mm_cmpeq_epi8(before, _mm_set1_epi8('\r')));
    const __m128i stops =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kTilde))),
                     _mm_and_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('z')), afterLineEnd));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops)) |
                          static_cast<unsigned>(_mm_movemask_epi8(chunk));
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

unsigned char CHzToGb::Machine::Text(unsigned char c) {
    if (c == 'z' && lineStart == 1) {
        state = kZ;
    } else if (c == kTilde) {
        state = kTextTilde;
    } else {
        state = kText;
    }
    return c;
}

// The escapes act alike in both modes: "~{" and "~}" switch, "~~" is one
// tilde and a tilde before LF joins the lines. A tilde before anything else is
// copied with it.
unsigned char CHzToGb::Machine::AfterTilde(unsigned char c, State stay) {
    switch (c) {
    case '{':
        state = kGbLead;
        escapeDone = 2;
        break;
    case '}':
        state = kText;
        escapeDone = 2;
        break;
    case kTilde:
        state = stay;
        escapeDone = 1;
        break;
    case '\n':
        state = stay;
        escapeDone = 2;
        break;
    default:
        state = stay;
        break;
    }
    return c;
}

unsigned char CHzToGb::Machine::DecodeByte(unsigned char c) {
    escapeDone = 0;
    switch (state) {
    case kTextTilde:
        return AfterTilde(c, kText);
    case kGbLead:
        if (c == kBackspace) {
            state = kGbTrail;
            return c;
        }
        if (c == kBlank) {
            state = kGbBlank;
            return c;
        }
        if (c == kTilde) {
            state = kGbTilde;
            return c;
        }
        if (IsPrintable(c)) {
            state = kGbTrail;
            return High(c);
        }
        state = kText;
        return c;
    case kGbTrail:
        if (c == kBackspace || c == kBlank) {
            state = kGbLead;
            return c;
        }
        if (IsPrintable(c)) {
            state = kGbLead;
            return High(c);
        }
        state = kText;
        return c;
    case kGbBlank:
        state = kGbLead;
        return c;
    case kGbTilde:
        return AfterTilde(c, kGbLead);
    case kZ:
        if (c == 'W') {
            state = kZwLead;
            return c;
        }
        // A lone "z" opens nothing: the byte after it is ordinary text, a
        // tilde that starts an escape included.
        return Text(c);
    case kZwLead:
        if (IsLineEnd(c)) {
            state = kText;
            return c;
        }
        if (c == kBlank) {
            state = kZwBlank;
            return c;
        }
        if (IsPrintable(c)) {
            state = kZwTrail;
            return High(c);
        }
        state = kText;
        return c;
    case kZwTrail:
        if (c == kBackspace || c == kBlank) {
            state = kZwLead;
            return c;
        }
        if (IsPrintable(c)) {
            state = kZwLead;
            return High(c);
        }
        state = kText;
        return c;
    case kZwBlank:
        state = kZwLead;
        return c;
    default:
        return Text(c);
    }
}

std::int32_t CHzToGb::Convert(const unsigned char* input, std::int32_t length,
                              OutputCallback callback, void* userData, ConvertState* state) {
    state->lineStart = m_machine.lineStart;
    const std::int32_t status = ConvertWhole(input, length, callback, userData, state, false, false);
    if (status == 0) {
        m_machine.lineStart = state->lineStart;
    }
    return status;
}

std::int32_t CHzToGb::Step(ConvertStep& step, ConvertState& state) const {
    Machine machine;
    machine.state = state.mode >= kText && state.mode <= kZwBlank ? state.mode : kText;
    machine.lineStart = state.lineStart;

    const unsigned char* in = step.input;
    const unsigned char* const end = in + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    // A tilde held from the last step comes back first, so that an escape
    // split between two steps leaves the output whole.
    const bool heldTilde = machine.state == kTextTilde || machine.state == kGbTilde;
    if (heldTilde) {
        if (out == outEnd) {
            step.consumed = 0;
            step.produced = 0;
            return 0;
        }
        *out++ = kTilde;
    }
    auto substitute = [&](const unsigned char* at) {
        step.faults.Malformed(step.OffsetOf(at));
        out[0] = kSubstitute[0];
        out[1] = kSubstitute[1];
        out += 2;
    };
    while (in < end) {
#if defined(__SSE2__)
        // Text and GB pairs go sixteen bytes at a time.
        if (end - in >= 16 && outEnd - out >= 16 && in > step.input) {
            if (machine.state == kText) {
                const int plain = PlainTextPrefix(in);
                if (plain > 0) {
                    std::memcpy(out, in, 16);
                    in += plain;
                    out += plain;
                    machine.lineStart = IsLineEnd(in[-1]) ? 1 : 0;
                    continue;
                }
            } else if (machine.state == kGbLead) {
                const int pairs = GbPairs(in, out);
                if (pairs > 0) {
                    in += pairs;
                    out += pairs;
                    machine.lineStart = 0;
                    continue;
                }
            }
        }
#endif
        if (outEnd - out < 2) {
            break;
        }
        const unsigned char c = *in;
        const bool gbMode = machine.state == kGbLead || machine.state == kGbTrail;
        const bool zwLine = machine.state == kZwLead || machine.state == kZwTrail;
        // A GB pair goes out whole or not at all: its lead waits for the
        // trail, and a lead the next byte cannot follow as a trail (a blank,
        // a line end, a control byte) becomes the substitute; that byte is
        // then read afresh. In GB mode a tilde where a lead would be starts
        // an escape instead. A byte in a trail place with no lead before it
        // (a backspace took the lead's place) begins a pair too, which gives
        // the bytes the machine gives whenever the pair is whole.
        if ((gbMode || zwLine) && IsPrintable(c) && !(machine.state == kGbLead && c == kTilde)) {
            const std::int32_t leadState = gbMode ? kGbLead : kZwLead;
            const std::int32_t trailState = gbMode ? kGbTrail : kZwTrail;
            if (end - in < 2) {
                if (!step.final) {
                    break;
                }
                substitute(in);
                ++in;
                machine.state = trailState;
            } else if (IsPrintable(in[1])) {
                out[0] = High(c);
                out[1] = High(in[1]);
                out += 2;
                in += 2;
                machine.state = leadState;
            } else {
                substitute(in);
                ++in;
                machine.state = trailState;
            }
            machine.lineStart = 0;
            continue;
        }
        const Machine before = machine;
        const unsigned char emitted = machine.DecodeByte(c);
        if (c >= 0x80) {
            // Any other byte of eight bits is taken for GB text: a lead
            // followed by a byte of eight bits is copied with it, and any
            // other becomes the substitute, so the output stays GB.
            const bool lead = c != 0x80 && c != 0xFF;
            if (lead && end - in < 2 && !step.final) {
                machine = before;
                break;
            }
            if (lead && end - in >= 2 && in[1] >= 0x80 && in[1] != 0xFF) {
                out[0] = c;
                out[1] = in[1];
                out += 2;
                in += 2;
            } else {
                substitute(in);
                ++in;
            }
            machine.lineStart = 0;
            continue;
        }
        ++in;
        *out++ = emitted;
        if (machine.escapeDone > 0 && out - step.output >= machine.escapeDone) {
            out -= machine.escapeDone;
        }
        machine.lineStart = IsLineEnd(c) ? 1 : 0;
    }
    const bool holdsTilde = machine.state == kTextTilde || machine.state == kGbTilde;
    if (holdsTilde && step.final && in == end) {
        // Nothing follows the tilde: it stays as it came.
        machine.state = machine.state == kTextTilde ? kText : kGbLead;
    } else if (holdsTilde) {
        // The tilde waits for the byte that tells what it starts.
        --out;
    }
    step.consumed = static_cast<std::size_t>(in - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    state.mode = machine.state;
    state.lineStart = machine.lineStart;
    return 0;
}

} // namespace morvane
