/*
 * Creates converters on demand, keeps them in two tables and maps encoding pairs to converter
 * types. A typed request runs from AcquireConverter through FillSlot and CreateConverter to
 * NewConverter, and the loaded object lands in the slot its type names; a direct pair of codecs
 * gets a slot in g_direct instead. Both tables are filled and emptied under one lock, and an
 * atomic flag per slot lets later callers skip it. Pointers handed out from the tables are valid
 * only until DestroyAllConverters.
 */
#include "engine/ConverterFactory.h"

#include "converters/GbSplitter.h"
#include "converters/GbToPinyin.h"
#include "converters/GbkToBig5.h"
#include "converters/GbkToBig5Phrases.h"
#include "converters/GbkToUni.h"
#include "converters/GbkToUtf8.h"
#include "converters/HzToGb.h"
#include "converters/TextForm.h"
#include "converters/Transcoders.h"
#include "converters/UniToGbk.h"
#include "converters/Utf7ToUni.h"
#include "converters/Utf8ToUni.h"
#include "engine/Morvane.h"

#include <atomic>
#include <mutex>
#include <new>

namespace morvane {

CConverter* converterTable[kConverterSlots] = {};

namespace {

struct Route {
    EncodingCode source;
    EncodingCode target;
    std::int32_t type;
};

// Pairs are one-way and matched exactly: kGb to kUtf8 is served, but neither kUtf8 to kGb nor kGbk
// to kUtf8 is.
constexpr Route kRoutes[] = {
    {Encoding::kGb, Encoding::kBig5, ConverterType::kGbkToBig5Phrases},
    {Encoding::kGb, Encoding::kPinyin, ConverterType::kGbToPinyin},
    {Encoding::kGb, Encoding::kComponents, ConverterType::kGbSplitter},
    {Encoding::kGb, Encoding::kUtf8, ConverterType::kGbkToUtf8},
    {Encoding::kHz, Encoding::kGb, ConverterType::kHzToGb},
    {Encoding::kUnicode, Encoding::kGb, ConverterType::kUniToGbk},
    {Encoding::kUnicode, Encoding::kGbk, ConverterType::kUniToGbk},
    {Encoding::kUtf8, Encoding::kUnicode, ConverterType::kUtf8ToUni},
    {Encoding::kUtf7, Encoding::kUnicode, ConverterType::kUtf7ToUni},
    {Encoding::kGbk, Encoding::kBig5, ConverterType::kGbkToBig5Phrases},
    {Encoding::kGbk, Encoding::kUnicode, ConverterType::kGbkToUni},
};

// Slots outside this list, such as the readers, the writers and kGbkToBig5Phrases, are filled only
// when AcquireConverter asks for them.
constexpr std::int32_t kCreationOrder[] = {
    ConverterType::kGbkToBig5, ConverterType::kGbToPinyin, ConverterType::kGbSplitter,
    ConverterType::kHzToGb,    ConverterType::kUniToGbk,   ConverterType::kUtf8ToUni,
    ConverterType::kUtf7ToUni, ConverterType::kGbkToUtf8,  ConverterType::kGbkToUni,
};

// Guards filling and emptying the table. Readers of a filled slot take no
// lock: the slot is published with release order after the load completes.
std::mutex g_factoryLock;
// The table entries are plain pointers, so a reader without the lock must see true here before it
// touches converterTable.
std::atomic<bool> g_filled[kConverterSlots];
// A non-empty text also marks the slot as tried, which is what stops FillSlot from loading a
// damaged table again.
std::string g_failures[kConverterSlots]; // why a slot could not be filled

// Builds the object without loading its tables. Null stands for an unknown type and for a failed
// allocation alike.
CConverter* NewConverter(std::int32_t type) {
    switch (type) {
    case ConverterType::kGbkToBig5:
        return new (std::nothrow) CGbkToBig5("GBK2BIG5.txt");
    case ConverterType::kUniToGbk:
        return new (std::nothrow) CUniToGbk("UNI2GBK.txt");
    case ConverterType::kGbkToUni:
        return new (std::nothrow) CGbkToUni("GBK2UNI.txt");
    case ConverterType::kGbToPinyin:
        return new (std::nothrow) CGbToPinyin();
    case ConverterType::kGbSplitter:
        return new (std::nothrow) CGbSplitter();
    case ConverterType::kUtf8ToUni:
        return new (std::nothrow) CUtf8ToUni();
    case ConverterType::kHzToGb:
        return new (std::nothrow) CHzToGb();
    case ConverterType::kUtf7ToUni:
        return new (std::nothrow) CUtf7ToUni();
    case ConverterType::kGbkToUtf8:
        return new (std::nothrow) CGbkToUtf8("gbk2utf8.txt");
    case ConverterType::kToTraditional:
        return new (std::nothrow) CTextForm("s2tw.txt");
    case ConverterType::kToSimplified:
        return new (std::nothrow) CTextForm("tw2s.txt");
    case ConverterType::kGbkToBig5Phrases:
        return new (std::nothrow) CGbkToBig5Phrases();
    default:
        break;
    }
    // With 12 codecs the readers take types 10 to 21; type 13, for example, is 13 - 10 = codec 3,
    // read into UTF-32LE.
    if (type >= ConverterType::kFirstReader && type < ConverterType::kFirstReader + kCodecCount) {
        return NewTranscoder(static_cast<Codec>(type - ConverterType::kFirstReader),
                             Codec::kUtf32Le);
    }
    // The writers follow at 22 to 33, so type 25 is 25 - 22 = codec 3 again, now written from
    // UTF-32LE.
    if (type >= ConverterType::kFirstWriter && type < ConverterType::kFirstWriter + kCodecCount) {
        return NewTranscoder(Codec::kUtf32Le,
                             static_cast<Codec>(type - ConverterType::kFirstWriter));
    }
    return nullptr;
}

// A square of source rows and target columns. Slots on the diagonal, and those of codecs without a
// direct path, stay empty.
constexpr int kDirectSlots = kCodecCount * kCodecCount;
CConverter* g_direct[kDirectSlots] = {};
std::atomic<bool> g_directFilled[kDirectSlots];
std::string g_directFailures[kDirectSlots];

// Under g_factoryLock.
void FillSlot(std::int32_t type) {
    // Callers pass a valid type; the test keeps the optimiser's bounds
    // analysis from seeing an index it cannot rule out.
    if (type < 0 || type >= kConverterSlots) {
        return;
    }
    const auto slot = static_cast<std::size_t>(type);
    // Relaxed order is enough because the lock is held, and flags are set only under it.
    if (g_filled[slot].load(std::memory_order_relaxed) || !g_failures[slot].empty()) {
        return;
    }
    std::string error;
    // Load runs with g_factoryLock held, so it must not ask AcquireConverter for an unfilled slot:
    // the mutex is not recursive.
    CConverter* converter = CreateConverter(CMorvane::ConfigFolder(), type, &error);
    converterTable[slot] = converter;
    if (converter != nullptr) {
        // Must come after the pointer is stored, or a reader could see the flag and still find a
        // null slot.
        g_filled[slot].store(true, std::memory_order_release);
    } else {
        // The fallback text keeps the entry non-empty; an empty one would make the slot look
        // untried, and each request would load it again.
        g_failures[slot] = error.empty() ? "cannot create the converter" : error;
    }
}

} // namespace

// Takes no lock and touches neither table; FillSlot calls it with the lock held, so it must stay
// that way.
CConverter* CreateConverter(const char* folder, std::int32_t type, std::string* error) {
    if (type < 0 || type >= kConverterSlots) {
        return nullptr;
    }
    CConverter* converter = NewConverter(type);
    if (converter == nullptr) {
        if (error != nullptr) {
            *error = "no converter of this type";
        }
        return nullptr;
    }
    // Only a negative status is a failure; the base class's Load, for converters without tables,
    // returns 0.
    if (converter->Load(folder) < 0) {
        if (error != nullptr) {
            *error = converter->LoadError();
        }
        delete converter;
        return nullptr;
    }
    return converter;
}

const CConverter* AcquireConverter(std::int32_t type, std::string* error) {
    if (type < 0 || type >= kConverterSlots) {
        if (error != nullptr) {
            *error = "no converter serves this conversion";
        }
        return nullptr;
    }
    // Pairs with the release store in FillSlot, so a true flag also makes the pointer and the
    // loaded tables visible to this thread.
    if (g_filled[type].load(std::memory_order_acquire)) {
        return converterTable[type];
    }
    std::lock_guard<std::mutex> lock(g_factoryLock);
    // Another thread may have filled the slot while this one waited for the lock; FillSlot checks
    // again and then does nothing.
    FillSlot(type);
    if (converterTable[type] == nullptr && error != nullptr) {
        *error = g_failures[type];
    }
    return converterTable[type];
}

// A failure does not stop the loop; its text stays in g_failures for a later AcquireConverter to
// report.
std::int32_t CreateAllConverters() {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    for (std::int32_t type : kCreationOrder) {
        FillSlot(type);
    }
    return 1;
}

// The lock does not cover converters already handed out, so every conversion must have ended
// before this is called.
std::int32_t DestroyAllConverters() {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    for (int type = 0; type < kConverterSlots; ++type) {
        g_filled[type].store(false, std::memory_order_relaxed);
        g_failures[type].clear();
        delete converterTable[type];
        converterTable[type] = nullptr;
    }
    for (int slot = 0; slot < kDirectSlots; ++slot) {
        g_directFilled[slot].store(false, std::memory_order_relaxed);
        g_directFailures[slot].clear();
        delete g_direct[slot];
        g_direct[slot] = nullptr;
    }
    return 1;
}

const CConverter* AcquireDirectConverter(std::int32_t sourceCodec, std::int32_t targetCodec,
                                         std::string* error) {
    const auto source = static_cast<Codec>(sourceCodec);
    const auto target = static_cast<Codec>(targetCodec);
    // The range tests come first, so HasDirectPath sees only valid codec numbers and the slot
    // index below stays within the table.
    if (sourceCodec < 0 || sourceCodec >= kCodecCount || targetCodec < 0 ||
        targetCodec >= kCodecCount || sourceCodec == targetCodec || !HasDirectPath(source) ||
        !HasDirectPath(target)) {
        if (error != nullptr) {
            *error = "no converter serves this conversion";
        }
        return nullptr;
    }
    // Source 2 and target 3 give 2 * 12 + 3 = slot 27, while the reverse pair gives 3 * 12 + 2 =
    // slot 38.
    const int slot = sourceCodec * kCodecCount + targetCodec;
    if (g_directFilled[slot].load(std::memory_order_acquire)) {
        return g_direct[slot];
    }
    std::lock_guard<std::mutex> lock(g_factoryLock);
    // Repeats the flag test under the lock, since another thread may have loaded the pair
    // meanwhile, and skips a pair that has failed before.
    if (!g_directFilled[slot].load(std::memory_order_relaxed) && g_directFailures[slot].empty()) {
        CConverter* converter = NewTranscoder(source, target);
        if (converter == nullptr) {
            g_directFailures[slot] = "cannot create the converter";
        } else if (converter->Load(CMorvane::ConfigFolder()) < 0) {
            // The text has to be fetched before the converter that holds it is deleted.
            g_directFailures[slot] = converter->LoadError();
            delete converter;
        } else {
            g_direct[slot] = converter;
            g_directFilled[slot].store(true, std::memory_order_release);
        }
    }
    if (g_direct[slot] == nullptr && error != nullptr) {
        *error = g_directFailures[slot];
    }
    return g_direct[slot];
}

// A pair not listed in kRoutes gives -1, and so does any encoding paired with itself.
std::int32_t RouteConverter(EncodingCode source, EncodingCode target) {
    for (const Route& route : kRoutes) {
        if (route.source == source && route.target == target) {
            return route.type;
        }
    }
    return -1;
}

} // namespace morvane
