// bench-libs: childdlg data
//
// The manual backup and the restore of a data folder of 20 notebooks with
// 100,000 haiku in all from the corpus generator (tools/corpus/
// haiku-corpus -n 100000 --seed 1), each notebook with its search index:
// one whole run of the dialog's "実行" each (listing, the copy on the
// worker, the rotation or the swap, and the removal of the generation or
// data it replaces), with every question answered yes. Before each run the
// page cache is dropped where this process may (root, a writable
// /proc/sys/vm/drop_caches); the counter cache_dropped says whether it was.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/FileList.h"
#include "bench/BenchCorpus.h"
#include "childdlg/BackupDlg.h"
#include "childdlg/RestoreDlg.h"
#include "childdlg/msgdlg.h"
#include "base/color/ColorEdit.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ListFilter.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "tests/support/FakeProgressWindow.h"

namespace {

// This total is shared out over all the notebooks, so KESTRIN_BENCH_SIZE scales each one and
// leaves their number alone.
const int kRecords = benchcorpus::benchSize(100000);
constexpr int kNotebooks = 20;

// Yes to every question; every notice closed.
class YesSink : public MsgSink {
public:
    // The sink answers at once, so no dialog waits for a user during a timed run.
    int Answer(const MsgRequest&) override { return 1; }
};

// Returns false when the file cannot be opened or the kernel refuses the write. The benchmarks
// then still run, on a warm cache.
bool DropCaches()
{
    // The kernel drops only clean pages, so data still waiting to be written goes to disk first.
    sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    if (!out) return false;
    out << "3\n";
    // The stream buffers the text, so a refused write shows in its state only after the flush.
    // Without it the function could report success too early.
    out.flush();
    return bool(out);
}

uint64_t FolderBytes(const std::string& folder)
{
    CFileList list;
    uint64_t total = 0;
    list.GetFolderSize(folder.c_str(), "*.*", 1, &total);
    return total;
}

// A program folder whose data folder holds the 20 notebooks, their
// indexes and the data-version file, and a backup folder beside it.
struct Setup {
    std::string root, data, dest;

    // The order matters: the process enters the new folder first, because version.dat is written
    // by a relative path, and the data folder's name is read only after InitSettings.
    Setup()
    {
        char dir[] = "/tmp/kestrin-bench-backup-XXXXXX";
        root = mkdtemp(dir);
        if (chdir(root.c_str()) != 0) std::perror("chdir");
        pfs::writeFile("version.dat", "");
        InitSettings();
        data = GetSettingText(kSetDataFolder);
        pfs::makeDirs(data);
        pfs::writeFile(data + "/db_dtver.dat", "ZORIVID Ver 0.12");
        dest = root + "/backup";
        pfs::makeDirs(dest);

        std::istringstream lines(benchcorpus::generate(kRecords));
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) all.push_back(line);
        const size_t per = all.size() / kNotebooks;
        for (int n = 0; n < kNotebooks; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "句帳%02d", n);
            CreateNotebookFolder(n, name, CDateTime(2024, 1, 1));
            LoadNotebookList(-1, -1);
            SetSettingInt(kSetCurrentNotebook, n);
            CHaikuTable& table = *SD_honbun_table();
            table.Create();
            CHaikuRecord cursor(&table);
            for (size_t i = per * size_t(n); i < per * size_t(n + 1); ++i) {
                const std::vector<std::string> f = benchcorpus::splitTabs(all[i]);
                // The code below reads fields up to f[6], so a shorter line is passed over and its
                // notebook holds one haiku fewer.
                if (f.size() < 7) continue;
                std::string text, author, place, subject, memo;
                cp932::fromUtf8(f[0], text);
                cp932::fromUtf8(f[2], author);
                cp932::fromUtf8(f[4], place);
                cp932::fromUtf8(f[5], subject);
                cp932::fromUtf8(f[6], memo);
                const int32_t season = std::atoi(f[1].c_str());
                // Takes the date by position, as in 2024-04-01: year at 0, month at 5, day at 8.
                // The field must have at least 8 characters, because substr throws when it starts
                // past the end.
                const CDateTime date(std::atoi(f[3].substr(0, 4).c_str()), std::atoi(f[3].substr(5, 2).c_str()),
                                     std::atoi(f[3].substr(8, 2).c_str()));
                // One cursor serves every haiku of the notebook, so it is cleared before each new
                // one is filled in.
                cursor.Clear(0);
                cursor.SetField(kSetFieldText, text.c_str());
                cursor.SetField(kSetFieldSeason, &season);
                cursor.SetField(kSetFieldAuthor, author.c_str());
                cursor.SetField(kSetFieldDate, &date);
                cursor.SetField(kSetFieldPlace, place.c_str());
                cursor.SetField(kSetFieldSubject, subject.c_str());
                cursor.SetField(kSetFieldMemo, memo.c_str());
                int32_t row = -1;
                cursor.Write(kWriteAppend, &row);
            }
            ResetSearchIndex();
            ShowAllHaiku();
            if (UpdateSearchIndex() != 0) std::fprintf(stderr, "index of %d failed\n", n);
            SD_honbun_save();
            SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder));
            // The table, the edit state and the index are shared by all notebooks. They are
            // emptied for the next one only after both saves, or this notebook would be stored
            // without its haiku.
            SD_honbun_table()->Create();
            SD_honbun_clearall();
            ResetSearchIndex();
        }
    }
    // Leaves the folder before deleting it, since the current directory is root itself. The
    // backups go too, because dest lies below root. g_setup is never deleted, so main has to call
    // this.
    void RemoveFolder()
    {
        if (chdir("/") != 0) std::perror("chdir");
        CFileList list;
        list.DeleteFolderTree(root.c_str(), 1, nullptr);
    }
};

Setup* g_setup = nullptr;
testsupport::FakeProgressWindow* g_progress = nullptr;

// Builds the folder on the first call and hands out the same one afterwards. main makes that first
// call, which keeps the long build out of the benchmarks.
Setup& setup()
{
    if (!g_setup) g_setup = new Setup;
    return *g_setup;
}

// Each pass makes a new dialog and sets its destination while the clock is stopped, then times
// OnOK. All passes write to the same destination, so later ones meet the generations left by
// earlier ones.
void BM_Backup(benchmark::State& state)
{
    Setup& s = setup();
    bool dropped = true;
    for (auto _ : state) {
        state.PauseTiming();
        // DropCaches stands on the left so that it runs on every pass. With the operands swapped,
        // one failure would short-circuit all later calls. A single failure leaves the flag false.
        dropped = DropCaches() && dropped;
        CBackupDlg dlg;
        dlg.DestinationEdit()->SetWindowText(s.dest);
        state.ResumeTiming();
        if (dlg.OnOK() != 0) state.SkipWithError("backup failed");
    }
    state.counters["cache_dropped"] = dropped ? 1 : 0;
    state.counters["data_mb"] = double(FolderBytes(s.data)) / 1e6;
}
// Real time is measured because the copy runs on a worker thread, which the main thread's CPU time
// would miss.
BENCHMARK(BM_Backup)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Restore(benchmark::State& state)
{
    Setup& s = setup();
    {
        // Makes its own backup, so the restore has something to read even when a filter selects
        // this benchmark alone.
        CBackupDlg dlg;
        dlg.DestinationEdit()->SetWindowText(s.dest);
        if (dlg.OnOK() != 0) state.SkipWithError("backup failed");
    }
    bool dropped = true;
    int restarts = 0;
    // Takes the place of the program restart: it counts the call, reports 0 and starts nothing. It
    // refers to a local variable, so it must be unset before the function returns.
    SetRestartStarter([&restarts](const std::vector<std::string>&) { return ++restarts, 0; });
    for (auto _ : state) {
        state.PauseTiming();
        dropped = DropCaches() && dropped;
        CRestoreDlg dlg;
        dlg.FolderEdit()->SetWindowText(s.dest);
        state.ResumeTiming();
        if (dlg.OnOK() != 0) state.SkipWithError("restore failed");
    }
    SetRestartStarter(nullptr);
    state.counters["cache_dropped"] = dropped ? 1 : 0;
    state.counters["data_mb"] = double(FolderBytes(s.data)) / 1e6;
}
BENCHMARK(BM_Restore)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is made, so it has to be set before that.
    // A value set by the user is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Leaves before setup() has run, so a mistyped option leaves no folder behind in /tmp.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    YesSink sink;
    SetMessageSink(&sink);
    g_progress = new testsupport::FakeProgressWindow;
    uiport::ports().progress.store(g_progress);
    (void)setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup().RemoveFolder();
    return 0;
}
