// Conversion speed of the Morvane engine beside ICU and glibc's iconv.
//
// Every conversion pair in kCases is timed three ways on the same input bytes,
// as BM_<Pair>_Varnisk, BM_<Pair>_Icu and BM_<Pair>_Iconv, each reporting input
// bytes per second. Before anything is timed, each pair is converted once by
// all three and the outputs must be byte for byte the same; the run stops with
// a message otherwise. Creating the engine (loading its tables) is done before
// the timed loops and timed on its own by BM_EngineCreate.
//
// Environment: VARNISK_BENCH_TEXT (any UTF-8 file), VARNISK_BENCH_BYTES (input
// size, 8 MiB by default), VARNISK_BENCH_SMOKE=1 (a tiny built-in input, for
// the ctest smoke run), VARNISK_BENCH_CONF (the engine's table folder).

#include "bench/Corpus.h"
#include "bench/Peers.h"
#include "engine/Morvane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

using namespace morvane;

namespace {

// One conversion the engine serves and its counterparts. The input is the
// corpus in icuFrom's encoding. A null ICU or iconv pair of names means that
// peer has no equivalent conversion and is neither timed nor compared.
struct ConversionCase {
    const char* name; // BM_<name>_Varnisk, _Icu, _Iconv
    EncodingCode source;
    EncodingCode target;
    ConvertState initial;
    const char* icuFrom;
    const char* icuTo;
    const char* iconvFrom;
    const char* iconvTo;
    // ICU's name of an encoding: the corpus loses the characters it cannot
    // hold before it becomes the input (none when null).
    const char* textLimit = nullptr;
    // False where the engine's result has no peer equivalent: ICU and iconv
    // then do the comparable conversion and are timed, not compared.
    bool sameBytes = true;
};

// To time another pair, add a line.
const ConversionCase kCases[] = {
    {"Utf8ToUnicode", Encoding::kUtf8, Encoding::kUnicode, ConvertState{}, "UTF-8", "UTF-16LE",
     "UTF-8", "UTF-16LE"},
    // ICU's HZ stands on its GBK table, so GBK gives back the GB bytes the HZ
    // was made from; its GB2312 (an IBM table) maps a few marks otherwise.
    {"HzToGb", Encoding::kHz, Encoding::kGb, ConvertState{}, "HZ", "GBK", nullptr, nullptr},
    {"Utf7ToUnicode", Encoding::kUtf7, Encoding::kUnicode, ConvertState{}, "UTF-7", "UTF-16LE",
     "UTF-7", "UTF-16LE"},
    {"GbkToUnicode", Encoding::kGbk, Encoding::kUnicode, ConvertState{}, "GBK", "UTF-16LE", "GBK",
     "UTF-16LE", "GBK"},
    {"UnicodeToGbk", Encoding::kUnicode, Encoding::kGbk, ConvertState{}, "UTF-16LE", "GBK",
     "UTF-16LE", "GBK", "GBK"},
    // The engine writes the traditional forms; the peers only recode the
    // simplified text into code page 950, with their substitutes.
    {"GbkToBig5", Encoding::kGbk, Encoding::kBig5, ConvertState{}, "GBK", "windows-950", "GBK",
     "CP950//TRANSLIT", "GBK", false},
    {"GbToUtf8", Encoding::kGb, Encoding::kUtf8, ConvertState{}, "GBK", "UTF-8", "GBK", "UTF-8",
     "GBK"},
};

const Bytes& InputOf(const ConversionCase& conversion) {
    return conversion.textLimit != nullptr ? CorpusIn(conversion.icuFrom, conversion.textLimit)
                                           : CorpusIn(conversion.icuFrom);
}

std::unique_ptr<CPeerRun> MakeVarnisk(const ConversionCase& conversion) {
    return std::make_unique<CVarniskRun>(conversion.source, conversion.target, conversion.initial,
                                         InputOf(conversion));
}

std::unique_ptr<CPeerRun> MakeIcu(const ConversionCase& conversion) {
    return std::make_unique<CIcuRun>(conversion.icuFrom, conversion.icuTo, InputOf(conversion));
}

std::unique_ptr<CPeerRun> MakeIconv(const ConversionCase& conversion) {
    return std::make_unique<CIconvRun>(conversion.iconvFrom, conversion.iconvTo,
                                       InputOf(conversion));
}

using MakeRun = std::unique_ptr<CPeerRun> (*)(const ConversionCase&);

// SkipWithError keeps only the pointer; the text must outlive the run.
void Skip(benchmark::State& state, const std::string& message) {
    static std::deque<std::string> messages;
    messages.push_back(message);
    state.SkipWithError(messages.back().c_str());
}

void TimeConversion(benchmark::State& state, const ConversionCase& conversion, MakeRun make) {
    const std::unique_ptr<CPeerRun> run = make(conversion);
    // The engine exists already; this first run also faults in the buffers.
    if (!run->Run(nullptr)) {
        Skip(state, run->Error());
        return;
    }
    for (auto _ : state) {
        if (!run->Run(nullptr)) {
            Skip(state, run->Error());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(InputOf(conversion).size()));
}

std::string Hex(const Bytes& bytes, std::size_t from, std::size_t count) {
    std::string hex;
    char cell[4];
    for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
        std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
        hex += cell;
    }
    return hex.empty() ? "(end)" : hex;
}

void Compare(const ConversionCase& conversion, const Bytes& ours, const Bytes& theirs,
             const char* peer) {
    if (ours == theirs) {
        return;
    }
    const auto mismatch = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    const std::size_t at = static_cast<std::size_t>(mismatch.first - ours.begin());
    const std::size_t from = at >= 8 ? at - 8 : 0;
    Fail(std::string(conversion.name) + ": Varnisk and " + peer + " differ (" +
         std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) +
         " bytes, first difference at output byte " + std::to_string(at) +
         ")\n  Varnisk: " + Hex(ours, from, 24) + "\n  " + peer + ": " + Hex(theirs, from, 24) +
         "\nA benchmark of a wrong result is worthless; fix the converter or the input.");
}

// Converts once with every peer and stops the process unless all agree.
void Verify(const ConversionCase& conversion) {
    Bytes ours;
    const std::unique_ptr<CPeerRun> varnisk = MakeVarnisk(conversion);
    if (!varnisk->Run(&ours)) {
        Fail(std::string(conversion.name) + ": " + varnisk->Error());
    }
    std::string agreed = "Varnisk";
    const struct {
        const char* peer;
        const char* from;
        MakeRun make;
    } peers[] = {{"ICU", conversion.icuFrom, MakeIcu}, {"iconv", conversion.iconvFrom, MakeIconv}};
    for (const auto& peer : peers) {
        if (peer.from == nullptr) {
            continue;
        }
        Bytes theirs;
        const std::unique_ptr<CPeerRun> run = peer.make(conversion);
        if (!run->Run(&theirs)) {
            Fail(std::string(conversion.name) + ": " + peer.peer + ": " + run->Error());
        }
        if (conversion.sameBytes) {
            Compare(conversion, ours, theirs, peer.peer);
            agreed += std::string(" = ") + peer.peer;
        } else {
            agreed += std::string(", ") + peer.peer + " timed only";
        }
    }
    benchmark::AddCustomContext(std::string("verified ") + conversion.name,
                                agreed + " (" + std::to_string(InputOf(conversion).size()) +
                                    " bytes in, " + std::to_string(ours.size()) + " out)");
}

void RegisterConversion(const ConversionCase& conversion) {
    const std::string stem = std::string("BM_") + conversion.name;
    const struct {
        const char* suffix;
        bool present;
        MakeRun make;
    } peers[] = {{"_Varnisk", true, MakeVarnisk},
                 {"_Icu", conversion.icuFrom != nullptr, MakeIcu},
                 {"_Iconv", conversion.iconvFrom != nullptr, MakeIconv}};
    for (const auto& peer : peers) {
        if (!peer.present) {
            continue;
        }
        const MakeRun make = peer.make;
        auto timed = [&conversion, make](benchmark::State& state) {
            TimeConversion(state, conversion, make);
        };
        benchmark::RegisterBenchmark((stem + peer.suffix).c_str(), timed)
            ->Unit(benchmark::kMillisecond);
    }
}

// A reload of the engine: DestroyInstance, then GetInstance creating every
// converter and loading its tables.
void BM_EngineCreate(benchmark::State& state) {
    for (auto _ : state) {
        CMorvane::DestroyInstance();
        if (CMorvane::GetInstance() == nullptr) {
            Skip(state, "CMorvane::GetInstance returned null");
            break;
        }
    }
}
BENCHMARK(BM_EngineCreate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* conf = std::getenv("VARNISK_BENCH_CONF");
    CMorvane::SetConfigFolder(conf != nullptr && *conf != '\0' ? conf : VARNISK_BENCH_CONF_DIR);
    if (CMorvane::GetInstance() == nullptr) {
        Fail("cannot create the engine");
    }
    benchmark::AddCustomContext("input", TheCorpus().origin);
    for (const ConversionCase& conversion : kCases) {
        Verify(conversion);
        RegisterConversion(conversion);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
