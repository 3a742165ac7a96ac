// bench-libs: base_core data
//
// The search index of a notebook of 100,000 haiku from the corpus generator
// (tools/corpus/haiku-corpus -n 100000 --seed 1, run at start; every
// third haiku with two gathering/submission entries, every tenth a derived
// haiku): the index built for all of them, one haiku changed and the
// update run (the work itself and the call the main window makes), word
// searches through SearchWord, and 10,000 haiku copied into another
// notebook of 20,000 indexed haiku (half of them already there, and none).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/BitSet.h"
#include "base/core/FileList.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchNotebook.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ListFilter.h"
#include "data/NotebookCopy.h"
#include "data/NotebookList.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

using benchnotebook::corpus;
using benchnotebook::fill;
using benchnotebook::kRecords;
constexpr int kTargetRecords = 20000;

// A program folder with the open notebook 0 of 100,000 indexed haiku and
// notebook 1 of 20,000 indexed haiku (rows 0-19,999 of the corpus), whose
// files are kept aside to be put back before each copy.
struct Setup {
    std::string root;
    std::string targetBody, targetIndex, pristineBody;
    double fullBuildMs = 0;

    Setup()
    {
        root = benchnotebook::makeProgramFolder("kestrin-bench-index", 2);

        char path[kSettingPathBytes];
        GetNotebookAttr(path, IndexOfNotebook(1), kNotebookAttrHaikuFile, sizeof path);
        targetBody = path;
        GetNotebookAttr(path, IndexOfNotebook(1), kNotebookAttrIndexFolder, sizeof path);
        targetIndex = path;
        {
            CHaikuTable target;
            fill(target, 0, kTargetRecords);
            target.Save(targetBody.c_str());
            InitIndexBuild();
            if (RebuildIndex(targetBody.c_str()) != 0 || SaveIndexFiles(targetIndex.c_str()) != 0)
                std::fprintf(stderr, "target index failed\n");
            pristineBody = root + "/target-body.dat";
            pfs::copyFile(targetBody, pristineBody);
        }

        fill(*SD_honbun_table(), 0, size_t(kRecords));
        ResetSearchIndex();
        ShowAllHaiku();
        const auto start = std::chrono::steady_clock::now();
        if (UpdateSearchIndex() != 0) std::fprintf(stderr, "index build failed\n");
        fullBuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    void RemoveFolder() { benchnotebook::removeFolder(root); }
};

Setup* g_setup = nullptr;

Setup& setup()
{
    if (!g_setup) g_setup = new Setup;
    return *g_setup;
}

// One haiku revised through the access functions, as the input dialog
// stores it; the update itself is what is timed.
void reviseOne(int32_t k)
{
    const int32_t row = (k * 7919) % kRecords;
    const int32_t changed = kStatusChanged;
    SD_honbun_get(row);
    const std::string text = corpus()[size_t((row + k + 1) % kRecords)].text;
    SD_honbun_kosin(kSetFieldText, text.c_str());
    SD_honbun_kosin(kSetFieldStatus, &changed);
    SD_honbun_set(kWriteOverwrite, nullptr);
}

void BM_UpdateOneChanged(benchmark::State& state)
{
    setup();
    const bool throughWindowCall = state.range(0) == 1;
    int32_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reviseOne(k++);
        state.ResumeTiming();
        const int32_t rc = throughWindowCall ? UpdateSearchIndexIfDirty(nullptr, "t", "x", 0) : UpdateSearchIndex();
        if (rc != 0) state.SkipWithError("update failed");
    }
    state.counters["full_build_ms"] = setup().fullBuildMs;
    state.counters["entries_000"] = OpenNotebookIndex()->Word(0).GetAttr(1);
}

// The most frequent two-character sequence of the haiku texts.
std::string frequentPair()
{
    std::map<std::string, int> counts;
    for (size_t i = 0; i < corpus().size(); i += 7) {
        const std::string& t = corpus()[i].text;
        if (t.size() >= 4) counts[t.substr(t.size() / 2 & ~size_t(1), 4)]++;
    }
    std::string best;
    int most = 0;
    for (const auto& [s, n] : counts)
        if (n > most) most = n, best = s;
    return best;
}

void search(benchmark::State& state, const std::string& pattern, int32_t index, int32_t whole)
{
    setup();
    CBitSet result(kIdSetBytes);
    for (auto _ : state) {
        result.ClearAll();
        if (SearchWord(&result, pattern.c_str(), index, whole) != 0) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(result.GetBuffer());
    }
    state.counters["records"] = result.Count();
}

void BM_SearchWordFrequentPair(benchmark::State& state) { search(state, frequentPair(), kWordHaiku, 0); }
BENCHMARK(BM_SearchWordFrequentPair)->Unit(benchmark::kMicrosecond);

void BM_SearchWordThreeCharacters(benchmark::State& state)
{
    search(state, corpus()[12345].text.substr(0, 6), kWordHaiku, 0);
}
BENCHMARK(BM_SearchWordThreeCharacters)->Unit(benchmark::kMicrosecond);

void BM_SearchWordWildcard(benchmark::State& state)
{
    const std::string& t = corpus()[4242].text;
    search(state, t.substr(0, 2) + "?" + t.substr(4, 2), kWordHaiku, 0);
}
BENCHMARK(BM_SearchWordWildcard)->Unit(benchmark::kMicrosecond);

void BM_SearchWordWholeText(benchmark::State& state) { search(state, corpus()[777].text, kWordHaiku, 1); }
BENCHMARK(BM_SearchWordWholeText)->Unit(benchmark::kMicrosecond);

void BM_SearchWordAuthor(benchmark::State& state) { search(state, corpus()[99].author, kWordAuthor, 0); }
BENCHMARK(BM_SearchWordAuthor)->Unit(benchmark::kMicrosecond);

// 10,000 haiku of the open notebook into notebook 1 (20,000 indexed
// haiku): rows 15,000-24,999 (half already there) or 30,000-39,999 (none).
void BM_CopyTenThousand(benchmark::State& state)
{
    Setup& s = setup();
    const int32_t first = state.range(0) == 0 ? 15000 : 30000;
    int32_t skippedCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pfs::copyFile(s.pristineBody, s.targetBody);
        CBitSet rows(kIdSetBytes), skipped;
        for (int32_t r = first; r < first + 10000; ++r) rows.Set(r);
        SD_honbun_expand(&rows, 0);
        state.ResumeTiming();
        if (CopyToNotebook(&rows, &skipped, 1, nullptr, "t", "x", 0) != 0) state.SkipWithError("copy failed");
        skippedCount = skipped.Count();
    }
    state.counters["skipped"] = skippedCount;
}
BENCHMARK(BM_CopyTenThousand)->Arg(0)->Arg(1)->ArgNames({"fresh"})->Unit(benchmark::kMillisecond);

// Registered last: the searches above run on the index as first built, before
// any revision. The call the main window makes updates on a worker thread
// under the progress window, so the runs are timed by the wall clock.
BENCHMARK(BM_UpdateOneChanged)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"ifdirty"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_setup) g_setup->RemoveFolder();
    return 0;
}
