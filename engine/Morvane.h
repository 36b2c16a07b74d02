// The Morvane conversion engine: the process-wide instance that routes
// whole-text requests to the converters (see Converter.h for the converter
// interface and the status values, Stream.h for streamed conversions).
#pragma once

#include "converters/Converter.h"
#include "engine/Engine.h"
#include "support/Log.h"

#include <cstdint>
#include <span>
#include <string>

namespace morvane {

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

// The process-wide engine, the one the dialog and the command line convert
// with: a CEngine (engine/Engine.h) made from the folder and log sink set here.
// A converter is created, and its tables loaded from the configuration
// folder, when a request first needs it.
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
    // The instance that exists now also loads from the folder from now on.
    static void SetConfigFolder(const char* folder);
    static const char* ConfigFolder();

    // Where the instance's loads log (none by default): the front ends give
    // their log file. The sink must outlive the instance or be replaced.
    static void SetLogSink(LogSink sink);

    // The instance's engine, the instance created when there is none; null
    // only when it cannot be allocated.
    static CEngine* DefaultEngine();
    // The engine of the instance that exists, or null: creates nothing.
    static CEngine* ExistingEngine();

    CEngine& Engine() { return m_engine; }

    // 0 on success: result->count is 1 and its item holds the whole output
    // (encoding == target when length > 0; null data and encoding -1 when 0).
    // -1 on every failure: result is untouched or holds one empty item.
    // Trailing bytes that the converter leaves in state->pending are not part
    // of the result. Requests must be made one at a time.
    std::int32_t Convert(EncodingCode source, EncodingCode target, const unsigned char* input,
                         std::int32_t length, ConvertResult* result, ConvertState* state) const;

private:
    CMorvane(const char* folder, LogSink log) : m_engine(folder, log) {}

    // Loads converters on first use, also for a const request.
    mutable CEngine m_engine;
};

// The OutputCallback that requests pass to converters; userData is the
// request's private buffer record.
std::int32_t CollectOutput(const unsigned char* data, std::int32_t length, std::int32_t pending,
                           void* userData);

// The process-wide engine's converters (CMorvane::DefaultEngine), for the
// code that converts with it: see CEngine for what each does. These create
// the instance when it does not exist; LoadedConverters and
// DestroyAllConverters do not (without an instance every slot is empty).
const CConverter* AcquireConverter(std::int32_t type, std::string* error = nullptr);
const CConverter* AcquireDirectConverter(std::int32_t sourceCodec, std::int32_t targetCodec,
                                         std::string* error = nullptr);
std::int32_t CreateAllConverters();
std::int32_t DestroyAllConverters();
std::span<CConverter* const, kConverterSlots> LoadedConverters();

} // namespace morvane
