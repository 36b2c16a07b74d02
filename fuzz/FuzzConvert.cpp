// libFuzzer target for the engine: one CMorvane::Convert request per input,
// on a pair and a starting state chosen by the first bytes, with checks that
// must hold whatever the input.
//
// Input layout (missing bytes read as 0):
//   byte 0    pair selector
//             00-DF  routed pair number (byte % number of routed pairs), in the
//                    order of (source, target) for codes -1..9
//             E0-EF  routed pair as above (byte - E0), with a null state (even)
//                    or a null result (odd): the request must fail
//             F0-FF  unrouted pair: the next byte picks one
//   byte 1    bits 0-2  input form: 0-3 the rest of the data, 4 a length of 0,
//                       5 a null input of length 0, 6 a null input with the
//                       length of the rest, 7 a negative length
//             bits 3-7  read a starting value for pending, mode, bigEndian,
//                       bitCount and bitBuffer (in that order); a field whose
//                       bit is clear starts at 0
//   per field one kind byte: low 3 bits 0 zero, 1 one, 2 all bits set (-1),
//             3 sign bit only (minimum), 4 all bits but the sign (maximum),
//             5 the kind byte's top 5 bits, 6-7 four more bytes, big-endian
//   rest      the text to convert
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace morvane;

namespace {

struct Pair {
    EncodingCode source;
    EncodingCode target;
};

std::vector<Pair> g_routed;
std::vector<Pair> g_unrouted;

// A readable byte for requests of length 0 that still pass an input.
const unsigned char kEmptyInput[1] = {0};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | Byte();
        }
        return value;
    }

    const std::uint8_t* Rest() const { return data_ + pos_; }
    std::size_t RestSize() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The bits of one state field; the caller cuts them to the field's width.
std::uint32_t PickBits(Reader& reader) {
    const std::uint8_t kind = reader.Byte();
    switch (kind & 7U) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 0xFFFFFFFFU;
    case 3:
        return 0x80000000U;
    case 4:
        return 0x7FFFFFFFU;
    case 5:
        return static_cast<std::uint32_t>(kind >> 3);
    default:
        return reader.Word();
    }
}

bool SameState(const ConvertState& a, const ConvertState& b) {
    return a.pending == b.pending && a.mode == b.mode && a.bigEndian == b.bigEndian &&
           a.bitCount == b.bitCount && a.bitBuffer == b.bitBuffer && a.lineStart == b.lineStart;
}

// Reads every byte of an item so that AddressSanitizer sees a data block
// shorter than its length.
void TouchAll(const unsigned char* data, std::int32_t length) {
    unsigned sum = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
}

// UTF-8 to UNICODE the slow way, straight from the Unicode Standard's table
// of well-formed sequences: each malformed maximal subpart gives one U+FFFD
// and a byte that breaks a sequence is read again as a start; characters
// beyond U+FFFF become surrogate pairs; a well-formed beginning cut off by the
// end stays pending. Units are little-endian.
std::vector<unsigned char> ReferenceUtf8ToUni(const unsigned char* input, std::size_t length,
                                              std::size_t* pending) {
    std::vector<unsigned char> output;
    auto put = [&output](unsigned unit) {
        output.push_back(static_cast<unsigned char>(unit % 256));
        output.push_back(static_cast<unsigned char>(unit / 256));
    };
    constexpr unsigned kReplacement = 0xFFFD;

    std::size_t i = 0;
    while (i < length) {
        const unsigned b0 = input[i];
        if (b0 <= 0x7F) {
            put(b0);
            ++i;
            continue;
        }
        std::size_t size = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            size = 2;
        } else if (b0 == 0xE0) {
            size = 3;
            low = 0xA0;
        } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
            size = 3;
        } else if (b0 == 0xED) {
            size = 3;
            high = 0x9F;
        } else if (b0 == 0xF0) {
            size = 4;
            low = 0x90;
        } else if (b0 >= 0xF1 && b0 <= 0xF3) {
            size = 4;
        } else if (b0 == 0xF4) {
            size = 4;
            high = 0x8F;
        }
        if (size == 0) {
            put(kReplacement);
            ++i;
            continue;
        }
        std::size_t good = 1;
        unsigned value = b0 & (0x7Fu >> size);
        while (good < size && i + good < length) {
            const unsigned b = input[i + good];
            const unsigned from = good == 1 ? low : 0x80;
            const unsigned to = good == 1 ? high : 0xBF;
            if (b < from || b > to) {
                break;
            }
            value = (value << 6) | (b & 0x3F);
            ++good;
        }
        if (good == size) {
            if (value >= 0x10000) {
                put(0xD800 + ((value - 0x10000) >> 10));
                put(0xDC00 + ((value - 0x10000) & 0x3FF));
            } else {
                put(value);
            }
            i += size;
        } else if (i + good == length) {
            break;
        } else {
            put(kReplacement);
            i += good;
        }
    }
    *pending = length - i;
    return output;
}

// The UTF-8 converter's own promises, on top of the engine's.
void CheckUtf8ToUni(const unsigned char* input, std::int32_t length, const ConvertState& before,
                    const ConvertState& after, std::int32_t status, const ConvertResult& result) {
    if (input == nullptr || length <= 0) {
        // Refused, with the length as pending.
        FUZZ_CHECK(status == -1);
        FUZZ_CHECK(after.pending == length);
        return;
    }
    FUZZ_CHECK(status == 0);
    const ResultItem& item = result.items[0];
    FUZZ_CHECK(item.length % 2 == 0);
    FUZZ_CHECK(static_cast<std::int64_t>(item.length) <= 2 * static_cast<std::int64_t>(length));
    FUZZ_CHECK(after.pending >= 0 && after.pending <= 3);

    // No state is kept: everything but pending comes back as it went in.
    ConvertState expectedState = before;
    expectedState.pending = after.pending;
    FUZZ_CHECK(SameState(after, expectedState));

    std::size_t expectedPending = 0;
    const std::vector<unsigned char> expected =
        ReferenceUtf8ToUni(input, static_cast<std::size_t>(length), &expectedPending);
    FUZZ_CHECK(static_cast<std::size_t>(after.pending) == expectedPending);
    FUZZ_CHECK(static_cast<std::size_t>(item.length) == expected.size());
    FUZZ_CHECK(expected.empty() || std::memcmp(item.data, expected.data(), expected.size()) == 0);
}

// Bytes delivered by one engine request from the given state, or a failure.
bool EngineBytes(EncodingCode source, EncodingCode target, const unsigned char* input,
                 std::int32_t length, ConvertState* state, std::vector<unsigned char>* bytes) {
    ConvertResult result;
    if (CMorvane::GetInstance()->Convert(source, target, input, length, &result, state) != 0) {
        return false;
    }
    bytes->assign(result.items[0].data, result.items[0].data + result.items[0].length);
    return true;
}

// The HZ and UTF-7 decoders keep their state between calls: a text cut in two
// and fed as two requests sharing one record gives what it gives whole. The
// HZ converter also remembers whether the last byte ended a line, so both runs
// start after the same byte.
void CheckCutAnywhere(const Pair& pair, const unsigned char* input, std::int32_t length,
                      const ConvertState& before) {
    if (input == nullptr || length < 2) {
        return;
    }
    static const unsigned char kPrime[1] = {'x'};
    ConvertState prime;
    std::vector<unsigned char> ignored;
    FUZZ_CHECK(EngineBytes(pair.source, pair.target, kPrime, 1, &prime, &ignored));
    ConvertState wholeState = before;
    std::vector<unsigned char> whole;
    FUZZ_CHECK(EngineBytes(pair.source, pair.target, input, length, &wholeState, &whole));

    const std::int32_t cut =
        static_cast<std::int32_t>(static_cast<unsigned>(before.bitBuffer ^ input[0]) %
                                  static_cast<unsigned>(length - 1)) +
        1;
    FUZZ_CHECK(EngineBytes(pair.source, pair.target, kPrime, 1, &prime, &ignored));
    ConvertState shared = before;
    std::vector<unsigned char> joined;
    std::vector<unsigned char> rest;
    FUZZ_CHECK(EngineBytes(pair.source, pair.target, input, cut, &shared, &joined));
    // A lead byte left pending comes back in front of the rest.
    const std::int32_t resume = cut - shared.pending;
    FUZZ_CHECK(resume >= 0 && resume <= cut);
    FUZZ_CHECK(
        EngineBytes(pair.source, pair.target, input + resume, length - resume, &shared, &rest));
    joined.insert(joined.end(), rest.begin(), rest.end());
    FUZZ_CHECK(joined == whole);
    FUZZ_CHECK(SameState(shared, wholeState));
}

// What the HZ and UTF-7 decoders promise on top of the engine: the output
// stays within its bound and the state they leave is one they know.
void CheckStatefulDecoder(const Pair& pair, const unsigned char* input, std::int32_t length,
                          const ConvertState& before, const ConvertState& after,
                          std::int32_t status, const ConvertResult& result) {
    if (input == nullptr || length <= 0) {
        FUZZ_CHECK(status == -1);
        FUZZ_CHECK(after.pending == length);
        return;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(after.bigEndian == before.bigEndian);
    const std::int64_t produced = result.items[0].length;
    if (pair.source == Encoding::kHz) {
        // At most a GB lead byte waits for its trail. Two bytes per input
        // byte (a lead's substitute), and a tilde held from the last call.
        FUZZ_CHECK(after.pending >= 0 && after.pending <= 1);
        FUZZ_CHECK(produced <= 2 * static_cast<std::int64_t>(length) + 1);
        FUZZ_CHECK(after.mode >= 0 && after.mode <= 9);
        FUZZ_CHECK(after.bitCount == before.bitCount && after.bitBuffer == before.bitBuffer);
    } else {
        // A unit per input byte, and two substitutes for what the state
        // carried in. In a run, the high 16 bits of mode hold a high
        // surrogate waiting for its partner.
        FUZZ_CHECK(after.pending == 0);
        FUZZ_CHECK(produced % 2 == 0 && produced <= 2 * static_cast<std::int64_t>(length) + 4);
        const std::int32_t mode = after.mode & 0xFFFF;
        const std::uint32_t waiting = static_cast<std::uint32_t>(after.mode) >> 16;
        FUZZ_CHECK(mode >= 0 && mode <= 2);
        FUZZ_CHECK(waiting == 0 || (mode == 1 && waiting >= 0xD800 && waiting <= 0xDBFF));
        FUZZ_CHECK(mode != 1 || (after.bitCount >= 0 && after.bitCount <= 15));
    }
    CheckCutAnywhere(pair, input, length, before);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Table-driven converters load the tables shipped in the source tree.
    CMorvane::SetConfigFolder(VARNISK_SOURCE_CONF_DIR);
    for (EncodingCode source = -1; source <= 9; ++source) {
        for (EncodingCode target = -1; target <= 9; ++target) {
            (RouteConverter(source, target) >= 0 ? g_routed : g_unrouted)
                .push_back({source, target});
        }
    }
    // Codes far outside the known range.
    constexpr EncodingCode kMin = std::numeric_limits<EncodingCode>::min();
    constexpr EncodingCode kMax = std::numeric_limits<EncodingCode>::max();
    for (const Pair pair : {Pair{kMin, Encoding::kUnicode}, Pair{Encoding::kUtf8, kMax},
                            Pair{kMax, kMin}, Pair{10, Encoding::kUnicode},
                            Pair{Encoding::kUtf8, 10}, Pair{-2, -2}}) {
        g_unrouted.push_back(pair);
    }
    if (g_routed.empty() || CMorvane::GetInstance() == nullptr) {
        std::fprintf(stderr, "varnisk_fuzz_convert: no routed pair or no engine\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);

    const std::uint8_t selector = reader.Byte();
    Pair pair{};
    bool nullState = false;
    bool nullResult = false;
    if (selector >= 0xF0) {
        pair = g_unrouted[reader.Byte() % g_unrouted.size()];
    } else if (selector >= 0xE0) {
        pair = g_routed[static_cast<std::size_t>(selector - 0xE0) % g_routed.size()];
        nullState = selector % 2 == 0;
        nullResult = !nullState;
    } else {
        pair = g_routed[selector % g_routed.size()];
    }

    const std::uint8_t flags = reader.Byte();
    ConvertState before;
    if ((flags & 0x08U) != 0) {
        before.pending = static_cast<std::int32_t>(PickBits(reader));
    }
    if ((flags & 0x10U) != 0) {
        before.mode = static_cast<std::int32_t>(PickBits(reader));
    }
    if ((flags & 0x20U) != 0) {
        before.bigEndian = static_cast<std::int32_t>(PickBits(reader));
    }
    if ((flags & 0x40U) != 0) {
        before.bitCount = static_cast<std::int16_t>(PickBits(reader));
    }
    if ((flags & 0x80U) != 0) {
        before.bitBuffer = PickBits(reader);
    }

    // The rest ends where libFuzzer's buffer ends, so reading past it is caught.
    const std::size_t restSize = reader.RestSize();
    const std::int32_t restLength =
        restSize > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
            ? std::numeric_limits<std::int32_t>::max()
            : static_cast<std::int32_t>(restSize);
    const unsigned char* input = restSize > 0 ? reader.Rest() : kEmptyInput;
    std::int32_t length = restLength;
    switch (flags & 7U) {
    case 4:
        length = 0;
        break;
    case 5:
        input = nullptr;
        length = 0;
        break;
    case 6:
        input = nullptr;
        break;
    case 7:
        length = restLength % 2 == 0 ? -1 - restLength : std::numeric_limits<std::int32_t>::min();
        break;
    default:
        break;
    }

    CMorvane* engine = CMorvane::GetInstance();
    FUZZ_CHECK(engine != nullptr);

    ConvertResult result;
    ConvertState state = before;
    const std::int32_t status =
        engine->Convert(pair.source, pair.target, input, length, nullResult ? nullptr : &result,
                        nullState ? nullptr : &state);

    FUZZ_CHECK(status == 0 || status == -1);
    if (nullState || nullResult) {
        FUZZ_CHECK(status == -1);
        FUZZ_CHECK(result.count == 0 && result.items == nullptr);
        FUZZ_CHECK(SameState(state, before));
        return 0;
    }
    if (RouteConverter(pair.source, pair.target) < 0) {
        FUZZ_CHECK(status == -1);
    }

    if (status == 0) {
        FUZZ_CHECK(result.count == 1 && result.items != nullptr);
        const ResultItem& item = result.items[0];
        FUZZ_CHECK(item.length >= 0);
        FUZZ_CHECK((item.data == nullptr) == (item.length == 0));
        FUZZ_CHECK(item.encoding == (item.length > 0 ? pair.target : -1));
        TouchAll(item.data, item.length);
        // pending counts trailing bytes of this input.
        FUZZ_CHECK(state.pending >= 0 && state.pending <= (length > 0 ? length : 0));
    } else {
        FUZZ_CHECK(result.count == 0 || result.count == 1);
        if (result.count == 0) {
            FUZZ_CHECK(result.items == nullptr);
        } else {
            FUZZ_CHECK(result.items != nullptr);
            FUZZ_CHECK(result.items[0].length == 0 && result.items[0].data == nullptr);
        }
    }

    if (pair.source == Encoding::kUtf8 && pair.target == Encoding::kUnicode) {
        CheckUtf8ToUni(input, length, before, state, status, result);
    }
    if ((pair.source == Encoding::kHz && pair.target == Encoding::kGb) ||
        (pair.source == Encoding::kUtf7 && pair.target == Encoding::kUnicode)) {
        CheckStatefulDecoder(pair, input, length, before, state, status, result);
    }
    return 0;
}
