// bench-libs: base_core data
//
// The search index's three builds on a notebook of 100,000 haiku of the
// corpus generator (KESTRIN_BENCH_SIZE for another size), side by side: the
// build of every word index from nothing (all haiku new, as after an
// import), the update after one 登録 (a new haiku appended; every word
// index merged into its loaded base) and the rebuild command (the index
// reset and every haiku indexed anew, as the program runs it with no
// window). Meant to be run under callgrind as well as timed: each
// benchmark does the same work at every run, and the notebook is made
// before any of them runs, so instruction counts of two builds of the
// program compare directly:
//   valgrind --tool=callgrind bench_index_build --benchmark_filter=BM_Build/
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep BM_
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchNotebook.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"

namespace {

using benchnotebook::corpus;
using benchnotebook::kRecords;
using benchnotebook::registerOne;

// A program folder with notebook 0 open: kRecords haiku, indexed.
struct Setup {
    std::string root;
    Setup()
    {
        root = benchnotebook::makeProgramFolder("kestrin-bench-build", 1);
        benchnotebook::fill(*SD_honbun_table(), 0, size_t(kRecords));
        ResetSearchIndex();
        ShowAllHaiku();
        if (UpdateSearchIndex() != 0) std::fprintf(stderr, "index build failed\n");
    }
    void RemoveFolder() { benchnotebook::removeFolder(root); }
};

Setup* g_setup = nullptr;
Setup& setup()
{
    if (!g_setup) g_setup = new Setup;
    return *g_setup;
}

// The whole index from nothing: every haiku new.
void BM_Build(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        ResetSearchIndex();
        SD_honbun_setstate(kStatusIndexed, kStatusNew);
        state.ResumeTiming();
        if (UpdateSearchIndex() != 0) state.SkipWithError("build failed");
    }
}
BENCHMARK(BM_Build)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// 追加's 登録 of a new haiku, then the update.
void BM_UpdateAfterOneRegister(benchmark::State& state)
{
    setup();
    int32_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        registerOne(k++);
        state.ResumeTiming();
        if (UpdateSearchIndex() != 0) state.SkipWithError("update failed");
    }
}
BENCHMARK(BM_UpdateAfterOneRegister)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The rebuild command as the program runs it (without a window).
void BM_Rebuild(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        if (RebuildSearchIndex(nullptr, "t", "x", 0) != 0) state.SkipWithError("rebuild failed");
    }
}
BENCHMARK(BM_Rebuild)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_setup) g_setup->RemoveFolder();
    return 0;
}
