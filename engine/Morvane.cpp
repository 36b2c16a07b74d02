/*
 * Manages one process-wide CMorvane and the engine inside it, and converts whole texts through
 * that engine. The folder and log sink live apart from the instance, so they can be set before it
 * exists and are passed on when it does. GetInstance creates the instance on demand, while
 * ExistingEngine only looks for one. Convert picks a converter by route, gathers its output
 * through CollectOutput and moves the bytes into the result. The free functions at the end forward
 * to the engine.
 */
#include "engine/Morvane.h"

#include "engine/ConverterFactory.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace morvane {

namespace {

// What the process-wide instance is made of. Published only after the
// instance is complete, because GetInstance reads it without the lock.
struct DefaultInstance {
    std::atomic<CMorvane*> instance{nullptr};
    std::mutex lock;
    std::string folder = "./conf/Morvane/";
    LogSink log;
};

// A function-local static is built on first use, under the language's own guard, so other static
// initialisers may call this. It holds the instance as a raw pointer, which therefore lives until
// DestroyInstance deletes it.
DefaultInstance& Default() {
    static DefaultInstance defaults;
    return defaults;
}

// The request's private receiver of one delivery; data holds length + 1 bytes,
// the last one 0.
struct CallbackBuffer {
    unsigned char* data = nullptr;
    std::int32_t length = 0;
    std::int32_t pending = 0;

    // Copying is forbidden because the buffer owns data, and two copies would delete it twice.
    CallbackBuffer() = default;
    CallbackBuffer(const CallbackBuffer&) = delete;
    CallbackBuffer& operator=(const CallbackBuffer&) = delete;
    ~CallbackBuffer() { delete[] data; }
};

} // namespace

ResultItem::~ResultItem() {
    delete[] data;
}

ConvertResult::~ConvertResult() {
    delete[] items;
}

CMorvane::~CMorvane() = default;

CMorvane* CMorvane::GetInstance() {
    DefaultInstance& defaults = Default();
    CMorvane* instance = defaults.instance.load(std::memory_order_acquire);
    if (instance != nullptr) {
        return instance;
    }
    std::lock_guard<std::mutex> lock(defaults.lock);
    // Looked at again under the lock, since another thread may have created the instance in the
    // meantime. If allocation fails nothing is stored, so the next call tries again.
    instance = defaults.instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new (std::nothrow) CMorvane(defaults.folder.c_str(), defaults.log);
        if (instance != nullptr) {
            defaults.instance.store(instance, std::memory_order_release);
        }
    }
    return instance;
}

void CMorvane::DestroyInstance() {
    DefaultInstance& defaults = Default();
    if (defaults.instance.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(defaults.lock);
    CMorvane* instance = defaults.instance.load(std::memory_order_relaxed);
    if (instance != nullptr) {
        delete instance;
        defaults.instance.store(nullptr, std::memory_order_release);
    }
}

void CMorvane::SetConfigFolder(const char* folder) {
    DefaultInstance& defaults = Default();
    std::lock_guard<std::mutex> lock(defaults.lock);
    std::string& stored = defaults.folder;
    // Null and "" both restore the default folder. The stored text is thus never empty, which
    // back() below relies on.
    stored = (folder != nullptr && *folder != '\0') ? folder : "./conf/Morvane/";
    if (stored.back() != '/') {
        stored += '/';
    }
    // The engine takes its own mutex inside this call while defaults.lock is held. Code that holds
    // the engine's mutex must not call in here, or the two locks could deadlock.
    if (CMorvane* instance = defaults.instance.load(std::memory_order_relaxed)) {
        instance->m_engine.SetTableFolder(stored);
    }
}

const char* CMorvane::ConfigFolder() {
    // The pointer leads into the stored string, so it is good only until the next SetConfigFolder.
    return Default().folder.c_str();
}

void CMorvane::SetLogSink(LogSink sink) {
    DefaultInstance& defaults = Default();
    std::lock_guard<std::mutex> lock(defaults.lock);
    defaults.log = sink;
    if (CMorvane* instance = defaults.instance.load(std::memory_order_relaxed)) {
        instance->m_engine.SetLogSink(sink);
    }
}

CEngine* CMorvane::DefaultEngine() {
    CMorvane* instance = GetInstance();
    return instance != nullptr ? &instance->m_engine : nullptr;
}

// Does not create an instance, so callers that merely inspect or destroy converters do not bring
// an engine into being.
CEngine* CMorvane::ExistingEngine() {
    CMorvane* instance = Default().instance.load(std::memory_order_acquire);
    return instance != nullptr ? &instance->m_engine : nullptr;
}

std::int32_t CMorvane::Convert(EncodingCode source, EncodingCode target, const unsigned char* input,
                               std::int32_t length, ConvertResult* result,
                               ConvertState* state) const {
    const std::int32_t type = RouteConverter(source, target);
    if (type < 0 || result == nullptr || state == nullptr) {
        return -1;
    }
    // Called to make sure the slot is loaded; its const result is only tested. The slot array
    // below yields the same converter as a non-const pointer.
    if (m_engine.AcquireConverter(type) == nullptr) {
        return -1;
    }
    // Whole-text requests are served one at a time, which lets a converter
    // remember things between them (HZ's line start).
    CConverter* converter = m_engine.LoadedConverters()[static_cast<std::size_t>(type)];
    CallbackBuffer delivered;
    if (converter->Convert(input, length, CollectOutput, &delivered, state) < 0) {
        return -1;
    }
    // CollectOutput allocates a byte even for empty output, so null here means nothing was
    // delivered. Up to this point every failure leaves *result untouched.
    if (delivered.data == nullptr) {
        return -1;
    }
    result->count = 1;
    result->items = new (std::nothrow) ResultItem[1];
    if (result->items == nullptr) {
        result->count = 0;
        return -1;
    }
    // Empty output still succeeds, with one item to which no bytes, length or encoding are
    // assigned.
    if (delivered.length > 0) {
        // The delivered copy already belongs to the engine and is allocated as
        // an item's bytes are, so the item takes it over instead of copying
        // it once more.
        ResultItem& item = result->items[0];
        item.data = delivered.data;
        // Gives up ownership; otherwise the destructor of delivered would free the bytes the item
        // now holds.
        delivered.data = nullptr;
        item.length = delivered.length;
        item.encoding = target;
    }
    return 0;
}

std::int32_t CollectOutput(const unsigned char* data, std::int32_t length, std::int32_t pending,
                           void* userData) {
    if (userData == nullptr) {
        return -1;
    }
    auto* record = static_cast<CallbackBuffer*>(userData);
    // Each delivery replaces the one before, so Convert sees the last one only. Setting data to
    // null at once keeps the destructor from freeing the old block a second time if a check below
    // fails.
    delete[] record->data;
    record->data = nullptr;
    record->length = length;
    record->pending = pending;
    if (length < 0 || (length > 0 && data == nullptr)) {
        record->length = 0;
        return -1;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    // The length is widened before 1 is added, so even the largest 32-bit length does not
    // overflow. Three bytes take four, with the 0 in copy[3].
    auto* copy = new (std::nothrow) unsigned char[size + 1];
    if (copy == nullptr) {
        record->length = 0;
        return -1;
    }
    // Data may be null when the length is 0, and memcpy must not be given a null pointer even for
    // no bytes.
    if (size > 0) {
        std::memcpy(copy, data, size);
    }
    copy[size] = 0;
    record->data = copy;
    return 1;
}

const CConverter* AcquireConverter(std::int32_t type, std::string* error) {
    CEngine* engine = CMorvane::DefaultEngine();
    if (engine == nullptr) {
        if (error != nullptr) {
            *error = "out of memory";
        }
        return nullptr;
    }
    return engine->AcquireConverter(type, error);
}

const CConverter* AcquireDirectConverter(std::int32_t sourceCodec, std::int32_t targetCodec,
                                         std::string* error) {
    CEngine* engine = CMorvane::DefaultEngine();
    if (engine == nullptr) {
        if (error != nullptr) {
            *error = "out of memory";
        }
        return nullptr;
    }
    return engine->AcquireDirectConverter(sourceCodec, targetCodec, error);
}

// Returns 1 even when no engine could be made or some converters failed; the slots show what was
// loaded.
std::int32_t CreateAllConverters() {
    if (CEngine* engine = CMorvane::DefaultEngine()) {
        engine->CreateAllConverters();
    }
    return 1;
}

std::int32_t DestroyAllConverters() {
    if (CEngine* engine = CMorvane::ExistingEngine()) {
        engine->DestroyAllConverters();
    }
    return 1;
}

std::span<CConverter* const, kConverterSlots> LoadedConverters() {
    // Static because the returned span only refers to the array, which has to outlive the call.
    // Without an engine the caller still gets the full number of slots, all null.
    static CConverter* const kNone[kConverterSlots] = {};
    if (const CEngine* engine = CMorvane::ExistingEngine()) {
        return engine->LoadedConverters();
    }
    return kNone;
}

} // namespace morvane
