// libFuzzer target: the readers of GB, GBK and BIG5 text resynchronise after
// malformed input the way Python's gbk and cp950 codecs do, checked against a
// reference decoder written the obvious way over glibc iconv's GBK and CP950:
// ASCII is itself; a lead byte whose pair iconv decodes gives that character
// and takes both bytes; a byte iconv decodes alone gives its character; any
// other byte of eight bits gives one substitute and takes itself alone, so
// the byte after it is read afresh. The reference knows nothing of our tables
// or of our code space.
//
// Input layout:
//   byte 0   the reader: 0 GBK to UNICODE, 1 GB to UTF-8, 2 GBK to BIG5,
//            3 GB to pinyin, 4 GB to components, 5 the GBK reader of the
//            encodings, 6 their BIG5 reader (byte % 7)
//   rest     the text, converted whole as one stream
//
// GBK to UNICODE, GB to UTF-8 and the two readers of the encodings (to
// UTF-32LE) must give the reference's text exactly. GBK
// to BIG5 must give, unit for unit, the ASCII, the white square for each
// substitute and for each character what that character alone gives. The
// phrase converters copy every pair of the shape of a code, so they are held
// to the reference of that shape: their malformed count and its first offset.
// Every reader counts one malformed sequence per substitute, at the offset of
// the first.
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Stream.h"
#include "engine/Plan.h"
#include "fuzz/FuzzSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

using namespace morvane;

namespace {

constexpr std::uint64_t kNone = TextFaults::kNone;

// iconv's reading of every pair with a lead byte of eight bits, for GBK and
// for CP950: the UTF-16 unit, or 0 when iconv refuses the pair. And of every
// such byte alone.
using PairUnits = std::array<std::uint16_t, 0x8000>;
using ByteUnits = std::array<std::uint16_t, 0x80>;
PairUnits g_iconvUnit;
PairUnits g_cp950Unit;
ByteUnits g_gbkSingle;
ByteUnits g_cp950Single;

enum Reader {
    kToUnicode,
    kToUtf8,
    kToBig5,
    kToPinyin,
    kToComponents,
    kGbkReader,
    kBig5Reader,
    kReaders
};
const char* const kAliases[kToComponents + 1] = {"gbk2utf16le", "gb2utf8", "gbk2big5",
                                                 "gb2pinyin", "gb2components"};
std::vector<StreamStage> g_plans[kReaders];

std::uint16_t IconvUnit(iconv_t cd, const char* in, std::size_t length) {
    char bytes[2] = {in[0], length > 1 ? in[1] : '\0'};
    char out[8];
    char* inAt = bytes;
    char* outAt = out;
    std::size_t inLeft = length;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t status = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    if (status == static_cast<std::size_t>(-1) || inLeft != 0 || outAt - out != 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) |
                                      (static_cast<unsigned char>(out[1]) << 8));
}

void ReadIconv(const char* encoding, PairUnits* pairs, ByteUnits* singles) {
    iconv_t cd = iconv_open("UTF-16LE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "varnisk_fuzz_resync: iconv has no %s\n", encoding);
        std::abort();
    }
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        const char single[1] = {static_cast<char>(lead)};
        (*singles)[lead - 0x80] = IconvUnit(cd, single, 1);
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            (*pairs)[((lead - 0x80) << 8) | trail] =
                lead >= 0x81 && lead <= 0xFE ? IconvUnit(cd, pair, 2) : 0;
        }
    }
    iconv_close(cd);
}

// One piece of the reference's reading: an ASCII byte, a character of two
// bytes, or a substitute for one byte.
struct Piece {
    enum Kind { kAscii, kCharacter, kSubstitute } kind;
    std::size_t at;
    std::uint16_t unit; // kAscii: the byte; kCharacter: the character
};

// The operations read GB and GBK with a table of pairs only: a byte alone is
// never a character to them (singles null).
std::vector<Piece> ReferenceReading(const std::uint8_t* text, std::size_t size,
                                    const PairUnits& pairs, const ByteUnits* singles) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < size;) {
        const unsigned b = text[i];
        if (b < 0x80) {
            pieces.push_back({Piece::kAscii, i, static_cast<std::uint16_t>(b)});
            ++i;
        } else if (i + 1 < size && pairs[((b - 0x80) << 8) | text[i + 1]] != 0) {
            pieces.push_back({Piece::kCharacter, i, pairs[((b - 0x80) << 8) | text[i + 1]]});
            i += 2;
        } else if (singles != nullptr && (*singles)[b - 0x80] != 0) {
            pieces.push_back({Piece::kCharacter, i, (*singles)[b - 0x80]});
            ++i;
        } else {
            pieces.push_back({Piece::kSubstitute, i, 0});
            ++i;
        }
    }
    return pieces;
}

// The phrase converters' reading: a lead byte and any byte a code's trail can
// be form a pair.
void ReferenceShapeFaults(const std::uint8_t* text, std::size_t size, std::uint64_t* count,
                          std::uint64_t* first) {
    *count = 0;
    *first = kNone;
    for (std::size_t i = 0; i < size;) {
        const unsigned b = text[i];
        const bool lead = b >= 0x81 && b <= 0xFE;
        const unsigned trail = i + 1 < size ? text[i + 1] : 0;
        if (b < 0x80) {
            ++i;
        } else if (lead && i + 1 < size && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
            i += 2;
        } else {
            *first = *count == 0 ? i : *first;
            ++*count;
            ++i;
        }
    }
}

FuzzRun Convert(Reader reader, const std::uint8_t* text, std::size_t size) {
    return RunStream(g_plans[reader], text, size, 4096, 0);
}

void PutUtf8(std::vector<unsigned char>& out, unsigned unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<unsigned char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<unsigned char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<unsigned char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<unsigned char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (unit & 0x3F)));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ReadIconv("GBK", &g_iconvUnit, &g_gbkSingle);
    ReadIconv("CP950", &g_cp950Unit, &g_cp950Single);
    CMorvane::SetConfigFolder(VARNISK_SOURCE_CONF_DIR);
    for (int reader = 0; reader < kReaders; ++reader) {
        std::string error;
        const char* name = reader <= kToComponents ? kAliases[reader]
                           : reader == kGbkReader  ? "GBK"
                                                   : "BIG5";
        g_plans[reader] = reader <= kToComponents
                              ? PlanOperation(*FindOperation(name), &error)
                              : PlanConversion(name, "UTF-32LE", &error);
        if (g_plans[reader].empty()) {
            std::fprintf(stderr, "varnisk_fuzz_resync: %s: %s\n", name, error.c_str());
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto reader = static_cast<Reader>(data[0] % kReaders);
    const std::uint8_t* text = data + 1;
    const std::size_t length = size - 1;
    const FuzzRun run = Convert(reader, text, length);
    FUZZ_CHECK(run.faults.unmappable == 0 || reader == kToBig5);

    if (reader == kToPinyin || reader == kToComponents) {
        std::uint64_t count = 0;
        std::uint64_t first = kNone;
        ReferenceShapeFaults(text, length, &count, &first);
        FUZZ_CHECK(run.faults.malformed == count);
        FUZZ_CHECK(run.faults.firstMalformedAt == first);
        return 0;
    }

    const std::vector<Piece> pieces =
        reader == kGbkReader    ? ReferenceReading(text, length, g_iconvUnit, &g_gbkSingle)
        : reader == kBig5Reader ? ReferenceReading(text, length, g_cp950Unit, &g_cp950Single)
                                : ReferenceReading(text, length, g_iconvUnit, nullptr);
    std::uint64_t substitutes = 0;
    std::uint64_t firstSubstituteAt = kNone;
    std::vector<unsigned char> expected;
    std::size_t at = 0;        // in run.bytes, for BIG5
    std::size_t phraseEnd = 0; // in text: the end of the run of characters already checked
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::kSubstitute) {
            firstSubstituteAt = substitutes++ == 0 ? piece.at : firstSubstituteAt;
        }
        switch (reader) {
        case kToUnicode: {
            const unsigned unit = piece.kind == Piece::kSubstitute ? 0xFFFD : piece.unit;
            expected.push_back(static_cast<unsigned char>(unit & 0xFF));
            expected.push_back(static_cast<unsigned char>(unit >> 8));
            break;
        }
        case kToUtf8:
            PutUtf8(expected, piece.kind == Piece::kSubstitute ? 0xFFFD : piece.unit);
            break;
        case kGbkReader:
        case kBig5Reader: {
            const unsigned unit = piece.kind == Piece::kSubstitute ? 0xFFFD : piece.unit;
            for (int k = 0; k < 4; ++k) {
                expected.push_back(static_cast<unsigned char>(unit >> (8 * k)));
            }
            break;
        }
        default: { // BIG5
            if (piece.kind == Piece::kAscii) {
                FUZZ_CHECK(at < run.bytes.size() && run.bytes[at] == piece.unit);
                ++at;
            } else if (piece.kind == Piece::kSubstitute) {
                FUZZ_CHECK(at + 2 <= run.bytes.size());
                FUZZ_CHECK(run.bytes[at] == 0xA1 && run.bytes[at + 1] == 0xBC);
                at += 2;
            } else if (piece.at >= phraseEnd) {
                // Phrases never reach across ASCII or a substitute, so a run
                // of characters converts as it does alone.
                phraseEnd = piece.at;
                while (phraseEnd + 1 < length && text[phraseEnd] >= 0x80 &&
                       g_iconvUnit[((text[phraseEnd] - 0x80u) << 8) | text[phraseEnd + 1]] != 0) {
                    phraseEnd += 2;
                }
                const FuzzRun alone = Convert(kToBig5, text + piece.at, phraseEnd - piece.at);
                FUZZ_CHECK(alone.faults.malformed == 0);
                FUZZ_CHECK(at + alone.bytes.size() <= run.bytes.size());
                FUZZ_CHECK(std::memcmp(run.bytes.data() + at, alone.bytes.data(),
                                       alone.bytes.size()) == 0);
                at += alone.bytes.size();
            }
            break;
        }
        }
    }
    if (reader == kToBig5) {
        FUZZ_CHECK(at == run.bytes.size());
    } else {
        FUZZ_CHECK(run.bytes == expected);
    }
    FUZZ_CHECK(run.faults.malformed == substitutes);
    FUZZ_CHECK(run.faults.firstMalformedAt == firstSubstituteAt);
    return 0;
}
