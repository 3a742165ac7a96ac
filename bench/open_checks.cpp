// bench-libs: base_core data
//
// The loads of a notebook's open with and without the checks of its search
// index against its haiku, on a notebook of 100,000 haiku (KESTRIN_BENCH_SIZE:
// 10k, 100k, 1M) from the project's corpus generator (tools/corpus/
// haiku-corpus -n N --seed 1), every memo empty so that no walk over the
// haiku can end early, every third haiku with two gathering/submission
// entries, every tenth a derived haiku; indexed and saved as the program
// leaves it.
//
// As the open runs them: the search index on loader threads while the haiku
// table loads on this thread. With the checks, the index load notes what
// it found (the date list's ids among it), the table's load walks its rows
// for what its indexed haiku leave in the index (IndexedHaikuWalk, split by
// row ranges over threads, in place of its own walk for a deleted haiku;
// the characters of a sample of them counted), and the two are compared
// after the join, the sampled lengths read from the index then. Without
// the checks, the index load notes nothing (LoadSideBySide's switch) and
// the table loads without a walk. The runs come in pairs, with and without
// the checks, in alternating order (KESTRIN_BENCH_PAIRS, at least 5; 7 by
// default); the counters are the medians over the pairs, in milliseconds:
// the whole loads, the table leg (the load with its walk), the index leg,
// and with / without.
//
// The notebook is kept under the bench build folder (bench-notebooks/) and
// made only when it is not there yet: at 1,000,000 haiku its making takes
// minutes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCorpus.h"
#include "bench/BenchNotebook.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "platform/fs/Fs.h"

namespace {

using benchnotebook::kRecords;

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Notebook 0 of the corpus in the current folder, indexed and saved.
bool buildNotebook()
{
    auto failed = [](const char* step) {
        std::fprintf(stderr, "making the notebook: %s failed\n", step);
        return false;
    };
    if (MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0) != 0 || InitSettings() != 0)
        return failed("the settings");
    pfs::makeDirs(GetSettingText(kSetDataFolder));
    if (!CreateNotebookFolder(0, "コーパスの句", CDateTime(2024, 4, 1))) return failed("the notebook folder");
    SetSettingInt(kSetCurrentNotebook, 0);
    CHaikuTable table;
    table.Create(kRecords, kRecords * 200);
    CHaikuRecord cursor(&table);
    std::istringstream lines(benchcorpus::generate(kRecords, benchcorpus::ownCorpusTool()));
    std::string line;
    int row = 0;
    while (std::getline(lines, line) && row < kRecords) {
        benchnotebook::Haiku h;
        if (!benchnotebook::parse(line, h)) continue;
        h.memo.clear();
        if (!benchnotebook::append(table, cursor, h, size_t(row))) return failed("a haiku's write");
        ++row;
    }
    if (row != kRecords) {
        std::fprintf(stderr, "corpus: %d records\n", row);
        return false;
    }
    if (table.Save(GetSettingText(kSetNotebookHaikuFile)) != 0) return failed("the haiku table's save");
    if (SD_honbun_load() != 0 || ResetSearchIndex() != 0 || UpdateSearchIndex() != 0) return failed("the index");
    if (SD_honbun_save() != 0 || SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder)) != 0)
        return failed("the notebook's save");
    FlushSettings();
    return true;
}

// The notebook's program folder under the bench build folder, made when
// missing; it becomes the current folder with its settings loaded.
bool enterNotebook()
{
    const std::string folder =
        std::string(KESTRIN_BINARY_DIR) + "/bench-notebooks/open-checks-" + std::to_string(kRecords);
    const std::string ready = folder + "/ready";
    if (!pfs::exists(ready)) {
        std::fprintf(stderr, "making the notebook of %d haiku in %s\n", kRecords, folder.c_str());
        std::filesystem::remove_all(folder);
        if (!pfs::makeDirs(folder) || chdir(folder.c_str()) != 0 || !buildNotebook()) return false;
        if (!pfs::writeFile(ready, "")) return false;
        return true;
    }
    return chdir(folder.c_str()) == 0 && InitSettings() == 0 && (SetSettingInt(kSetCurrentNotebook, 0), true);
}

struct Run {
    double whole, table, index;
};

// The loads as the open runs them, with or without the checks.
Run loads(bool checks, bool* ok)
{
    const std::string indexFolder = GetSettingText(kSetNotebookIndexFolder);
    Run r{};
    int32_t indexCode = -1;
    const Clock::time_point t0 = Clock::now();
    std::thread loader([&] {
        const Clock::time_point i0 = Clock::now();
        indexCode = OpenNotebookIndex()->LoadSideBySide(indexFolder.c_str(), checks);
        r.index = ms(i0, Clock::now());
    });
    const Clock::time_point l0 = Clock::now();
    const int32_t tableCode = SD_honbun_load(checks ? IndexedHaikuWalk() : nullptr);
    r.table = ms(l0, Clock::now());
    loader.join();
    bool fits = true;
    if (checks) fits = SearchIndexDatesFit() == 1 && SearchIndexDamaged() == 0;
    r.whole = ms(t0, Clock::now());
    *ok = tableCode == 0 && indexCode == 0 && fits && SD_honbun_info(5) == kRecords;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_OpenLoadsWithAndWithoutChecks(benchmark::State& state)
{
    const char* env = std::getenv("KESTRIN_BENCH_PAIRS");
    const int pairs = std::max(5, env ? std::atoi(env) : 7);
    std::vector<double> whole[2], table[2], index[2], ratio;
    bool ok = true;
    // The files into the page cache, the threads' first start behind.
    loads(false, &ok);
    loads(true, &ok);
    for (auto _ : state) {
        for (int p = 0; p < pairs && ok; ++p) {
            Run run[2];
            for (int k = 0; k < 2; ++k) {
                const bool checks = (p + k) % 2 == 1;  // pairs alternate which goes first
                run[checks ? 1 : 0] = loads(checks, &ok);
            }
            for (int c = 0; c < 2; ++c) {
                whole[c].push_back(run[c].whole);
                table[c].push_back(run[c].table);
                index[c].push_back(run[c].index);
            }
            ratio.push_back(run[1].whole / run[0].whole);
            std::fprintf(stderr, "pair %d: without %.1f ms (table %.1f, index %.1f), with %.1f ms (table %.1f, index %.1f)\n",
                         p, run[0].whole, run[0].table, run[0].index, run[1].whole, run[1].table, run[1].index);
        }
        if (!ok) {
            state.SkipWithError("a load failed or the checks found damage");
            break;
        }
        state.SetIterationTime(median(whole[1]) / 1000);
    }
    if (!ok) return;
    state.counters["haiku"] = kRecords;
    state.counters["pairs"] = pairs;
    state.counters["without_ms"] = median(whole[0]);
    state.counters["with_ms"] = median(whole[1]);
    state.counters["ratio"] = median(whole[1]) / median(whole[0]);
    state.counters["pair_ratio_median"] = median(ratio);
    state.counters["table_without_ms"] = median(table[0]);
    state.counters["table_with_ms"] = median(table[1]);
    state.counters["index_without_ms"] = median(index[0]);
    state.counters["index_with_ms"] = median(index[1]);
}
BENCHMARK(BM_OpenLoadsWithAndWithoutChecks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The walk alone, over the loaded table.
void BM_NoteIndexedHaiku(benchmark::State& state)
{
    if (SD_honbun_load() != 0) {
        state.SkipWithError("the table did not load");
        return;
    }
    for (auto _ : state) NoteIndexedHaiku();
    state.counters["haiku"] = kRecords;
}
BENCHMARK(BM_NoteIndexedHaiku)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!enterNotebook()) {
        std::fprintf(stderr, "the benchmark notebook could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
