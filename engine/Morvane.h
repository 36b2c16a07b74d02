// The Morvane conversion engine: converters, their callback contract and the
// process-wide engine instance that routes requests to them.
//
// Status values: every operation returns a 32-bit signed status, 0 or more for
// success and negative for failure: -1 rejected input or general failure, -2 a
// table file that cannot be opened, -4 a GBK code beyond a table's end.
#pragma once

#include <cstdint>

// Encodings and text forms known to the engine. UNICODE (5) is two-byte units
// in either byte order; the order travels in ConvertState::bigEndian.
using EncodingCode = std::int32_t;

namespace Encoding {
inline constexpr EncodingCode kGb = 0;
inline constexpr EncodingCode kBig5 = 1;
inline constexpr EncodingCode kPinyin = 2;
inline constexpr EncodingCode kComponents = 3;
inline constexpr EncodingCode kHz = 4;
inline constexpr EncodingCode kUnicode = 5;
inline constexpr EncodingCode kUtf8 = 6;
inline constexpr EncodingCode kUtf7 = 7;
inline constexpr EncodingCode kGbk = 8;
} // namespace Encoding

// Owned by the caller. Before the first call for a text everything is 0 except
// bigEndian, which gives the byte order of the UNICODE side. After a call,
// mode, bitCount and bitBuffer hold the state the next call for the same text
// starts from, and pending the number of trailing input bytes left unconverted.
struct ConvertState {
    std::int32_t pending = 0;
    std::int32_t mode = 0;
    std::int32_t bigEndian = 0;
    std::int16_t bitCount = 0;
    std::uint32_t bitBuffer = 0;
};

// Receives a converter's whole output once per accepted call. The bytes are
// only lent for the duration of the call: copy them to keep them. Returns 1
// when the bytes were stored, -1 otherwise.
using OutputCallback = std::int32_t (*)(const unsigned char* data, std::int32_t length,
                                        std::int32_t pending, void* userData);

// One conversion. Calling order: construct, Load once, Convert any number of
// times, destroy. Not safe for concurrent Convert calls.
class CConverter {
public:
    CConverter() = default;
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;
    virtual ~CConverter();

    // Accepting: delivers the whole output through exactly one callback (also
    // when it is empty), sets state->pending and returns 0. Rejecting: sets
    // state->pending to length, makes no callback and returns -1. Any other
    // negative value is a converter-specific failure after which anything
    // delivered must be discarded. The input is only read.
    virtual std::int32_t Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state);

    // folder ends with '/'; table-driven converters append their file name.
    virtual std::int32_t Load(const char* folder);

    virtual std::int32_t GetTypeConstant(std::int32_t, std::int32_t, std::int32_t);
};

// One block of converted text. Owns data (exactly length bytes, not
// zero-terminated). A new item has length 0, encoding -1 and no data.
class ResultItem {
public:
    ResultItem() = default;
    ResultItem(const ResultItem&) = delete;
    ResultItem& operator=(const ResultItem&) = delete;
    virtual ~ResultItem();

    std::int32_t length = 0;
    EncodingCode encoding = -1;
    unsigned char* data = nullptr;
};

// The result of one request, owned by the caller, who creates it empty. Owns
// the array of count items (allocated with new[]); items may be null.
class ConvertResult {
public:
    ConvertResult() = default;
    ConvertResult(const ConvertResult&) = delete;
    ConvertResult& operator=(const ConvertResult&) = delete;
    virtual ~ConvertResult();

    std::int32_t count = 0;
    ResultItem* items = nullptr;
};

// The process-wide engine. The first GetInstance creates every converter,
// loading its tables from the configuration folder.
class CMorvane {
public:
    CMorvane(const CMorvane&) = delete;
    CMorvane& operator=(const CMorvane&) = delete;
    virtual ~CMorvane();

    // Null only when the instance itself cannot be allocated.
    static CMorvane* GetInstance();
    // Destroys the instance and every converter; a later GetInstance loads
    // everything again. Never call it while a request is running.
    static void DestroyInstance();

    // Takes effect at the next creation of the instance. The folder must end
    // with '/' (one is added otherwise). The default is "./conf/Morvane/",
    // resolved against the current folder at creation time.
    static void SetConfigFolder(const char* folder);
    static const char* ConfigFolder();

    // 0 on success: result->count is 1 and its item holds the whole output
    // (encoding == target when length > 0; null data and encoding -1 when 0).
    // -1 on every failure: result is untouched or holds one empty item.
    // Trailing bytes that the converter leaves in state->pending are not part
    // of the result. Requests must be made one at a time.
    std::int32_t Convert(EncodingCode source, EncodingCode target, const unsigned char* input,
                         std::int32_t length, ConvertResult* result, ConvertState* state) const;

private:
    CMorvane() = default;
};

// The OutputCallback that requests pass to converters; userData is the
// request's private buffer record.
std::int32_t CollectOutput(const unsigned char* data, std::int32_t length, std::int32_t pending,
                           void* userData);
