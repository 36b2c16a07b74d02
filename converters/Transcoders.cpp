/*
 * Turns a pair of runtime encoding values into a converter object whose reader and writer types
 * are fixed at compile time. NewTranscoder settles pairs with UTF-32LE on either side first, then
 * demands a direct path on both sides, and its switch on the source hands a reader to a switch on
 * the target, which adds the writer. Objects are created with non-throwing new, so a null result
 * means either that the pair has no single-stage converter or that memory ran out.
 */
#include "converters/Transcoders.h"

#include "converters/Codecs.h"

#include <new>

namespace morvane {

using namespace codec;

namespace {

// GBK's and BIG5's white squares, the substitutes of the existing writers.
constexpr std::uint16_t kGbkSubstitute = 0xA1F5;
constexpr std::uint16_t kBig5Substitute = 0xA1BC;

// These four factories are the one place that ties an encoding to its table file, code space and
// substitute, so a pair built through the pivot and a direct pair use the same ones.
DoubleByteReader GbkReader() {
    return DoubleByteReader("GBK.txt", kGbkSpace);
}
DoubleByteReader Big5Reader() {
    return DoubleByteReader("BIG5.txt", kBig5Space);
}
DoubleByteWriter GbkWriter() {
    return DoubleByteWriter("GBK.txt", kGbkSpace, kGbkSubstitute);
}
DoubleByteWriter Big5Writer() {
    return DoubleByteWriter("BIG5.txt", kBig5Space, kBig5Substitute);
}

template <class Reader, class Writer> CConverter* Make(Reader reader, Writer writer) {
    // Decided at compile time: for two stateful sides the CTranscoder branch is discarded and not
    // instantiated, so a switch may name such a pair and still compile.
    if constexpr (Reader::kStateful && Writer::kStateful) {
        return nullptr; // such pairs go through the pivot
    } else {
        return new (std::nothrow) CTranscoder<Reader, Writer>(std::move(reader), std::move(writer));
    }
}

// The writer of a target with a direct path, or of UTF-32LE, joined to the
// given reader.
template <class Reader> CConverter* WithDirectWriter(Reader reader, Codec target) {
    // Each case has its own writer type, so the choice has to be a switch. A target equal to the
    // reader's own encoding is not refused here; NewTranscoder does that beforehand.
    switch (target) {
    case Codec::kGbk:
        return Make(std::move(reader), GbkWriter());
    case Codec::kGb18030:
        return Make(std::move(reader), Gb18030Writer());
    case Codec::kBig5:
        return Make(std::move(reader), Big5Writer());
    case Codec::kUtf8:
        return Make(std::move(reader), Utf8Writer());
    case Codec::kUtf16Le:
        return Make(std::move(reader), Utf16Writer<false>());
    case Codec::kUtf16Be:
        return Make(std::move(reader), Utf16Writer<true>());
    case Codec::kUtf16:
        return Make(std::move(reader), MarkedWriter<2>());
    case Codec::kUtf32Le:
        return Make(std::move(reader), Utf32Writer<false>());
    default:
        return nullptr;
    }
}

// Only the writer is passed in; kWidth is 2 for UTF-16 and 4 for UTF-32. Unlike Make, this has no
// test for a stateful writer, so the callers must not offer one.
template <int kWidth, class Writer> CConverter* MakeByMark(Writer writer) {
    return new (std::nothrow) CByMarkTranscoder<kWidth, Writer>(std::move(writer));
}

// The writer of a target with a direct path, or of UTF-32LE, after UTF-16
// read by its mark.
CConverter* ByMarkWithDirectWriter(Codec target) {
    // UTF-16 by its mark has no case, which keeps its stateful writer away from MakeByMark.
    switch (target) {
    case Codec::kGbk:
        return MakeByMark<2>(GbkWriter());
    case Codec::kGb18030:
        return MakeByMark<2>(Gb18030Writer());
    case Codec::kBig5:
        return MakeByMark<2>(Big5Writer());
    case Codec::kUtf8:
        return MakeByMark<2>(Utf8Writer());
    case Codec::kUtf16Le:
        return MakeByMark<2>(Utf16Writer<false>());
    case Codec::kUtf16Be:
        return MakeByMark<2>(Utf16Writer<true>());
    case Codec::kUtf32Le:
        return MakeByMark<2>(Utf32Writer<false>());
    default:
        return nullptr;
    }
}

// The writer of any target joined to the pivot's reader.
CConverter* FromPivot(Codec target) {
    Utf32Reader<false> reader;
    // All twelve codecs are listed and there is no default, so a compiler can warn when a new one
    // is added. The return after the switch serves values outside the enumeration.
    switch (target) {
    case Codec::kGbk:
        return Make(std::move(reader), GbkWriter());
    case Codec::kGb18030:
        return Make(std::move(reader), Gb18030Writer());
    case Codec::kBig5:
        return Make(std::move(reader), Big5Writer());
    case Codec::kHz:
        return Make(std::move(reader), HzWriter());
    case Codec::kUtf8:
        return Make(std::move(reader), Utf8Writer());
    case Codec::kUtf16:
        return Make(std::move(reader), MarkedWriter<2>());
    case Codec::kUtf16Le:
        return Make(std::move(reader), Utf16Writer<false>());
    case Codec::kUtf16Be:
        return Make(std::move(reader), Utf16Writer<true>());
    case Codec::kUtf7:
        return Make(std::move(reader), Utf7Writer());
    case Codec::kUtf32:
        return Make(std::move(reader), MarkedWriter<4>());
    case Codec::kUtf32Le:
        return Make(std::move(reader), Utf32Writer<false>());
    case Codec::kUtf32Be:
        return Make(std::move(reader), Utf32Writer<true>());
    }
    return nullptr;
}

template <class Reader> CConverter* ToPivot(Reader reader) {
    return Make(std::move(reader), Utf32Writer<false>());
}

} // namespace

// UTF-32LE answers false although direct writers exist for it, so NewTranscoder must handle it
// before asking. A codec added here also needs a case in both target switches and in
// NewTranscoder's last switch, or its pairs come back null.
bool HasDirectPath(Codec codec) {
    switch (codec) {
    case Codec::kGbk:
    case Codec::kGb18030:
    case Codec::kBig5:
    case Codec::kUtf8:
    case Codec::kUtf16:
    case Codec::kUtf16Le:
    case Codec::kUtf16Be:
        return true;
    default:
        return false;
    }
}

CConverter* NewTranscoder(Codec source, Codec target) {
    // Tested before the target, so UTF-32LE to itself also gets a converter, from FromPivot.
    if (source == Codec::kUtf32Le) {
        return FromPivot(target);
    }
    if (target == Codec::kUtf32Le) {
        switch (source) {
        case Codec::kHz:
            return ToPivot(HzReader());
        case Codec::kUtf16:
            return MakeByMark<2>(Utf32Writer<false>());
        case Codec::kUtf7:
            return ToPivot(Utf7Reader());
        case Codec::kUtf32:
            return MakeByMark<4>(Utf32Writer<false>());
        case Codec::kUtf32Be:
            return ToPivot(Utf32Reader<true>());
        // The remaining sources leave this switch for the one below, without the direct-path test:
        // GBK to UTF-32LE ends in WithDirectWriter with the UTF-32LE writer.
        default:
            break;
        }
    } else if (!HasDirectPath(source) || !HasDirectPath(target) || source == target) {
        // HZ to GBK stops here because HZ has no direct path, and GBK to GBK because both sides
        // are equal.
        return nullptr;
    }
    switch (source) {
    case Codec::kGbk:
        return WithDirectWriter(GbkReader(), target);
    case Codec::kGb18030:
        return WithDirectWriter(Gb18030Reader(), target);
    case Codec::kBig5:
        return WithDirectWriter(Big5Reader(), target);
    case Codec::kUtf8:
        return WithDirectWriter(Utf8Reader(), target);
    case Codec::kUtf16Le:
        return WithDirectWriter(Utf16Reader<false>(), target);
    case Codec::kUtf16Be:
        return WithDirectWriter(Utf16Reader<true>(), target);
    case Codec::kUtf16:
        return ByMarkWithDirectWriter(target);
    default:
        return nullptr;
    }
}

} // namespace morvane
