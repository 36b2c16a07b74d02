// Helpers shared by the tests.
#pragma once

#include "engine/Morvane.h"
#include "engine/Stream.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text);
// "41 0A FF" gives the three bytes.
Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

// A fresh folder that is the current folder for the life of the object; the
// previous current folder is restored and the folder removed afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Write(const std::string& name, const Bytes& content) const;
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

Bytes ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);
// The names in a folder, without its subfolders' contents.
std::set<std::string> FolderEntries(const std::filesystem::path& folder);

// A UNICODE to GBK pair list (UNI2GBK.txt) that loads: every GBK code that
// holds a character is written by some key among Hangul syllables, the
// private-use area and CJK extension A, then entries follow, so that their
// keys map as they say and every other key stays unmapped.
std::string CompletePairList(const std::string& entries);

// Reference conversions. Each returns false when the peer reports an error.
bool IcuConvert(const char* from, const char* to, const Bytes& input, Bytes* output);
bool IconvConvert(const char* from, const char* to, const Bytes& input, Bytes* output);

// Everything one converter delivered in one Convert call.
struct Delivery {
    std::int32_t status = 0;
    int calls = 0;
    Bytes bytes;
    std::int32_t pendingReported = 0;
};
Delivery RunConverter(morvane::CConverter& converter, const Bytes& input, morvane::ConvertState* state);

// The bytes of a successful engine request (count 1), or a failure mark.
struct EngineOutput {
    std::int32_t status = 0;
    std::int32_t count = 0;
    Bytes bytes;
    morvane::EncodingCode encoding = -1;
    bool dataIsNull = true;
};
EngineOutput RunEngine(morvane::EncodingCode source, morvane::EncodingCode target, const Bytes& input,
                       morvane::ConvertState state = {});

// Collects a stream's output.
class CCollectingSink final : public morvane::CByteSink {
public:
    bool Write(const unsigned char* data, std::size_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    Bytes bytes;
};

// What a stream gives for input fed in pieces: every piece size comes from
// pieces in turn (all of the input at once when it is empty), and the stream
// works in chunks of chunk bytes.
struct StreamOutput {
    Bytes bytes;
    morvane::CConversionStream::Status status = morvane::CConversionStream::Status::kConverting;
    morvane::TextFaults faults;
};
StreamOutput RunStream(const std::vector<morvane::StreamStage>& stages, const Bytes& input,
                       const std::vector<std::size_t>& pieces = {},
                       std::size_t chunk = morvane::CConversionStream::kDefaultChunk);

// Random piece sizes from 1 to largest, seeded.
std::vector<std::size_t> RandomPieces(std::uint32_t seed, std::size_t largest);
