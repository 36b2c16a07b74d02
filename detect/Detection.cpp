#include "detect/Detection.h"

#include "engine/Encodings.h"

#include <dlfcn.h>
#include <uchardet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr double kDecisive = 0.8;

struct Mark {
    const char* encoding;
    unsigned char bytes[4];
    std::size_t length;
};

// UTF-32's little-endian mark begins with UTF-16's, so it is looked for first.
constexpr Mark kMarks[] = {
    {"UTF-32", {0xFF, 0xFE, 0x00, 0x00}, 4}, {"UTF-32", {0x00, 0x00, 0xFE, 0xFF}, 4},
    {"UTF-8", {0xEF, 0xBB, 0xBF, 0}, 3},     {"UTF-16", {0xFF, 0xFE, 0, 0}, 2},
    {"UTF-16", {0xFE, 0xFF, 0, 0}, 2},
};

// Well-formed UTF-8, and how many sequences of more than one byte it has. A
// sequence cut by the end of a sample that is not the whole text is forgiven.
bool WellFormedUtf8(const unsigned char* p, std::size_t length, bool whole,
                    std::size_t* multibyte) {
    *multibyte = 0;
    std::size_t at = 0;
    while (at < length) {
        const unsigned b0 = p[at];
        if (b0 < 0x80) {
            ++at;
            continue;
        }
        std::size_t count;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            count = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            count = 3;
            low = b0 == 0xE0 ? 0xA0 : 0x80;
            high = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            count = 4;
            low = b0 == 0xF0 ? 0x90 : 0x80;
            high = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (std::size_t k = 1; k < count; ++k) {
            if (at + k >= length) {
                return !whole;
            }
            const unsigned b = p[at + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        ++*multibyte;
        at += count;
    }
    return true;
}

// What one of the engine's readers makes of the sample.
struct Reading {
    bool available = false;
    std::uint64_t malformed = 0;
    std::size_t nonAscii = 0;  // characters read above ASCII
    std::size_t plausible = 0; // of those, Han, CJK punctuation and full-width forms
    double Validity() const {
        return nonAscii == 0 ? 0
                             : 1.0 - static_cast<double>(malformed) /
                                         static_cast<double>(nonAscii + malformed);
    }
};

bool IsPlausibleChinese(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || c == 0x2014 || c == 0x2026 ||
           (c >= 0x2018 && c <= 0x201D) || c == 0x00B7;
}

Reading ReadAs(const char* encoding, const unsigned char* data, std::size_t length, bool whole) {
    Reading reading;
    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(encoding, "UTF-32LE", &error);
    if (stages.size() != 1) {
        return reading;
    }
    const CConverter& reader = *stages.front().converter;
    std::vector<unsigned char> output(reader.MaxOutput(length));
    ConvertState state = stages.front().start;
    ConvertStep step;
    step.input = data;
    step.inputLength = length;
    step.output = output.data();
    step.outputCapacity = output.size();
    step.final = whole;
    if (reader.Step(step, state) < 0) {
        return reading;
    }
    reading.available = true;
    reading.malformed = step.faults.malformed;
    for (std::size_t at = 0; at + 3 < step.produced; at += 4) {
        const char32_t c = char32_t{output[at]} | (char32_t{output[at + 1]} << 8) |
                           (char32_t{output[at + 2]} << 16) | (char32_t{output[at + 3]} << 24);
        if (c >= 0x80 && c != 0xFFFD) {
            ++reading.nonAscii;
            reading.plausible += IsPlausibleChinese(c) ? 1u : 0u;
        }
    }
    return reading;
}

// The share of units that read as text (ASCII that is not a control other
// than white space, or Chinese), for UTF-16 or UTF-32 in one byte order.
double UnitPlausibility(const unsigned char* p, std::size_t length, std::size_t width, bool big) {
    std::size_t units = 0;
    std::size_t plausible = 0;
    for (std::size_t at = 0; at + width <= length; at += width) {
        char32_t c = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const std::size_t index = big ? k : width - 1 - k;
            c = (c << 8) | p[at + index];
        }
        ++units;
        const bool text = (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' ||
                          IsPlausibleChinese(c) || (c >= 0xA0 && c < 0x2000);
        plausible += text ? 1u : 0u;
    }
    return units == 0 ? 0 : static_cast<double>(plausible) / static_cast<double>(units);
}

// "~{" opening at least one GB pair.
std::size_t HzEscapes(const unsigned char* p, std::size_t length) {
    std::size_t escapes = 0;
    for (std::size_t at = 0; at + 3 < length; ++at) {
        if (p[at] == '~' && p[at + 1] == '{' && p[at + 2] >= 0x21 && p[at + 2] <= 0x7E &&
            p[at + 3] >= 0x21 && p[at + 3] <= 0x7E) {
            ++escapes;
        }
    }
    return escapes;
}

// "+" and three or more base64 characters: the form of every UTF-7 run that
// holds a character.
std::size_t Utf7Runs(const unsigned char* p, std::size_t length) {
    auto isBase64 = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    };
    std::size_t runs = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (p[at] != '+') {
            continue;
        }
        std::size_t end = at + 1;
        while (end < length && isBase64(p[end]) && p[end] != '+') {
            ++end;
        }
        runs += end - at - 1 >= 3 ? 1u : 0u;
        at = end - 1;
    }
    return runs;
}

// The uchardet library, opened the first time a text's encoding must be
// guessed: linked at start-up, it and the shared C++ runtime it needs would
// cost every conversion a few milliseconds of loading, which is most of the
// time a small file takes.
constexpr const char* kUchardetSoname = "libuchardet.so.0";

struct UchardetLibrary {
    uchardet_t (*create)();
    void (*destroy)(uchardet_t);
    int (*handleData)(uchardet_t, const char*, std::size_t);
    void (*dataEnd)(uchardet_t);
    const char* (*charset)(uchardet_t);
};

template <typename Function>
bool Bind(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

const UchardetLibrary* OpenUchardet() {
    static const UchardetLibrary* const opened = []() -> const UchardetLibrary* {
        void* library = dlopen(kUchardetSoname, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static UchardetLibrary bound{};
        if (!Bind(library, "uchardet_new", &bound.create) ||
            !Bind(library, "uchardet_delete", &bound.destroy) ||
            !Bind(library, "uchardet_handle_data", &bound.handleData) ||
            !Bind(library, "uchardet_data_end", &bound.dataEnd) ||
            !Bind(library, "uchardet_get_charset", &bound.charset)) {
            return nullptr;
        }
        return &bound;
    }();
    return opened;
}

// uchardet's name for the sample, empty when it has none (or the library
// cannot be opened: the other signs then decide alone).
std::string Uchardet(const unsigned char* data, std::size_t length) {
    const UchardetLibrary* library = OpenUchardet();
    if (library == nullptr) {
        return {};
    }
    std::unique_ptr<struct uchardet, void (*)(uchardet_t)> detector(library->create(),
                                                                    library->destroy);
    if (detector == nullptr ||
        library->handleData(detector.get(), reinterpret_cast<const char*>(data), length) != 0) {
        return {};
    }
    library->dataEnd(detector.get());
    const char* name = library->charset(detector.get());
    return name == nullptr ? std::string() : std::string(name);
}

Detection Decided(const char* encoding, double confidence, const char* method) {
    Detection detection;
    detection.encoding = encoding;
    detection.confidence = confidence;
    detection.method = method;
    return detection;
}

// Confidence that grows with the evidence: half at none, near 1 at plenty.
double FromEvidence(std::size_t count, std::size_t plenty) {
    const double share = std::min(1.0, static_cast<double>(count) / static_cast<double>(plenty));
    return 0.5 + 0.49 * share;
}

Detection ByStatistics(const unsigned char* data, std::size_t length, bool whole) {
    const char* const legacy[] = {"GBK", "GB18030", "BIG5"};
    Reading readings[3];
    for (int k = 0; k < 3; ++k) {
        readings[k] = ReadAs(legacy[k], data, length, whole);
    }
    // uchardet calls GBK text GB18030; GB18030 it is only when that reads
    // more of the text than GBK does (four-byte codes).
    const std::string named = Uchardet(data, length);
    const EncodingInfo* found = FindEncoding(named);
    std::string pick = found != nullptr ? found->name : "";
    if (pick == "GB18030" && readings[0].malformed <= readings[1].malformed) {
        pick = "GBK";
    }
    Detection detection;
    detection.method = "statistics";
    for (int k = 0; k < 3; ++k) {
        const Reading& reading = readings[k];
        if (!reading.available || reading.nonAscii == 0 || reading.Validity() < 0.95) {
            continue;
        }
        const double plausible =
            static_cast<double>(reading.plausible) / static_cast<double>(reading.nonAscii);
        // Without uchardet's word an encoding stays below decisive.
        const double evidence = std::min(1.0, static_cast<double>(reading.nonAscii) / 100.0);
        double confidence = reading.Validity() * (0.3 + 0.4 * plausible) * evidence;
        if (pick == legacy[k]) {
            confidence =
                std::max(confidence, reading.Validity() * FromEvidence(reading.nonAscii, 200));
        }
        detection.candidates.push_back({legacy[k], confidence});
    }
    std::stable_sort(
        detection.candidates.begin(), detection.candidates.end(),
        [](const EncodingGuess& a, const EncodingGuess& b) { return a.confidence > b.confidence; });
    if (!detection.candidates.empty() && detection.candidates.front().encoding == pick &&
        detection.candidates.front().confidence >= kDecisive) {
        detection.encoding = pick;
        detection.confidence = detection.candidates.front().confidence;
        detection.candidates.erase(detection.candidates.begin());
        // GBK text is GB18030 text too; only that one stays a close alternative.
        std::erase_if(detection.candidates, [&](const EncodingGuess& guess) {
            return !(pick == "GBK" && guess.encoding == "GB18030");
        });
        return detection;
    }
    detection.method =
        named.empty() ? "statistics: no answer" : "statistics: " + named + " (not decided)";
    return detection;
}

} // namespace

Detection DetectEncoding(const unsigned char* data, std::size_t length, bool wholeText) {
    if (length > kDetectionSampleSize) {
        length = kDetectionSampleSize;
        wholeText = false;
    }
    for (const Mark& mark : kMarks) {
        if (length >= mark.length && std::memcmp(data, mark.bytes, mark.length) == 0) {
            Detection detection = Decided(mark.encoding, 1.0, "byte-order mark");
            detection.markLength = mark.length;
            return detection;
        }
    }
    if (length == 0) {
        Detection detection;
        detection.method = "empty text";
        return detection;
    }
    const std::size_t zeros = static_cast<std::size_t>(std::count(data, data + length, 0));
    if (zeros * 20 >= length) {
        const struct {
            const char* encoding;
            std::size_t width;
            bool big;
        } forms[] = {{"UTF-32LE", 4, false},
                     {"UTF-32BE", 4, true},
                     {"UTF-16LE", 2, false},
                     {"UTF-16BE", 2, true}};
        Detection detection;
        detection.method = "zero bytes";
        for (const auto& form : forms) {
            const double plausibility = UnitPlausibility(data, length, form.width, form.big);
            if (plausibility >= 0.5) {
                detection.candidates.push_back({form.encoding, plausibility});
            }
        }
        std::stable_sort(detection.candidates.begin(), detection.candidates.end(),
                         [](const EncodingGuess& a, const EncodingGuess& b) {
                             return a.confidence > b.confidence;
                         });
        if (!detection.candidates.empty() && detection.candidates.front().confidence >= 0.95) {
            detection.encoding = detection.candidates.front().encoding;
            detection.confidence = detection.candidates.front().confidence;
            detection.candidates.erase(detection.candidates.begin());
        }
        return detection;
    }
    const bool sevenBit =
        std::none_of(data, data + length, [](unsigned char b) { return b >= 0x80; });
    if (!sevenBit) {
        std::size_t multibyte = 0;
        if (WellFormedUtf8(data, length, wholeText, &multibyte)) {
            return Decided("UTF-8", FromEvidence(multibyte, 8), "UTF-8");
        }
        return ByStatistics(data, length, wholeText);
    }
    if (const std::size_t escapes = HzEscapes(data, length); escapes > 0) {
        const Reading reading = ReadAs("HZ-GB-2312", data, length, wholeText);
        if (reading.available && reading.malformed == 0) {
            return Decided("HZ-GB-2312", FromEvidence(escapes, 4), "HZ escapes");
        }
    }
    if (const std::size_t runs = Utf7Runs(data, length); runs > 0) {
        const Reading reading = ReadAs("UTF-7", data, length, wholeText);
        if (reading.available && reading.malformed == 0 && reading.nonAscii > 0) {
            return Decided("UTF-7", FromEvidence(runs, 4), "UTF-7 runs");
        }
    }
    // ASCII alone reads the same in every encoding here but the 16- and
    // 32-bit ones.
    return Decided("UTF-8", 1.0, "ASCII");
}
