#include "engine/ConverterFactory.h"

#include "converters/GbSplitter.h"
#include "converters/GbToPinyin.h"
#include "converters/GbkToBig5.h"
#include "converters/GbkToUni.h"
#include "converters/GbkToUtf8.h"
#include "converters/HzToGb.h"
#include "converters/UniToGbk.h"
#include "converters/Utf7ToUni.h"
#include "converters/Utf8ToUni.h"

#include <new>

CConverter* converterTable[kConverterSlots] = {};

namespace {

struct Route {
    EncodingCode source;
    EncodingCode target;
    std::int32_t type;
};

constexpr Route kRoutes[] = {
    {Encoding::kGb, Encoding::kBig5, ConverterType::kGbkToBig5},
    {Encoding::kGb, Encoding::kPinyin, ConverterType::kGbToPinyin},
    {Encoding::kGb, Encoding::kComponents, ConverterType::kGbSplitter},
    {Encoding::kGb, Encoding::kUtf8, ConverterType::kGbkToUtf8},
    {Encoding::kHz, Encoding::kGb, ConverterType::kHzToGb},
    {Encoding::kUnicode, Encoding::kGb, ConverterType::kUniToGbk},
    {Encoding::kUnicode, Encoding::kGbk, ConverterType::kUniToGbk},
    {Encoding::kUtf8, Encoding::kUnicode, ConverterType::kUtf8ToUni},
    {Encoding::kUtf7, Encoding::kUnicode, ConverterType::kUtf7ToUni},
    {Encoding::kGbk, Encoding::kBig5, ConverterType::kGbkToBig5},
    {Encoding::kGbk, Encoding::kUnicode, ConverterType::kGbkToUni},
};

// Loading order matters: converters log while loading, and a missing phrase
// table ends the process before the converters after it are created.
constexpr std::int32_t kCreationOrder[] = {
    ConverterType::kGbkToBig5, ConverterType::kGbToPinyin, ConverterType::kGbSplitter,
    ConverterType::kHzToGb,    ConverterType::kUniToGbk,   ConverterType::kUtf8ToUni,
    ConverterType::kUtf7ToUni, ConverterType::kGbkToUtf8,  ConverterType::kGbkToUni,
};

// Types whose converter is not part of this build yet yield none.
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
    default:
        return nullptr;
    }
}

} // namespace

CConverter* CreateConverter(const char* folder, std::int32_t type) {
    if (type < 0 || type > ConverterType::kGbkToUtf8) {
        return nullptr;
    }
    CConverter* converter = NewConverter(type);
    if (converter == nullptr) {
        return nullptr;
    }
    if (converter->Load(folder) < 0) {
        delete converter;
        return nullptr;
    }
    return converter;
}

std::int32_t CreateAllConverters() {
    for (CConverter*& slot : converterTable) {
        slot = nullptr;
    }
    const char* folder = CMorvane::ConfigFolder();
    for (std::int32_t type : kCreationOrder) {
        converterTable[type] = CreateConverter(folder, type);
    }
    return 1;
}

std::int32_t DestroyAllConverters() {
    for (CConverter*& slot : converterTable) {
        delete slot;
        slot = nullptr;
    }
    return 1;
}

std::int32_t RouteConverter(EncodingCode source, EncodingCode target) {
    for (const Route& route : kRoutes) {
        if (route.source == source && route.target == target) {
            return route.type;
        }
    }
    return -1;
}
