// bench-libs: base_core data
//
// The stop points of the runs that write a notebook, on a notebook of
// 100,000 haiku of the corpus generator (KESTRIN_BENCH_SIZE=1000000 for the
// size the end's bound is meant for): for each run the most items (rows,
// date entries, lines) and the longest time between two looks at the stop,
// and the longest time without any sign of progress (a look, or a step that
// cannot stop telling it goes on), which is what the session's end waits
// through. The runs: the index update after one 登録 through the program's
// own path, the rebuild, a text import of as many lines as the notebook
// has haiku, and a copy of 10,000 haiku into a notebook of the same size
// (the move's worker is this copy).
//
// The update after one 登録 as the program runs it, which BM_UpdateOneChanged
// (notebook_index.cpp) does not: the notebook is the one the open loads
// from its file (SD_honbun_load with the open's walk, the index loaded from
// its folder), not a table filled in memory; the haiku is a new one
// appended as 追加 stores it (status 2, a fresh id found for it), not one
// revised in place; and 一覧へ戻る runs the update through
// UpdateSearchIndexIfDirty under the progress window (the worker thread
// waits for the window and posts its positions to it), with the cursors
// cleared first. That call is what is timed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "base/core/BitSet.h"
#include "base/core/FileList.h"
#include "base/core/LibString.h"
#include "base/core/ProgressDlg.h"
#include "bench/BenchNotebook.h"
#include "data/HaikuRecord.h"
#include "data/ListFilter.h"
#include "data/NotebookCopy.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SD_import.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/ui/port/UiPort.h"

namespace {

using benchnotebook::corpus;
using benchnotebook::kRecords;
using benchnotebook::registerOne;
constexpr int32_t kCopied = 10000;

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// What the walk probe saw of one run.
struct Gaps {
    std::atomic<int64_t> sinceLook{0}, mostItems{0};
    std::atomic<int64_t> lastLook{0}, lastSign{0}, longestLook{0}, longestSign{0};
    void Start()
    {
        sinceLook = mostItems = longestLook = longestSign = 0;
        lastLook = lastSign = nowNs();
    }
    void Sign(bool look)
    {
        const int64_t now = nowNs();
        longestSign = std::max(longestSign.load(), now - lastSign.exchange(now));
        if (!look) return;
        longestLook = std::max(longestLook.load(), now - lastLook.exchange(now));
        sinceLook = 0;
    }
    // The run's end: the stretch after its last sign counts as well.
    void End() { Sign(false); }
} g_gaps;

void probe(ProgressWalkEvent event)
{
    // One item: plain loads and stores (a walk runs on one thread at a
    // time), so that the count costs the walk next to nothing.
    if (event == ProgressWalkEvent::Item) {
        const int64_t n = g_gaps.sinceLook.load(std::memory_order_relaxed) + 1;
        g_gaps.sinceLook.store(n, std::memory_order_relaxed);
        if (n > g_gaps.mostItems.load(std::memory_order_relaxed)) g_gaps.mostItems.store(n, std::memory_order_relaxed);
        return;
    }
    if (event == ProgressWalkEvent::Step) return;  // an item of a step that cannot stop
    g_gaps.Sign(event == ProgressWalkEvent::Look);
}

void report(benchmark::State& state)
{
    state.counters["most_items_between_looks"] = double(g_gaps.mostItems.load());
    state.counters["longest_ms_between_looks"] = double(g_gaps.longestLook.load()) / 1e6;
    state.counters["longest_ms_without_a_sign"] = double(g_gaps.longestSign.load()) / 1e6;
}

// The progress window as a worker sees it: open until the worker closes it.
class Window : public uiport::ProgressWindow, public uiport::ProgressView {
public:
    int exec(uiport::WindowHandle, uiport::ProgressSession& session) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = false;
        }
        session.attach(this);
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return closed_; });
        lock.unlock();
        return session.handle(uiport::ProgressEvent::CloseRequest);
    }
    void post(uiport::ProgressUpdate u) override
    {
        if (u != uiport::ProgressUpdate::Close) return;
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
} g_window;

std::string attr(int32_t number, int32_t kind)
{
    char path[kSettingPathBytes] = {};
    GetNotebookAttr(path, IndexOfNotebook(number), kind, sizeof path);
    return path;
}

// A program folder: notebook 0 of kRecords indexed haiku, saved and opened
// as the program opens it; notebook 1 the same files (the copy's target,
// put back before each copy); a text file of kRecords lines.
struct Setup {
    std::string root, targetBody, pristineBody, importFile;

    Setup()
    {
        root = benchnotebook::makeProgramFolder("kestrin-bench-stops", 2);

        benchnotebook::fill(*SD_honbun_table(), 0, size_t(kRecords));
        ResetSearchIndex();
        ShowAllHaiku();
        if (UpdateSearchIndex() != 0) std::fprintf(stderr, "index build failed\n");
        const std::string body = attr(0, kNotebookAttrHaikuFile);
        const std::string index = attr(0, kNotebookAttrIndexFolder);
        if (SD_honbun_table()->Save(body.c_str()) != 0 || SaveSearchIndex(index.c_str()) != 0)
            std::fprintf(stderr, "save failed\n");
        targetBody = attr(1, kNotebookAttrHaikuFile);
        pristineBody = root + "/target-body.dat";
        pfs::copyFile(body, pristineBody);
        pfs::copyFile(body, targetBody);
        std::vector<pfs::DirEntry> files;
        pfs::listDir(index, files);
        for (const pfs::DirEntry& f : files)
            pfs::copyFile(index + "/" + f.name, attr(1, kNotebookAttrIndexFolder) + "/" + f.name);
        Open();

        importFile = root + "/import.csv";
        std::ofstream out(importFile, std::ios::binary);
        for (const benchnotebook::Haiku& h : corpus()) out << h.text << "\r\n";
    }
    // Notebook 0 opened as the program opens it.
    static void Open()
    {
        SD_honbun_table()->Create();
        if (SD_honbun_load(IndexedHaikuWalk()) != 0 || LoadSearchIndex() != 0) std::fprintf(stderr, "open failed\n");
        ShowAllHaiku();
    }
    void RemoveFolder() { benchnotebook::removeFolder(root); }
};

Setup* g_setup = nullptr;
Setup& setup()
{
    if (!g_setup) g_setup = new Setup;
    return *g_setup;
}

// Runs one writing run with the probe on; its time is the benchmark's.
template <class F>
int32_t probed(F run)
{
    g_gaps.Start();
    ProgressDlgSetWalkProbe(&probe);
    const int32_t rc = run();
    g_gaps.End();
    ProgressDlgSetWalkProbe(nullptr);
    return rc;
}

// probed 0: the program's path alone is timed; 1: the stop points counted
// as well.
void BM_UpdateAfterOneRegister(benchmark::State& state)
{
    setup();
    const bool counted = state.range(0) == 1;
    uiport::ports().progress.store(&g_window);
    int32_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        registerOne(k++);
        state.ResumeTiming();
        // 一覧へ戻る.
        auto back = [] {
            SD_honbun_clearall();
            return UpdateSearchIndexIfDirty(nullptr, "t", "データの登録作業を行っています。", 0);
        };
        if ((counted ? probed(back) : back()) != 0) state.SkipWithError("update failed");
    }
    uiport::ports().progress.store(nullptr);
    if (counted) report(state);
}
BENCHMARK(BM_UpdateAfterOneRegister)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"probed"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        if (probed([] { return RebuildSearchIndex(nullptr, "t", "x", 0); }) != 0) state.SkipWithError("rebuild failed");
    }
    report(state);
}
BENCHMARK(BM_Rebuild)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TextImport(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        const int32_t rc = probed([&s] {
            CSD_import importer;
            const ImportPair pair = {0, 0};
            CLibString errors;
            int32_t flag = 0;
            return importer.ImportText(s.importFile.c_str(), "取込帳", 1, &pair, 0, -1, errors, &flag);
        });
        if (rc != 0) state.SkipWithError("import failed");
    }
    report(state);
}
BENCHMARK(BM_TextImport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 10,000 haiku (all there already, so every one is checked and skipped)
// into notebook 1 of kRecords haiku, under the progress window as the copy
// and the move run it.
void BM_CopyIntoALargeNotebook(benchmark::State& state)
{
    Setup& s = setup();
    uiport::ports().progress.store(&g_window);
    for (auto _ : state) {
        state.PauseTiming();
        pfs::copyFile(s.pristineBody, s.targetBody);
        CBitSet rows(kIdSetBytes), skipped;
        for (int32_t r = 0; r < kCopied && r < SD_honbun_table()->Count(); ++r) rows.Set(r);
        state.ResumeTiming();
        if (probed([&] { return CopyToNotebook(&rows, &skipped, 1, nullptr, "t", "x", 0); }) != 0)
            state.SkipWithError("copy failed");
    }
    uiport::ports().progress.store(nullptr);
    report(state);
}
BENCHMARK(BM_CopyIntoALargeNotebook)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
