// The text forms: one final step of a converter over the whole corpus, the
// kernel alone. GB-->BIG5 by phrase beside the per-code converter it falls
// back on; to-traditional and to-simplified on the corpus in UTF-32LE. The
// opencc command's speed on the same text, whole process, is measured by
// bench/compare_opencc.sh.
#include "bench/Corpus.h"
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace morvane;

namespace {

// One step over the whole input into room for all of its output.
bool StepWhole(const CConverter& converter, const Bytes& input, Bytes* output) {
    output->resize(2 * input.size() + converter.MaxUnitOutput() + 16);
    ConvertState state;
    ConvertStep step;
    step.input = input.data();
    step.inputLength = input.size();
    step.output = output->data();
    step.outputCapacity = output->size();
    step.final = true;
    if (converter.Step(step, state) < 0 || step.consumed != input.size()) {
        return false;
    }
    output->resize(step.produced);
    return true;
}

void TimeStep(benchmark::State& state, std::int32_t type, const Bytes& input) {
    std::string error;
    const CConverter* converter = AcquireConverter(type, &error);
    Bytes output;
    if (converter == nullptr || !StepWhole(*converter, input, &output)) {
        state.SkipWithError(("the converter failed: " + error).c_str());
        return;
    }
    Bytes room(2 * input.size() + converter->MaxUnitOutput() + 16);
    for (auto _ : state) {
        ConvertState convertState;
        ConvertStep step;
        step.input = input.data();
        step.inputLength = input.size();
        step.output = room.data();
        step.outputCapacity = room.size();
        step.final = true;
        converter->Step(step, convertState);
        benchmark::DoNotOptimize(step.produced);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

// The corpus written in traditional characters, as to-traditional gives it.
const Bytes& TraditionalUtf32() {
    static const Bytes text = [] {
        Bytes out;
        const CConverter* converter = AcquireConverter(ConverterType::kToTraditional);
        if (converter == nullptr || !StepWhole(*converter, CorpusIn("UTF-32LE"), &out)) {
            Fail("to-traditional failed on the corpus");
        }
        return out;
    }();
    return text;
}

void BM_GbToBig5_Phrases(benchmark::State& state) {
    TimeStep(state, ConverterType::kGbkToBig5Phrases, CorpusIn("GBK"));
}
BENCHMARK(BM_GbToBig5_Phrases)->Unit(benchmark::kMillisecond);

void BM_GbToBig5_PerCode(benchmark::State& state) {
    TimeStep(state, ConverterType::kGbkToBig5, CorpusIn("GBK"));
}
BENCHMARK(BM_GbToBig5_PerCode)->Unit(benchmark::kMillisecond);

void BM_ToTraditional_Utf32(benchmark::State& state) {
    TimeStep(state, ConverterType::kToTraditional, CorpusIn("UTF-32LE"));
}
BENCHMARK(BM_ToTraditional_Utf32)->Unit(benchmark::kMillisecond);

void BM_ToSimplified_Utf32(benchmark::State& state) {
    TimeStep(state, ConverterType::kToSimplified, TraditionalUtf32());
}
BENCHMARK(BM_ToSimplified_Utf32)->Unit(benchmark::kMillisecond);

} // namespace
