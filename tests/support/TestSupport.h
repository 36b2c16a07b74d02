// Helpers shared by the tests.
#pragma once

#include "engine/Morvane.h"

#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text);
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
Delivery RunConverter(CConverter& converter, const Bytes& input, ConvertState* state);

// The bytes of a successful engine request (count 1), or a failure mark.
struct EngineOutput {
    std::int32_t status = 0;
    std::int32_t count = 0;
    Bytes bytes;
    EncodingCode encoding = -1;
    bool dataIsNull = true;
};
EngineOutput RunEngine(EncodingCode source, EncodingCode target, const Bytes& input,
                       ConvertState state = {});
