// An engine: a table folder, the converters loaded from it and the log their
// loading writes to. Converters are created, and their tables read, when a
// plan first needs them; after that they are read-only and shared by every
// stream of the engine. Engines are independent of each other: a program may
// hold several, each with its own folder. CMorvane (engine/Morvane.h) holds
// the process-wide one the dialog and the command line use.
#pragma once

#include "converters/Converter.h"
#include "converters/Transcoders.h"
#include "engine/ConverterFactory.h"
#include "support/Log.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace morvane {

class CEngine {
public:
    // Nothing is read yet. The folder gets a final '/' when it lacks one; an
    // empty folder is the current one.
    explicit CEngine(std::string tableFolder, LogSink log = {});
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;
    // Destroys the converters: no stream of the engine may be running.
    ~CEngine();

    // The folder converters are loaded from from now on: those loaded before
    // stay until DestroyAllConverters.
    void SetTableFolder(std::string folder);
    std::string TableFolder() const;

    // Where the messages of later loads go (a table read, a damaged table);
    // none by default.
    void SetLogSink(LogSink sink);

    // The converter of the type (ConverterType in engine/ConverterFactory.h),
    // created and loaded the first time it is asked for. Null when it cannot
    // be; *error (when given) then names the table file and the fault. A
    // failure is remembered until DestroyAllConverters, so a damaged table is
    // read once. Safe to call from several threads.
    const CConverter* AcquireConverter(std::int32_t type, std::string* error = nullptr);

    // The single-stage converter between two encodings with direct paths
    // (HasDirectPath in converters/Transcoders.h), created and loaded on first
    // use like AcquireConverter's and destroyed with them. Kept beside the
    // typed converters because there are more of them than type numbers: one
    // per ordered pair. Null for any other pair, or when the tables cannot be
    // loaded (*error then says why).
    const CConverter* AcquireDirectConverter(std::int32_t sourceCodec, std::int32_t targetCodec,
                                             std::string* error = nullptr);

    // Fills every typed slot that is still empty, in the order 0, 1, 2, 3, 4,
    // 6, 7, 8, 5; a converter that fails leaves its slot empty. Returns 1.
    std::int32_t CreateAllConverters();

    // Destroys the converters in slot order, empties every slot and forgets
    // the failures; returns 1. No stream of the engine may be running.
    std::int32_t DestroyAllConverters();

    // What each typed slot holds: null until its converter was loaded, and
    // for good in slot 9. A filled slot does not change until
    // DestroyAllConverters.
    std::span<CConverter* const, kConverterSlots> LoadedConverters() const { return m_slots; }

    // Puts replacement in the slot of the type and returns what it held, for
    // tests that script a converter's replies; the engine still owns and
    // destroys whatever the slot holds at the end.
    CConverter* ExchangeConverter(std::int32_t type, CConverter* replacement);

private:
    static constexpr int kDirectSlots = kCodecCount * kCodecCount;

    void FillSlot(std::int32_t type);

    // Guards filling and emptying the slots, the folder and the sink. Readers
    // of a filled slot take no lock: the slot is published with release order
    // after the load completes.
    mutable std::mutex m_lock;
    std::string m_folder;
    LogSink m_log;
    CConverter* m_slots[kConverterSlots] = {};
    std::atomic<bool> m_filled[kConverterSlots] = {};
    std::string m_failures[kConverterSlots]; // why a slot could not be filled
    CConverter* m_direct[kDirectSlots] = {};
    std::atomic<bool> m_directFilled[kDirectSlots] = {};
    std::string m_directFailures[kDirectSlots];
};

} // namespace morvane
