// Helpers of the encoding tests: running converters and plans over byte
// strings, and glibc iconv kept open for many small conversions.
#pragma once

#include "converters/Transcoders.h"
#include "engine/Stream.h"
#include "tests/support/TestSupport.h"

#include <iconv.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kSourceConf = VARNISK_TEST_SOURCE_CONF_DIR;

struct Converted {
    Bytes bytes;
    morvane::TextFaults faults;
    bool ok = true;
};

// One final step over the whole input.
Converted StepWhole(const morvane::CConverter& converter, const Bytes& input, morvane::ConvertState state = {});

// Through the stream driver, fed in pieces of feed bytes.
Converted Stream(std::vector<morvane::StreamStage> stages, const Bytes& input,
                 std::size_t chunk = morvane::CConversionStream::kDefaultChunk, std::size_t feed = 0);

// A converter of the source tree's tables, owned by the caller.
std::unique_ptr<morvane::CConverter> LoadedTranscoder(morvane::Codec source, morvane::Codec target);

// Every stage a plan between the two encodings would have, but built from the
// source tree's tables without the engine's converter table.
Converted ConvertWith(morvane::Codec source, morvane::Codec target, const Bytes& input);

class Iconv {
public:
    Iconv(const char* from, const char* to);
    ~Iconv();
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // nullopt when iconv refuses any of the input.
    std::optional<Bytes> Run(const Bytes& input);

private:
    iconv_t m_cd;
};

Bytes Utf32Le(const std::u32string& text);
Bytes Utf32Le(char32_t c);
std::u32string FromUtf32Le(const Bytes& bytes);
Bytes ReadSourceFile(const std::string& relativePath);

// What a Python 3 program writes on standard output, given input on standard
// input.
Bytes RunPython(const std::string& program, const Bytes& input);
