// bench-libs: base_core data
//
// The search of the search dialog on a notebook of 100,000 haiku from the
// corpus generator with its search index built: a one-word search over the
// haiku text with the list's rows refreshed, a condition of four parts (two
// words in different fields, a season, a range of dates), the same four-part
// condition as a narrowing search inside a first search, and back one level.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/core/FileList.h"
#include "bench/BenchNotebook.h"
#include "data/ListFilter.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchCondition.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

using benchnotebook::corpus;

struct Setup {
    std::string root;
    std::string word, placeWord;

    Setup()
    {
        root = benchnotebook::makeProgramFolder("kestrin-bench-search", 1);
        benchnotebook::fill(*SD_honbun_table(), 0, size_t(benchnotebook::kRecords));
        ResetSearchIndex();
        ShowAllHaiku();
        if (UpdateSearchIndex() != 0) std::fprintf(stderr, "index build failed\n");
        ShowAllHaiku();
        // A frequent ending of haiku texts, and one character of places.
        word = "かな";
        placeWord = "山";
    }
    void RemoveFolder() { benchnotebook::removeFolder(root); }
};

Setup* g_setup = nullptr;
Setup& setup()
{
    if (!g_setup) g_setup = new Setup;
    return *g_setup;
}

SearchForm oneWord(const std::string& word)
{
    SearchForm f;
    f.wordChoice = 1;
    f.targets[0] = 1;
    f.wordMode = 0;
    f.words[0] = word.c_str();
    f.seasonChoice = f.entriesChoice = f.dateChoice = 0;
    f.hasEntriesChoice = 1;
    f.publishedChoice = 0;
    return f;
}

// Two words that must both occur, each in the haiku text or the place,
// spring, 2000-2015.
SearchForm fourParts()
{
    SearchForm f = oneWord(setup().word);
    f.targets[0] = 1;
    f.targets[2] = 1;
    f.wordMode = 0;
    f.words[1] = setup().placeWord.c_str();
    f.seasonChoice = 1;
    f.seasonCode = 1;
    f.dateChoice = 1;
    f.fromResult = 0;
    f.from = CDateTime(2000, 1, 1);
    f.toResult = 0;
    f.to = CDateTime(2015, 12, 31, 23, 59, 59);
    return f;
}

// What the list does after a search: the count line and the row vector of
// the displayed set (the search computed the set).
void refreshList()
{
    UpdateCountStatus();
    benchmark::DoNotOptimize(RowToRecord(0));
}

// Searches from all haiku, the list refreshed after each.
void runSearch(benchmark::State& state, const SearchForm& f)
{
    for (auto _ : state) {
        if (BuildSearchCondition(f, 0) != 0) state.SkipWithError("no hits");
        refreshList();
    }
    state.counters["hits"] = GetDisplaySet()->Count();
}

// Every haiku that has entries: the first search the narrowing runs in.
SearchForm withEntries()
{
    SearchForm f = oneWord(setup().word);
    f.wordChoice = 0;
    f.entriesChoice = 1;
    return f;
}

void BM_OneWordSearch(benchmark::State& state) { runSearch(state, oneWord(setup().word)); }
BENCHMARK(BM_OneWordSearch)->Unit(benchmark::kMillisecond);

void BM_FourPartSearch(benchmark::State& state) { runSearch(state, fourParts()); }
BENCHMARK(BM_FourPartSearch)->Unit(benchmark::kMillisecond);

void BM_FourPartNarrowing(benchmark::State& state)
{
    const SearchForm first = withEntries();
    const SearchForm f = fourParts();
    for (auto _ : state) {
        state.PauseTiming();
        BuildSearchCondition(first, 0);
        state.ResumeTiming();
        if (BuildSearchCondition(f, 1) != 0) state.SkipWithError("no hits");
        refreshList();
    }
    state.counters["hits"] = GetDisplaySet()->Count();
}
BENCHMARK(BM_FourPartNarrowing)->Unit(benchmark::kMillisecond);

void BM_BackOneLevel(benchmark::State& state)
{
    const SearchForm first = withEntries();
    const SearchForm f = fourParts();
    for (auto _ : state) {
        state.PauseTiming();
        BuildSearchCondition(first, 0);
        BuildSearchCondition(f, 1);
        state.ResumeTiming();
        UndoSearch();
        benchmark::DoNotOptimize(RowToRecord(0));
    }
}
BENCHMARK(BM_BackOneLevel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_setup) g_setup->RemoveFolder();
    return 0;
}
