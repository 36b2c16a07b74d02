// Helpers of the text form tests: UTF-32LE, running a converter or a stream
// over a whole text, and the opencc command.
#pragma once

#include "converters/Converter.h"
#include "engine/Stream.h"
#include "tests/support/TestSupport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kSourceConf = VARNISK_TEST_SOURCE_CONF_DIR;
inline constexpr const char* kTextData = VARNISK_TEST_TEXT_DATA_DIR;

Bytes Utf32(const std::string& utf8);
std::string Utf8(const Bytes& utf32);
std::string Gbk(const std::string& utf8);  // what GBK lacks becomes '?'
std::string Big5ToUtf8(const Bytes& big5); // glibc's CP950
std::string ReadText(const std::string& path);

// A converter of the type loaded from folder; fails the test when it cannot.
std::unique_ptr<morvane::CConverter> Load(std::int32_t type, const std::string& folder = kSourceConf);

// One final step over the whole input, with room for everything.
struct WholeResult {
    Bytes output;
    morvane::TextFaults faults;
};
WholeResult ConvertWhole(const morvane::CConverter& converter, const Bytes& input);

// The text through a stream of the stages, fed in pieces whose sizes the
// list gives in turn (the last size repeats), with the driver's chunk size.
Bytes Stream(const std::vector<morvane::StreamStage>& stages, const Bytes& input,
             const std::vector<std::size_t>& pieces, std::size_t chunk);

// The opencc command with the configuration (s2tw.json, tw2s.json) on text.
std::string OpenCC(const std::string& config, const std::string& text);
