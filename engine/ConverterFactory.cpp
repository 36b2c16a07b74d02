/*
 * Turns a pair of encodings into a converter type, and a type into a converter with its tables
 * loaded. RouteConverter searches a fixed table; CreateConverter has NewConverter build the object
 * and then loads it from the folder. Neither calls the other, so the caller carries the type from
 * one to the other. No state is kept here, and an object whose load fails is deleted before the
 * call returns.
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

#include <new>

namespace morvane {

namespace {

struct Route {
    EncodingCode source;
    EncodingCode target;
    std::int32_t type;
};

// A pair that is not listed has no route: kGb to kUnicode gives -1, although kGbk to kUnicode
// gives kGbkToUni. Both kGb and kGbk reach kBig5 through the phrase converter, so the per-code
// kGbkToBig5 is created by its number and never chosen here.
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
    // With twelve codecs, readers are 10 to 21 and writers 22 to 33: type 13 reads codec 3 and
    // type 25 writes it. The range tests come before the casts, so numbers in the gaps, such as 9
    // or 34, fall through to the null return.
    if (type >= ConverterType::kFirstReader && type < ConverterType::kFirstReader + kCodecCount) {
        return NewTranscoder(static_cast<Codec>(type - ConverterType::kFirstReader),
                             Codec::kUtf32Le);
    }
    if (type >= ConverterType::kFirstWriter && type < ConverterType::kFirstWriter + kCodecCount) {
        return NewTranscoder(Codec::kUtf32Le,
                             static_cast<Codec>(type - ConverterType::kFirstWriter));
    }
    return nullptr;
}

} // namespace

CConverter* CreateConverter(const char* folder, std::int32_t type, std::string* error) {
    if (type < 0 || type >= kConverterSlots) {
        return nullptr;
    }
    CConverter* converter = NewConverter(type);
    // Null stands for an unknown type as well as a failed nothrow allocation; both get the same
    // message.
    if (converter == nullptr) {
        if (error != nullptr) {
            *error = "no converter of this type";
        }
        return nullptr;
    }
    if (converter->Load(folder) < 0) {
        // The message is copied out first because the converter that supplies it is deleted next.
        if (error != nullptr) {
            *error = converter->LoadError();
        }
        delete converter;
        return nullptr;
    }
    return converter;
}

std::int32_t RouteConverter(EncodingCode source, EncodingCode target) {
    for (const Route& route : kRoutes) {
        if (route.source == source && route.target == target) {
            return route.type;
        }
    }
    return -1;
}

} // namespace morvane
