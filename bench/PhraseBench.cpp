// GB text to pinyin and to components: no peer converts GB to either, so
// these time the engine alone, on the benchmark corpus in GBK. pinyin-pro's
// speed on the same text is measured by tools/bench_pinyin_pro.js.
#include "bench/Corpus.h"
#include "bench/Peers.h"
#include "engine/Morvane.h"

#include <benchmark/benchmark.h>

using namespace morvane;

namespace {

void TimePhrases(benchmark::State& state, EncodingCode target) {
    // The few characters GBK lacks become "?", which the phrase converters
    // copy, so they change nothing that is timed.
    const Bytes& input = CorpusIn("GBK");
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
