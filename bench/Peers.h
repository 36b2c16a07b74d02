// The three ways of doing one conversion that the benchmarks compare: the
// Morvane engine, ICU and glibc's iconv. Each is set up once for one input
// (converter opened, output buffer allocated and touched) so that the timed
// loop holds nothing but the conversion itself.
#pragma once

#include "bench/Corpus.h"
#include "engine/Morvane.h"

#include <cstddef>
#include <iconv.h>
#include <string>
#include <unicode/ucnv.h>
#include <vector>

class CPeerRun {
public:
    CPeerRun() = default;
    CPeerRun(const CPeerRun&) = delete;
    CPeerRun& operator=(const CPeerRun&) = delete;
    virtual ~CPeerRun() = default;

    // Converts the whole input once. On success returns true and, when output
    // is not null, stores the converted bytes there (outside any timing).
    virtual bool Run(Bytes* output) = 0;
    // What went wrong in the last failed Run.
    virtual std::string Error() const = 0;
};

// CMorvane::GetInstance()->Convert(source, target, ...) from the given initial
// state. The caller creates the engine instance beforehand.
class CVarniskRun final : public CPeerRun {
public:
    CVarniskRun(morvane::EncodingCode source, morvane::EncodingCode target, const morvane::ConvertState& initial,
                const Bytes& input);
    bool Run(Bytes* output) override;
    std::string Error() const override { return m_error; }

private:
    morvane::EncodingCode m_source;
    morvane::EncodingCode m_target;
    morvane::ConvertState m_initial;
    const Bytes& m_input;
    std::string m_error;
};

// ICU with reused converters and buffers, by the shortest path ICU offers for
// the pair. When the target is UTF-16 in this machine's byte order ICU writes
// code units straight into the output (u_strFromUTF8WithSub from UTF-8,
// ucnv_toUChars from anything else); when the source is, it reads them
// straight from the input (u_strToUTF8WithSub, ucnv_fromUChars); any other
// pair goes through ucnv_convertEx with a large pivot buffer. Malformed input
// becomes U+FFFD or ICU's default substitution, as a plain caller would have
// it.
class CIcuRun final : public CPeerRun {
public:
    CIcuRun(const std::string& from, const std::string& to, const Bytes& input);
    ~CIcuRun() override;
    bool Run(Bytes* output) override;
    std::string Error() const override { return m_error; }

private:
    enum class Path { Utf8ToUnits, ToUnits, UnitsToUtf8, FromUnits, Pivot };
    Path m_path = Path::Pivot;
    const Bytes& m_input;
    UConverter* m_from = nullptr;
    UConverter* m_to = nullptr;
    std::u16string m_inputUnits; // from code units: the input
    std::vector<UChar> m_units;  // to code units: the output
    Bytes m_bytes;               // otherwise: the output
    std::vector<UChar> m_pivot;
    std::size_t m_produced = 0;
    std::string m_error;
};

// iconv with a reused descriptor (reset before each run) and output buffer.
class CIconvRun final : public CPeerRun {
public:
    CIconvRun(const std::string& from, const std::string& to, const Bytes& input);
    ~CIconvRun() override;
    bool Run(Bytes* output) override;
    std::string Error() const override { return m_error; }

private:
    const Bytes& m_input;
    iconv_t m_descriptor;
    Bytes m_bytes;
    std::size_t m_produced = 0;
    std::string m_error;
};
