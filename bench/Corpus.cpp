#include "bench/Corpus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unicode/ucnv.h>
#include <utility>

namespace {

constexpr std::size_t kDefaultBytes = std::size_t{8} << 20;
// The engine takes 32-bit lengths and its UNICODE output is twice the input.
constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

// Mixed ASCII and Chinese, with a two-byte character (the degree sign) and
// ASCII runs longer than 16 bytes, so that every path of a UTF-8 decoder runs.
constexpr char kSmokeText[] =
    "Debian 的软件包系统是使它跻身顶级发行版行列的重要原因之一。\n"
    "版权 1998-2002 Josip Rodin, 机房 18°C; see /usr/share/common-licenses/GPL-2 for details.\n"
    "在开始之前，请确认你是否已经正确安装了开发所需要的工具集：build-essential、"
    "debhelper 和 dh-make。\n";

bool Flag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::size_t TargetBytes() {
    const char* value = std::getenv("VARNISK_BENCH_BYTES");
    if (value == nullptr || *value == '\0') {
        return kDefaultBytes;
    }
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(value, &end, 10);
    if (*end != '\0' || bytes == 0 || bytes > kMaxBytes) {
        Fail("VARNISK_BENCH_BYTES must be a byte count from 1 to " + std::to_string(kMaxBytes));
    }
    return static_cast<std::size_t>(bytes);
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// A real text holds a few characters that a legacy encoding lacks (this
// corpus: the copyright sign and e with diaeresis for GBK, some dashes too for
// GB2312). They become "?", so that one text serves every pair. Counts them.
void SubstituteUnassigned(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                          int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                          UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED) {
        return; // anything else stops the conversion
    }
    ++*static_cast<std::size_t*>(const_cast<void*>(context));
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, status);
}

// The text repeated, then cut to at most target bytes: after the last line end
// before the limit, or at a character boundary when there is none (a single
// line longer than target).
Bytes RepeatTo(const Bytes& text, std::size_t target) {
    Bytes unit = text;
    if (unit.back() != '\n') {
        unit.push_back('\n');
    }
    Bytes out;
    out.reserve(target + unit.size());
    while (out.size() < target) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    std::size_t cut = target;
    while (cut > 0 && out[cut - 1] != '\n') {
        --cut;
    }
    if (cut == 0) {
        cut = target;
        while (cut > 0 && cut < out.size() && IsContinuation(out[cut])) {
            --cut;
        }
    }
    out.resize(cut);
    return out;
}

Corpus Load() {
    Corpus corpus;
    if (Flag("VARNISK_BENCH_SMOKE")) {
        corpus.origin = "built-in smoke text";
        corpus.utf8.assign(kSmokeText, kSmokeText + sizeof kSmokeText - 1);
        return corpus;
    }
    const char* overridden = std::getenv("VARNISK_BENCH_TEXT");
    const std::string path =
        overridden != nullptr && *overridden != '\0' ? overridden : VARNISK_BENCH_DEFAULT_TEXT;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Fail("cannot open the benchmark text " + path + " (set VARNISK_BENCH_TEXT)");
    }
    Bytes text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    if (text.size() >= 3 && std::memcmp(text.data(), kBom, 3) == 0) {
        text.erase(text.begin(), text.begin() + 3);
    }
    if (text.empty()) {
        Fail("the benchmark text " + path + " is empty");
    }
    const std::size_t target = TargetBytes();
    corpus.utf8 = RepeatTo(text, target);
    if (corpus.utf8.empty()) {
        Fail("the benchmark text " + path + " has no whole character within " +
             std::to_string(target) + " bytes");
    }
    corpus.origin = path + " (" + std::to_string(text.size()) + " bytes, repeated to " +
                    std::to_string(corpus.utf8.size()) + ")";
    return corpus;
}

} // namespace

void Fail(const std::string& message) {
    std::fprintf(stderr, "varnisk_bench: %s\n", message.c_str());
    std::exit(EXIT_FAILURE);
}

const Corpus& TheCorpus() {
    static const Corpus corpus = Load();
    return corpus;
}

namespace {

// What becomes of a character that the target encoding cannot hold.
enum class Unmappable {
    kStop,         // the program stops with a message
    kDrop,         // it is left out
    kQuestionMark, // it becomes "?", counted in *substituted
};

// text (UTF-8) in the encoding ICU knows by icuName.
Bytes IcuFromUtf8(const Bytes& text, const std::string& icuName, Unmappable unmappable,
                  std::size_t* substituted = nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* source = ucnv_open("UTF-8", &status);
    UConverter* target = ucnv_open(icuName.c_str(), &status);
    ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    switch (unmappable) {
    case Unmappable::kStop:
        ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
        break;
    case Unmappable::kDrop:
        ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr,
                              &status);
        break;
    case Unmappable::kQuestionMark: {
        static const UChar kQuestionMark[] = {u'?'};
        ucnv_setSubstString(target, kQuestionMark, 1, &status);
        ucnv_setFromUCallBack(target, SubstituteUnassigned, substituted, nullptr, nullptr, &status);
        break;
    }
    }
    Bytes out(text.size() * 4 + 16);
    char* outPos = reinterpret_cast<char*>(out.data());
    const char* inPos = reinterpret_cast<const char*>(text.data());
    ucnv_convertEx(target, source, &outPos, outPos + out.size(), &inPos, inPos + text.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    ucnv_close(source);
    ucnv_close(target);
    if (U_FAILURE(status)) {
        Fail("ICU cannot convert the benchmark text to " + icuName + ": " + u_errorName(status));
    }
    out.resize(static_cast<std::size_t>(outPos - reinterpret_cast<char*>(out.data())));
    return out;
}

Bytes IcuToUtf8(const Bytes& text, const std::string& icuName) {
    UErrorCode status = U_ZERO_ERROR;
    Bytes out(text.size() * 3 + 16);
    const int32_t written =
        ucnv_convert("UTF-8", icuName.c_str(), reinterpret_cast<char*>(out.data()),
                     static_cast<int32_t>(out.size()), reinterpret_cast<const char*>(text.data()),
                     static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        Fail("ICU cannot convert the benchmark text from " + icuName + ": " + u_errorName(status));
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace

const Bytes& CorpusIn(const std::string& icuName) {
    static std::map<std::string, Bytes> converted;
    const Bytes& utf8 = TheCorpus().utf8;
    if (icuName == "UTF-8") {
        return utf8;
    }
    auto found = converted.find(icuName);
    if (found != converted.end()) {
        return found->second;
    }
    std::size_t substituted = 0;
    Bytes out = IcuFromUtf8(utf8, icuName, Unmappable::kQuestionMark, &substituted);
    if (substituted > 0) {
        const std::size_t characters = static_cast<std::size_t>(std::count_if(
            utf8.begin(), utf8.end(), [](unsigned char b) { return !IsContinuation(b); }));
        // Beyond one in a thousand the text does not suit the encoding (Big5
        // against simplified Chinese): the timing would be of question marks.
        if (substituted * 1000 > characters) {
            Fail("the benchmark text has " + std::to_string(substituted) + " of " +
                 std::to_string(characters) + " characters that " + icuName +
                 " lacks; give a suitable text through VARNISK_BENCH_TEXT");
        }
        benchmark::AddCustomContext("substituted in " + icuName,
                                    std::to_string(substituted) + " of " +
                                        std::to_string(characters) +
                                        " characters the encoding lacks, by ?");
    }
    return converted.emplace(icuName, std::move(out)).first->second;
}

const Bytes& CorpusIn(const std::string& icuName, const std::string& limitName) {
    static std::map<std::pair<std::string, std::string>, Bytes> converted;
    const auto key = std::make_pair(icuName, limitName);
    auto found = converted.find(key);
    if (found != converted.end()) {
        return found->second;
    }
    const Bytes limited =
        IcuToUtf8(IcuFromUtf8(TheCorpus().utf8, limitName, Unmappable::kDrop), limitName);
    const Bytes text =
        icuName == "UTF-8" ? limited : IcuFromUtf8(limited, icuName, Unmappable::kStop);
    return converted.emplace(key, text).first->second;
}
