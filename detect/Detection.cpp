#include "detect/Detection.h"

#include "converters/Utf8Sequences.h"
#include "detect/CommonHan.h"
#include "engine/Encodings.h"
#include "engine/Plan.h"

#include <dlfcn.h>
#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

namespace morvane {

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
        if (p[at] < 0x80) {
            ++at;
            continue;
        }
        const utf8::Sequence sequence =
            utf8::Classify(p + at, static_cast<std::ptrdiff_t>(length - at));
        if (sequence.kind == utf8::Kind::kCut) {
            return !whole;
        }
        if (sequence.kind == utf8::Kind::kMalformed) {
            return false;
        }
        ++*multibyte;
        at += static_cast<std::size_t>(sequence.length);
    }
    return true;
}

bool IsPlausibleChinese(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || c == 0x2014 || c == 0x2026 ||
           (c >= 0x2018 && c <= 0x201D) || c == 0x00B7;
}

template <std::size_t kSize> bool Among(const char16_t (&sorted)[kSize], char32_t c) {
    return c <= 0xFFFF && std::binary_search(sorted, sorted + kSize, static_cast<char16_t>(c));
}

// How much a reading looks like Chinese. Real text draws nearly all its Han
// characters from the 2,000 most frequent and two fifths from the 100 most
// frequent; bytes read in the wrong encoding, or ASCII read as a 7-bit
// encoding, give characters spread over thousands of rare ones and other
// scripts. The sums are branch-free: they are what a decision rests on.
struct HanProfile {
    std::size_t han = 0;
    std::size_t common = 0;
    std::size_t top = 0;
    std::size_t foreign = 0; // above ASCII, neither Han nor Chinese punctuation

    void Add(char32_t c) {
        const bool isHan = c >= 0x4E00 && c <= 0x9FFF;
        han += isHan ? 1u : 0u;
        common += isHan && Among(kCommonHan, c) ? 1u : 0u;
        top += isHan && Among(kTopHan, c) ? 1u : 0u;
        foreign += !IsPlausibleChinese(c) ? 1u : 0u;
    }
    double CommonShare() const {
        return han == 0 ? 0 : static_cast<double>(common) / static_cast<double>(han);
    }
    // Running text: at least minHan Han characters, three quarters of them
    // common, one of the most frequent among them, and little else.
    bool Convincing(std::size_t minHan) const {
        return han >= minHan && common * 4 >= han * 3 && top >= 1 && foreign * 4 <= han;
    }
    // Chinese, if not running text: lists of names and terms draw on rarer
    // characters, but still take a third or more from the common ones, where
    // bytes read in the wrong legacy encoding give a quarter at most.
    bool Plausible(std::size_t minHan) const {
        return han >= minHan && common * 10 >= han * 3 && foreign <= han;
    }
};

// What one of the engine's readers makes of the sample.
struct Reading {
    bool available = false;
    std::uint64_t malformed = 0;
    std::size_t nonAscii = 0;  // characters read above ASCII
    std::size_t plausible = 0; // of those, Han, CJK punctuation and full-width forms
    HanProfile profile;
    double Validity() const {
        return nonAscii == 0 ? 0
                             : 1.0 - static_cast<double>(malformed) /
                                         static_cast<double>(nonAscii + malformed);
    }
};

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
            reading.profile.Add(c);
        }
    }
    return reading;
}

// How UTF-16 or UTF-32 in one byte order reads: the share of units that read
// as text (ASCII that is not a control other than white space, or Chinese),
// and how many are ASCII.
struct UnitReading {
    double plausibility = 0;
    std::size_t ascii = 0;
};

UnitReading ReadUnits(const unsigned char* p, std::size_t length, std::size_t width, bool big) {
    std::size_t units = 0;
    std::size_t plausible = 0;
    UnitReading reading;
    for (std::size_t at = 0; at + width <= length; at += width) {
        char32_t c = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const std::size_t index = big ? k : width - 1 - k;
            c = (c << 8) | p[at + index];
        }
        ++units;
        const bool ascii = (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t';
        reading.ascii += ascii ? 1u : 0u;
        plausible += ascii || IsPlausibleChinese(c) || (c >= 0xA0 && c < 0x2000) ? 1u : 0u;
    }
    reading.plausibility =
        units == 0 ? 0 : static_cast<double>(plausible) / static_cast<double>(units);
    return reading;
}

// HZ as its writers write it: every "~{" opens a run of GB pairs (bytes 21
// to 7E) that "~}" closes on the same line, and outside runs "~" only
// escapes "~" or a line end. Counts the runs; *flawless says whether the text
// keeps to that (a run cut by the end of a sample that is not the whole text
// is forgiven).
std::size_t HzRuns(const unsigned char* p, std::size_t length, bool whole, bool* flawless) {
    std::size_t runs = 0;
    std::size_t pairs = 0;
    bool inRun = false;
    bool flaw = false;
    std::size_t at = 0;
    while (at < length && !flaw) {
        const unsigned b = p[at];
        if (b == '~') {
            if (at + 1 == length) {
                flaw = whole;
                break;
            }
            const unsigned next = p[at + 1];
            if (!inRun && next == '{') {
                inRun = true;
                pairs = 0;
                ++runs;
            } else if (inRun && next == '}') {
                flaw = pairs == 0;
                inRun = false;
            } else {
                flaw = inRun || (next != '~' && next != '\n');
            }
            at += 2;
        } else if (inRun) {
            if (at + 1 == length) {
                flaw = whole;
                break;
            }
            const unsigned next = p[at + 1];
            flaw = b < 0x21 || b > 0x7D || next < 0x21 || next > 0x7E;
            ++pairs;
            at += 2;
        } else {
            ++at;
        }
    }
    *flawless = !flaw && !(inRun && whole);
    return runs;
}

// "+" followed by a base64 character: the opening of a UTF-7 run ("+-" is a
// plus sign).
std::size_t Utf7Runs(const unsigned char* p, std::size_t length) {
    std::size_t runs = 0;
    for (std::size_t at = 0; at + 1 < length; ++at) {
        const unsigned next = p[at + 1];
        const bool base64 = (next < 0x80 && std::isalnum(static_cast<int>(next)) != 0) ||
                            next == '+' || next == '/';
        runs += p[at] == '+' && base64 ? 1u : 0u;
    }
    return runs;
}

// What a 7-bit text offers for HZ or UTF-7 over plain ASCII.
enum class Evidence {
    kNone,    // ASCII
    kUnclear, // some: neither ASCII nor the encoding can be told
    kStrong,
};

// Strong: the text is written as the encoding's writers write it and reads as
// plenty of Chinese. Chinese in a flawed text, or a little in a flawless one,
// leaves it open; anything less is ASCII, which reads the same in every
// ASCII-compatible encoding.
Evidence WeighHz(bool flawless, const Reading& reading) {
    // Pairs of ASCII letters and signs fall mostly on GB2312's Han
    // characters, a fifth of them common ones: only a long run of running
    // text tells HZ from chance. Any character at all in flawless runs is too
    // much to call ASCII.
    if (reading.profile.Convincing(16)) {
        return flawless ? Evidence::kStrong : Evidence::kUnclear;
    }
    return flawless && reading.nonAscii > 0 ? Evidence::kUnclear : Evidence::kNone;
}

Evidence WeighUtf7(bool flawless, const HanProfile& profile) {
    // Base64 read as UTF-16 gives any unit: a third Han, one in thirty a
    // common Han character. Units that are all Chinese are evidence; a unit
    // of another script or the private-use area is ASCII's mark.
    const bool chinese =
        profile.Convincing(8) || (profile.han >= 16 && profile.foreign * 8 <= profile.han &&
                                  profile.common * 5 >= profile.han);
    if (chinese) {
        return flawless ? Evidence::kStrong : Evidence::kUnclear;
    }
    // One unit that happens to be Han is chance; a common one, or three, are
    // not, unless units of other scripts outnumber them.
    return flawless && (profile.common > 0 || profile.han >= 3) && profile.foreign <= profile.han
               ? Evidence::kUnclear
               : Evidence::kNone;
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

template <typename Function> bool Bind(void* library, const char* name, Function* function) {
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

// The family of a legacy encoding: GBK text is GB18030 text too.
bool SameFamily(const char* a, const char* b) {
    return (std::strcmp(a, "BIG5") == 0) == (std::strcmp(b, "BIG5") == 0);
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
    int picked = -1;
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
            picked = k;
            confidence =
                std::max(confidence, reading.Validity() * FromEvidence(reading.nonAscii, 200));
            // A short text is decided where uchardet and a clean reading that
            // looks like Chinese agree.
            if (reading.malformed == 0 && reading.profile.Plausible(4)) {
                confidence = std::max(
                    confidence,
                    kDecisive +
                        0.19 * std::min(1.0, static_cast<double>(reading.profile.han) / 200.0));
            }
        }
        detection.candidates.push_back({legacy[k], confidence});
    }
    // Bytes that read cleanly in the other family too, and not far less like
    // Chinese, leave the choice open whatever uchardet says.
    bool rival = false;
    if (picked >= 0) {
        for (int k = 0; k < 3; ++k) {
            const Reading& other = readings[k];
            rival = rival ||
                    (!SameFamily(legacy[k], legacy[picked]) && other.available &&
                     other.malformed == 0 && other.nonAscii > 0 &&
                     other.profile.CommonShare() * 2 >= readings[picked].profile.CommonShare());
        }
    }
    std::stable_sort(
        detection.candidates.begin(), detection.candidates.end(),
        [](const EncodingGuess& a, const EncodingGuess& b) { return a.confidence > b.confidence; });
    // And whatever the evidence, the reading must look like Chinese: bytes
    // read in the wrong legacy encoding give rare characters.
    if (!rival && picked >= 0 && readings[picked].profile.Plausible(4) &&
        !detection.candidates.empty() && detection.candidates.front().encoding == pick &&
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

// Well-formed UTF-8. A few two-byte sequences are also pairs of GBK or BIG5
// (C3 A9 is é and 铆): where a legacy encoding reads such a short text
// cleanly as Han characters, UTF-8 must read as more common ones, or the
// text cannot be told.
Detection ByUtf8(const unsigned char* data, std::size_t length, bool whole, std::size_t multibyte) {
    constexpr std::size_t kUnmistakable = 8;
    if (multibyte >= kUnmistakable) {
        return Decided("UTF-8", FromEvidence(multibyte, 8), "UTF-8");
    }
    const HanProfile utf8 = ReadAs("UTF-8", data, length, whole).profile;
    Detection detection;
    detection.method = "UTF-8 or a legacy encoding";
    for (const char* legacy : {"GBK", "GB18030", "BIG5"}) {
        const Reading reading = ReadAs(legacy, data, length, whole);
        if (reading.available && reading.malformed == 0 && reading.profile.han > 0 &&
            reading.profile.common >= utf8.common) {
            detection.candidates.push_back({legacy, 0.5});
        }
    }
    if (detection.candidates.empty()) {
        return Decided("UTF-8", FromEvidence(multibyte, 8), "UTF-8");
    }
    detection.candidates.insert(detection.candidates.begin(), {"UTF-8", 0.5});
    return detection;
}

// Text of seven bits: ASCII, unless it holds HZ or UTF-7 as their writers
// write them and reads as Chinese in it.
Detection SevenBit(const unsigned char* data, std::size_t length, bool whole) {
    struct Candidate {
        const char* encoding;
        const char* method;
        Evidence evidence = Evidence::kNone;
        std::size_t han = 0;
    } candidates[] = {{"HZ-GB-2312", "HZ escapes"}, {"UTF-7", "UTF-7 runs"}};
    bool flawless = false;
    if (HzRuns(data, length, whole, &flawless) > 0) {
        const Reading reading = ReadAs("HZ-GB-2312", data, length, whole);
        candidates[0].evidence =
            WeighHz(flawless && reading.available && reading.malformed == 0, reading);
        candidates[0].han = reading.profile.han;
    }
    if (Utf7Runs(data, length) > 0) {
        const Reading reading = ReadAs("UTF-7", data, length, whole);
        candidates[1].evidence =
            WeighUtf7(reading.available && reading.malformed == 0, reading.profile);
        candidates[1].han = reading.profile.han;
    }
    const bool hz = candidates[0].evidence == Evidence::kStrong;
    const bool utf7 = candidates[1].evidence == Evidence::kStrong;
    if (hz != utf7) {
        const Candidate& winner = candidates[hz ? 0 : 1];
        return Decided(winner.encoding, FromEvidence(winner.han, 64), winner.method);
    }
    if (!hz && candidates[0].evidence == Evidence::kNone &&
        candidates[1].evidence == Evidence::kNone) {
        // ASCII alone reads the same in every encoding here but the 16- and
        // 32-bit ones.
        return Decided("UTF-8", 1.0, "ASCII");
    }
    Detection detection;
    detection.method = "ASCII or a 7-bit encoding";
    for (const Candidate& candidate : candidates) {
        if (candidate.evidence != Evidence::kNone) {
            detection.candidates.push_back({candidate.encoding, 0.5});
        }
    }
    detection.candidates.push_back({"UTF-8", 0.5});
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
        // An empty text is empty in every encoding.
        return Decided("UTF-8", 1.0, "empty text");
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
        UnitReading readings[4];
        for (int k = 0; k < 4; ++k) {
            readings[k] = ReadUnits(data, length, forms[k].width, forms[k].big);
            if (readings[k].plausibility >= 0.5) {
                detection.candidates.push_back({forms[k].encoding, readings[k].plausibility});
            }
        }
        // Read in the wrong byte order, ASCII becomes units such as 6100,
        // Han characters too; only the other order's ASCII tells them apart.
        // The form read as text that beats its other order, if one alone.
        int decided = -1;
        int decisive = 0;
        for (int k = 0; k < 4; ++k) {
            const UnitReading& other = readings[k ^ 1];
            if (readings[k].plausibility >= 0.95 &&
                (other.plausibility < 0.95 || readings[k].ascii > other.ascii)) {
                decided = k;
                ++decisive;
            }
        }
        std::stable_sort(detection.candidates.begin(), detection.candidates.end(),
                         [](const EncodingGuess& a, const EncodingGuess& b) {
                             return a.confidence > b.confidence;
                         });
        if (decisive == 1) {
            detection.encoding = forms[decided].encoding;
            detection.confidence = readings[decided].plausibility;
            std::erase_if(detection.candidates, [&](const EncodingGuess& guess) {
                return guess.encoding == detection.encoding;
            });
        }
        return detection;
    }
    const bool sevenBit =
        std::none_of(data, data + length, [](unsigned char b) { return b >= 0x80; });
    if (!sevenBit) {
        std::size_t multibyte = 0;
        if (WellFormedUtf8(data, length, wholeText, &multibyte)) {
            return ByUtf8(data, length, wholeText, multibyte);
        }
        return ByStatistics(data, length, wholeText);
    }
    return SevenBit(data, length, wholeText);
}

} // namespace morvane
