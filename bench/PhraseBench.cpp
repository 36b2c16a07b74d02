// GB text to pinyin and to components: no peer converts GB to either, so
// these time the engine alone, on the benchmark corpus in GBK. pinyin-pro's
// speed on the same text is measured by tools/bench_pinyin_pro.js.
#include "bench/Corpus.h"
#include "bench/Peers.h"
#include "engine/Morvane.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

namespace {

// The corpus in GBK, the few characters GBK lacks (the shipped text has a
// copyright sign and an e with diaeresis) written as "?": the phrase
// converters copy such bytes, so they change nothing that is timed.
const Bytes& GbkText() {
    static const Bytes text = [] {
        const Bytes& utf8 = TheCorpus().utf8;
        UErrorCode status = U_ZERO_ERROR;
        std::vector<UChar> units(utf8.size() + 1);
        std::int32_t unitCount = 0;
        u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &unitCount,
                             reinterpret_cast<const char*>(utf8.data()),
                             static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
        UConverter* gbk = ucnv_open("GBK", &status);
        ucnv_setSubstChars(gbk, "?", 1, &status);
        Bytes bytes(2 * static_cast<std::size_t>(unitCount) + 16);
        const std::int32_t length = ucnv_fromUChars(gbk, reinterpret_cast<char*>(bytes.data()),
                                                    static_cast<std::int32_t>(bytes.size()),
                                                    units.data(), unitCount, &status);
        ucnv_close(gbk);
        if (U_FAILURE(status)) {
            Fail(std::string("cannot write the benchmark text in GBK: ") + u_errorName(status));
        }
        bytes.resize(static_cast<std::size_t>(length));
        return bytes;
    }();
    return text;
}

void TimePhrases(benchmark::State& state, EncodingCode target) {
    const Bytes& input = GbkText();
    CVarniskRun run(Encoding::kGb, target, ConvertState{}, input);
    Bytes output;
    if (!run.Run(&output)) {
        state.SkipWithError("the engine refused the text");
        return;
    }
    for (auto _ : state) {
        if (!run.Run(nullptr)) {
            state.SkipWithError("the engine refused the text");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
    state.counters["output_bytes"] = static_cast<double>(output.size());
}

void BM_GbToPinyin_Varnisk(benchmark::State& state) {
    TimePhrases(state, Encoding::kPinyin);
}
BENCHMARK(BM_GbToPinyin_Varnisk)->Unit(benchmark::kMillisecond);

void BM_GbToComponents_Varnisk(benchmark::State& state) {
    TimePhrases(state, Encoding::kComponents);
}
BENCHMARK(BM_GbToComponents_Varnisk)->Unit(benchmark::kMillisecond);

} // namespace
