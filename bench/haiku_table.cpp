// bench-libs: base_core data
//
// The haiku table of a notebook of 100,000 haiku from the corpus generator
// (tools/corpus/haiku-corpus -n 100000 --seed 1, run at start), every
// tenth one a derived haiku behind the haiku before it: loading and saving
// "俳句.dat", sorting by each sort key, the list filter's refresh and
// ShowAllHaiku, and RowToRecord (once the row vector is built, and the first
// call after the shown rows changed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/MemPool.h"
#include "data/HaikuTable.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "bench/BenchCorpus.h"
#include "platform/text/Cp932.h"

namespace {

const int kRecords = benchcorpus::benchSize(100000);

// Builds the notebook through a cursor, as the input dialog and the index
// update leave it: status 0, ids 0..n-1, derived haiku linked to their parent.
void build(CHaikuTable& table)
{
    table.Create();
    std::istringstream lines(benchcorpus::generate(kRecords));
    std::string line;
    CHaikuRecord cursor(&table);
    int32_t row = 0, parentId = -1, parentRow = -1;
    while (std::getline(lines, line) && row < kRecords) {
        const std::vector<std::string> f = benchcorpus::splitTabs(line);
        if (f.size() < 7) continue;
        std::string t[7];
        for (int i = 0; i < 7; ++i) cp932::fromUtf8(f[size_t(i)], t[i]);
        cursor.Clear(0);
        const int32_t season = std::atoi(f[1].c_str());
        CDateTime date(std::atoi(f[3].substr(0, 4).c_str()), std::atoi(f[3].substr(5, 2).c_str()),
                       std::atoi(f[3].substr(8, 2).c_str()));
        cursor.SetField(kSetFieldText, t[0].c_str());
        cursor.SetField(kSetFieldSeason, &season);
        cursor.SetField(kSetFieldAuthor, t[2].c_str());
        cursor.SetField(kSetFieldDate, &date);
        cursor.SetField(kSetFieldPlace, t[4].c_str());
        cursor.SetField(kSetFieldSubject, t[5].c_str());
        cursor.SetField(kSetFieldMemo, t[6].c_str());
        int32_t written;
        cursor.Write(kWriteAppend, &written);
        table.SetRowInt(written, kHaikuStatus, kStatusIndexed);
        table.SetRowInt(written, kHaikuId, row);
        if (row % 10 == 9 && parentRow >= 0) {
            table.SetRowInt(written, kHaikuParentId, parentId);
            table.SetRowInt(parentRow, kHaikuHasDerived, 1);
        } else {
            parentRow = written;
            parentId = row;
        }
        ++row;
    }
    if (row != kRecords) std::fprintf(stderr, "corpus: %d records\n", row);
}

// The path lives on the heap for the whole run: the exit handler that
// removes the file runs after static objects are gone.
const std::string* g_notebookPath = nullptr;

const std::string& notebookFile()
{
    if (!g_notebookPath) {
        CHaikuTable t;
        build(t);
        g_notebookPath = new std::string("/tmp/kestrin-bench-haiku-" + std::to_string(getpid()) + ".dat");
        if (t.Save(g_notebookPath->c_str()) != 0) std::fprintf(stderr, "save failed\n");
        std::atexit([] { std::remove(g_notebookPath->c_str()); });
    }
    return *g_notebookPath;
}

void BM_Load(benchmark::State& state)
{
    const std::string& path = notebookFile();
    for (auto _ : state) {
        CHaikuTable t;
        benchmark::DoNotOptimize(t.Load(path.c_str()));
        state.counters["haiku"] = t.Count();
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state)
{
    CHaikuTable t;
    t.Load(notebookFile().c_str());
    const std::string out = notebookFile() + ".out";
    for (auto _ : state) benchmark::DoNotOptimize(t.Save(out.c_str()));
    std::remove(out.c_str());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// Each run sorts the notebook as loaded (by its row order), ascending and
// descending alternately.
void BM_Sort(benchmark::State& state)
{
    CHaikuTable pristine, t;
    pristine.Load(notebookFile().c_str());
    int descending = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.Records()->Copy(pristine.Records());
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.Sort(int32_t(state.range(0)), descending));
        descending ^= 1;
    }
}
BENCHMARK(BM_Sort)
    ->ArgName("key")
    ->Arg(kSortByText)
    ->Arg(kSortBySeason)
    ->Arg(kSortByAuthor)
    ->Arg(kSortByDate)
    ->Arg(kSortByPlace)
    ->Arg(kSortBySubject)
    ->Unit(benchmark::kMillisecond);

void openNotebook()
{
    static bool done = false;
    if (done) return;
    SD_honbun_table()->Load(notebookFile().c_str());
    ShowAllHaiku();
    done = true;
}

void BM_RefreshDisplaySet(benchmark::State& state)
{
    openNotebook();
    for (auto _ : state) RefreshDisplaySet();
    state.counters["shown"] = GetDisplaySet()->Count();
}
BENCHMARK(BM_RefreshDisplaySet)->Unit(benchmark::kMillisecond);

void BM_ShowAllHaiku(benchmark::State& state)
{
    openNotebook();
    for (auto _ : state) ShowAllHaiku();
}
BENCHMARK(BM_ShowAllHaiku)->Unit(benchmark::kMillisecond);

// The list asking for every shown row in turn.
void BM_RowToRecord(benchmark::State& state)
{
    openNotebook();
    RowToRecord(0);
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RowToRecord(n));
        n = n + 1 < kRecords ? n + 1 : 0;
    }
}
BENCHMARK(BM_RowToRecord);

// The first RowToRecord after the shown rows changed rebuilds the row vector.
void BM_RowToRecordAfterInsert(benchmark::State& state)
{
    openNotebook();
    for (auto _ : state) {
        state.PauseTiming();
        InsertDisplayRow(kRecords - 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RowToRecord(kRecords / 2));
    }
    RefreshDisplaySet();
}
BENCHMARK(BM_RowToRecordAfterInsert)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
