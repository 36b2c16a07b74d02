/*
 * Keeps converters in two slot arrays, one indexed by type and one by ordered codec pair, and
 * fills a slot when it is first asked for. A request first tests the slot's atomic flag without a
 * lock; if it is unset, the mutex is taken and the converter is created and loaded from the
 * current folder. A failure is stored as text beside the slot and stops further attempts.
 * DestroyAllConverters clears converters, flags and failures, after which slots can be filled
 * again.
 */
#include "engine/Engine.h"

#include "engine/ConverterFactory.h"

#include <utility>

namespace morvane {

namespace {

// The types that CreateAllConverters loads ahead of need. Types from 10 on, the phrase converter
// among them, are absent and load only on request.
constexpr std::int32_t kCreationOrder[] = {
    ConverterType::kGbkToBig5, ConverterType::kGbToPinyin, ConverterType::kGbSplitter,
    ConverterType::kHzToGb,    ConverterType::kUniToGbk,   ConverterType::kUtf8ToUni,
    ConverterType::kUtf7ToUni, ConverterType::kGbkToUtf8,  ConverterType::kGbkToUni,
};

std::string WithFinalSlash(std::string folder) {
    if (folder.empty()) {
        return "./";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace

CEngine::CEngine(std::string tableFolder, LogSink log)
    : m_folder(WithFinalSlash(std::move(tableFolder))), m_log(log) {}

CEngine::~CEngine() {
    DestroyAllConverters();
}

void CEngine::SetTableFolder(std::string folder) {
    // The new folder affects later loads only. A slot with a remembered failure is not tried again
    // in it until DestroyAllConverters has run.
    const std::lock_guard<std::mutex> hold(m_lock);
    m_folder = WithFinalSlash(std::move(folder));
}

std::string CEngine::TableFolder() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_folder;
}

void CEngine::SetLogSink(LogSink sink) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_log = sink;
}

// Under m_lock.
void CEngine::FillSlot(std::int32_t type) {
    // Callers pass a valid type; the test keeps the optimiser's bounds
    // analysis from seeing an index it cannot rule out.
    if (type < 0 || type >= kConverterSlots) {
        return;
    }
    const auto slot = static_cast<std::size_t>(type);
    // Relaxed order is enough because the flag is set and cleared under the same lock. This second
    // test matters when two threads both found the slot empty: the one that waited for the lock
    // must not load again and overwrite the first converter.
    if (m_filled[slot].load(std::memory_order_relaxed) || !m_failures[slot].empty()) {
        return;
    }
    const CLogRoute route(m_log);
    std::string error;
    CConverter* converter = CreateConverter(m_folder.c_str(), type, &error);
    m_slots[slot] = converter;
    if (converter != nullptr) {
        // Set after the slot pointer is written. The release pairs with the acquire load in
        // AcquireConverter, so a thread that sees true also sees the pointer and the loaded
        // tables.
        m_filled[slot].store(true, std::memory_order_release);
    } else {
        // A non-empty text is what marks a failure, so an empty error has to be replaced or every
        // request would repeat the load.
        m_failures[slot] = error.empty() ? "cannot create the converter" : error;
    }
}

const CConverter* CEngine::AcquireConverter(std::int32_t type, std::string* error) {
    if (type < 0 || type >= kConverterSlots) {
        if (error != nullptr) {
            *error = "no converter serves this conversion";
        }
        return nullptr;
    }
    if (m_filled[type].load(std::memory_order_acquire)) {
        return m_slots[type];
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    FillSlot(type);
    if (m_slots[type] == nullptr && error != nullptr) {
        *error = m_failures[type];
    }
    return m_slots[type];
}

std::int32_t CEngine::CreateAllConverters() {
    const std::lock_guard<std::mutex> hold(m_lock);
    for (std::int32_t type : kCreationOrder) {
        FillSlot(type);
    }
    return 1;
}

std::int32_t CEngine::DestroyAllConverters() {
    const std::lock_guard<std::mutex> hold(m_lock);
    for (int type = 0; type < kConverterSlots; ++type) {
        m_filled[type].store(false, std::memory_order_relaxed);
        m_failures[type].clear();
        delete m_slots[type];
        m_slots[type] = nullptr;
    }
    for (int slot = 0; slot < kDirectSlots; ++slot) {
        m_directFilled[slot].store(false, std::memory_order_relaxed);
        m_directFailures[slot].clear();
        delete m_direct[slot];
        m_direct[slot] = nullptr;
    }
    return 1;
}

CConverter* CEngine::ExchangeConverter(std::int32_t type, CConverter* replacement) {
    if (type < 0 || type >= kConverterSlots) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    return std::exchange(m_slots[type], replacement);
}

const CConverter* CEngine::AcquireDirectConverter(std::int32_t sourceCodec,
                                                  std::int32_t targetCodec, std::string* error) {
    const auto source = static_cast<Codec>(sourceCodec);
    const auto target = static_cast<Codec>(targetCodec);
    // The range tests stand before HasDirectPath, so it is never asked about a number outside the
    // codecs.
    if (sourceCodec < 0 || sourceCodec >= kCodecCount || targetCodec < 0 ||
        targetCodec >= kCodecCount || sourceCodec == targetCodec || !HasDirectPath(source) ||
        !HasDirectPath(target)) {
        if (error != nullptr) {
            *error = "no converter serves this conversion";
        }
        return nullptr;
    }
    // One row of kCodecCount slots per source: with twelve codecs, source 1 and target 3 give slot
    // 15, and source 3 and target 1 give 37.
    const int slot = sourceCodec * kCodecCount + targetCodec;
    if (m_directFilled[slot].load(std::memory_order_acquire)) {
        return m_direct[slot];
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    if (!m_directFilled[slot].load(std::memory_order_relaxed) && m_directFailures[slot].empty()) {
        const CLogRoute route(m_log);
        CConverter* converter = NewTranscoder(source, target);
        if (converter == nullptr) {
            m_directFailures[slot] = "cannot create the converter";
        } else if (converter->Load(m_folder.c_str()) < 0) {
            // The text must be copied before the delete. The slot itself stays null, which is how
            // the code below recognises the failure.
            m_directFailures[slot] = converter->LoadError();
            delete converter;
        } else {
            m_direct[slot] = converter;
            m_directFilled[slot].store(true, std::memory_order_release);
        }
    }
    if (m_direct[slot] == nullptr && error != nullptr) {
        *error = m_directFailures[slot];
    }
    return m_direct[slot];
}

} // namespace morvane
