/*
 * Runs one whole conversion of one input through interchangeable engines behind a common Run call.
 * Constructors do the work that stays out of the timing: they check lengths, open converters and
 * size buffers, and end the process through Fail when that cannot be done. Run reports failure by
 * returning false, with the reason kept for Error, and copies the result out only when the caller
 * passes output. The input is held by reference, so it must outlive the run object.
 */
#include "bench/Peers.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unicode/ustring.h>

using namespace morvane;

namespace {

// Room for the output of any peer conversion of the input.
std::size_t Capacity(const Bytes& input) {
    // The factor 4 covers one-byte ASCII going to UTF-32, and the 16 leaves room for a byte order
    // mark even on tiny inputs: "a" needs at most 8 bytes there and gets 20.
    return input.size() * 4 + 16;
}

std::int32_t Length32(std::size_t length) {
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        Fail("the input is too long for 32-bit lengths");
    }
    return static_cast<std::int32_t>(length);
}

// ICU's name for UTF-16 in this machine's byte order.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Compares ICU's canonical name, so a converter opened by an alias such as "utf8" still matches
// "UTF-8". The comparison is case-sensitive, so canonicalName must be spelled as ICU spells it.
bool Is(const UConverter* converter, const char* canonicalName) {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter, &status);
    return U_SUCCESS(status) && std::strcmp(name, canonicalName) == 0;
}

constexpr UChar32 kReplacement = 0xFFFD;

} // namespace

CVarniskRun::CVarniskRun(EncodingCode source, EncodingCode target, const ConvertState& initial,
                         const Bytes& input)
    : m_source(source), m_target(target), m_initial(initial), m_input(input) {
    // Called only for its check: Run casts the size to 32 bits without testing it again.
    Length32(input.size());
}

bool CVarniskRun::Run(Bytes* output) {
    CMorvane* engine = CMorvane::GetInstance();
    if (engine == nullptr) {
        m_error = "CMorvane::GetInstance returned null";
        return false;
    }
    // Convert gets a pointer to the state, so each run works on a fresh copy; every repetition
    // then starts from the same initial state.
    ConvertState state = m_initial;
    ConvertResult result;
    const std::int32_t status =
        engine->Convert(m_source, m_target, m_input.data(),
                        static_cast<std::int32_t>(m_input.size()), &result, &state);
    if (status != 0) {
        m_error = "CMorvane::Convert returned " + std::to_string(status);
        return false;
    }
    // A zero status is not enough: input bytes still pending at the end mean the text was not
    // wholly converted, which counts as failure.
    if (state.pending != 0) {
        m_error =
            "CMorvane::Convert left " + std::to_string(state.pending) + " input bytes unconverted";
        return false;
    }
    if (output != nullptr) {
        output->clear();
        // Output was cleared above, so without exactly one non-null item it stays empty and Run
        // still returns true.
        if (result.count == 1 && result.items != nullptr && result.items[0].data != nullptr) {
            const ResultItem& item = result.items[0];
            output->assign(item.data, item.data + item.length);
        }
    }
    return true;
}

CIcuRun::CIcuRun(const std::string& from, const std::string& to, const Bytes& input)
    : m_input(input) {
    UErrorCode status = U_ZERO_ERROR;
    m_from = ucnv_open(from.c_str(), &status);
    // ICU functions return at once when status already holds an error, so one check covers both
    // opens.
    m_to = ucnv_open(to.c_str(), &status);
    if (U_FAILURE(status)) {
        Fail("ICU cannot open " + from + " to " + to + ": " + u_errorName(status));
    }
    const std::size_t capacity = Capacity(input);
    // Checks the output size, the larger of the two, so the casts in Run hold for the input as
    // well. The longest input accepted is 536870907 bytes, as 4 times that plus 16 still fits in
    // 31 bits.
    Length32(capacity);
    // The target is tested first, so native UTF-16 to itself takes ToUnits. Plain "UTF-16" has
    // another canonical name and does not match.
    if (Is(m_to, kNativeUtf16)) {
        m_path = Is(m_from, "UTF-8") ? Path::Utf8ToUnits : Path::ToUnits;
        // Half the byte capacity, since a unit takes two bytes. Filling with zeros touches the
        // memory here rather than in the first timed run.
        m_units.assign(capacity / 2, 0);
    } else if (Is(m_from, kNativeUtf16)) {
        m_path = Is(m_to, "UTF-8") ? Path::UnitsToUtf8 : Path::FromUnits;
        // Copied because a byte buffer may not be read as 16-bit units directly. The division
        // leaves out an odd last byte: 5 bytes give 2 units.
        m_inputUnits.resize(input.size() / 2);
        std::memcpy(m_inputUnits.data(), input.data(), m_inputUnits.size() * 2);
        m_bytes.assign(capacity, 0);
    } else {
        m_path = Path::Pivot;
        m_bytes.assign(capacity, 0);
        m_pivot.assign(std::size_t{1} << 14, 0);
    }
}

CIcuRun::~CIcuRun() {
    ucnv_close(m_from);
    ucnv_close(m_to);
}

bool CIcuRun::Run(Bytes* output) {
    UErrorCode status = U_ZERO_ERROR;
    const char* in = reinterpret_cast<const char*>(m_input.data());
    switch (m_path) {
    case Path::Utf8ToUnits: {
        std::int32_t units = 0;
        std::int32_t substitutions = 0;
        u_strFromUTF8WithSub(m_units.data(), static_cast<std::int32_t>(m_units.size()), &units, in,
                             static_cast<std::int32_t>(m_input.size()), kReplacement,
                             &substitutions, &status);
        // m_produced counts bytes on every path: a three-byte Chinese character becomes one unit,
        // hence 2.
        m_produced = static_cast<std::size_t>(units) * 2;
        break;
    }
    case Path::ToUnits: {
        const std::int32_t units =
            ucnv_toUChars(m_from, m_units.data(), static_cast<std::int32_t>(m_units.size()), in,
                          static_cast<std::int32_t>(m_input.size()), &status);
        m_produced = static_cast<std::size_t>(units) * 2;
        break;
    }
    case Path::UnitsToUtf8: {
        std::int32_t bytes = 0;
        std::int32_t substitutions = 0;
        u_strToUTF8WithSub(reinterpret_cast<char*>(m_bytes.data()),
                           static_cast<std::int32_t>(m_bytes.size()), &bytes, m_inputUnits.data(),
                           static_cast<std::int32_t>(m_inputUnits.size()), kReplacement,
                           &substitutions, &status);
        m_produced = static_cast<std::size_t>(bytes);
        break;
    }
    case Path::FromUnits: {
        const std::int32_t bytes =
            ucnv_fromUChars(m_to, reinterpret_cast<char*>(m_bytes.data()),
                            static_cast<std::int32_t>(m_bytes.size()), m_inputUnits.data(),
                            static_cast<std::int32_t>(m_inputUnits.size()), &status);
        m_produced = static_cast<std::size_t>(bytes);
        break;
    }
    case Path::Pivot: {
        char* out = reinterpret_cast<char*>(m_bytes.data());
        // Both pivot pointers at the start mean an empty pivot. The two true arguments reset the
        // converters, so nothing carries over from the last run, and mark the input as complete.
        UChar* pivotSource = m_pivot.data();
        UChar* pivotTarget = m_pivot.data();
        ucnv_convertEx(m_to, m_from, &out, out + m_bytes.size(), &in, in + m_input.size(),
                       m_pivot.data(), &pivotSource, &pivotTarget, m_pivot.data() + m_pivot.size(),
                       true, true, &status);
        m_produced = static_cast<std::size_t>(out - reinterpret_cast<char*>(m_bytes.data()));
        break;
    }
    }
    // True for errors only; a warning, such as output without a terminating zero, passes.
    if (U_FAILURE(status)) {
        m_error = std::string("ICU failed: ") + u_errorName(status);
        return false;
    }
    if (output != nullptr) {
        output->resize(m_produced);
        const bool toUnits = m_path == Path::Utf8ToUnits || m_path == Path::ToUnits;
        const void* source = toUnits ? static_cast<const void*>(m_units.data())
                                     : static_cast<const void*>(m_bytes.data());
        if (m_produced > 0) {
            std::memcpy(output->data(), source, m_produced);
        }
    }
    return true;
}

CIconvRun::CIconvRun(const std::string& from, const std::string& to, const Bytes& input)
    : m_input(input), m_descriptor(iconv_open(to.c_str(), from.c_str())) {
    // iconv_open signals failure by -1, not by null.
    if (m_descriptor == reinterpret_cast<iconv_t>(-1)) {
        Fail("iconv cannot convert " + from + " to " + to + ": " + std::strerror(errno));
    }
    m_bytes.assign(Capacity(input), 0);
}

CIconvRun::~CIconvRun() {
    iconv_close(m_descriptor);
}

bool CIconvRun::Run(Bytes* output) {
    // All-null arguments return the descriptor to its initial shift state, whatever the last run
    // left behind, even a failed one.
    iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(m_input.data()));
    std::size_t inLeft = m_input.size();
    char* out = reinterpret_cast<char*>(m_bytes.data());
    std::size_t outLeft = m_bytes.size();
    constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
    // The second call, without input, writes out what a stateful encoding still owes, such as a
    // closing shift sequence. Only -1 is failure; a positive result counts irreversible
    // conversions.
    if (iconv(m_descriptor, &in, &inLeft, &out, &outLeft) == kFailed ||
        iconv(m_descriptor, nullptr, nullptr, &out, &outLeft) == kFailed) {
        // With 100 input bytes and 60 left, the message names byte 40.
        m_error = std::string("iconv failed at input byte ") +
                  std::to_string(m_input.size() - inLeft) + ": " + std::strerror(errno);
        return false;
    }
    m_produced = m_bytes.size() - outLeft;
    if (output != nullptr) {
        output->assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_produced));
    }
    return true;
}
