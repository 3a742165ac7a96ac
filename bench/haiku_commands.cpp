// bench-libs: app
//
// The main view's haiku commands on a notebook of 100,000 haiku from the
// corpus generator (tools/corpus/haiku-corpus -n 100000 --seed 1), with
// the list refreshed and repainted: a block of 1,000 rows moved to the top;
// 10,000 selected haiku deleted (restored again outside the timing); and the
// season-word dialog's search of another notebook of 100,000 haiku (its
// word index opened, the word and its reading searched, its table loaded
// and the hits turned into rows).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "base/core/FileList.h"
#include "bench/BenchNotebook.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/kigodlg.h"
#include "childdlg/msgdlg.h"
#include "data/KigoDictionary.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "platform/fs/Fs.h"
#include "platform/ui/QtUiPorts.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_folder;
// Set only while the app object in main() lives. view(), grid() and the benchmarks all go through
// it and must not be used outside that time.
CKestrinApp* g_app = nullptr;

// Notebooks 0 and 1, each of the whole corpus, indexed and saved.
bool buildNotebooks()
{
    if (MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0) != 0) return false;
    if (InitSettings() != 0) return false;
    pfs::makeDirs(GetSettingText(kSetDataFolder));
    pfs::makeDirs(g_folder + "/run");
    // Notebook 1 is made first and 0 last, so that 0 is left as the current notebook. Notebook 1
    // then serves as the other one in the season-word search.
    for (int32_t number : {1, 0}) {
        if (!CreateNotebookFolder(number, number ? "別の句帳" : "コーパスの句", CDateTime(2024, 4, 1))) return false;
        // Comes before filling and saving, because SD_honbun_save() is not told which notebook it
        // is to write.
        SetSettingInt(kSetCurrentNotebook, number);
        benchnotebook::fill(*SD_honbun_table(), 0, size_t(benchnotebook::kRecords));
        if (ResetSearchIndex() != 0 || UpdateSearchIndex() != 0) return false;
        if (SD_honbun_save() != 0 || SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder)) != 0) return false;
    }
    FlushSettings();
    // Puts the season-word dictionary from the source tree where the settings expect it. The copy
    // is the function's result, so a missing dictionary stops the run before any benchmark.
    return pfs::copyFile(std::string(KESTRIN_SOURCE_DIR) + "/resources/program/Data/季語.dat",
                         GetSettingText(kSetKigoFile));
}

class Answers : public MsgSink {
public:
    int Answer(const MsgRequest& r) override
    {
        // Questions are answered "実行(&E)"; notices are reported.
        if (r.buttons == 1) std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return 1;
    }
};

CKestrinView* view() { return g_app->MainFrame()->View(); }
CSpreadList* grid() { return view()->List()->Grid(); }

// Replaces the selection with whole rows. The last row is first + count - 1, so 50000 and 1000
// select rows 50000 to 50999; count must be at least 1.
void selectRows(int first, int count)
{
    QAbstractItemModel* m = grid()->model();
    grid()->selectionModel()->select(
        QItemSelection(m->index(first, 0), m->index(first + count - 1, grid()->GetColumnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Paints the grid at once and then runs the queued events. It is called inside the timed stretch
// so that work a command has put off is counted too.
void settle()
{
    grid()->repaint();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_MoveThousandRowsToTop(benchmark::State& state)
{
    for (auto _ : state) {
        selectRows(50000, 1000);
        // The clock starts after the selection is made, so only the command and the refresh are
        // measured.
        const auto t0 = Clock::now();
        // Moving the block to the top pushes the rows above it down by 1,000, so the next pass
        // finds other haiku at 50000 while the amount of work stays the same.
        view()->MoveSelectedRows(0);
        settle();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["rows"] = grid()->GetItemCount();
}
// The time is the one handed over by SetIterationTime(), and the number of passes is fixed at ten.
BENCHMARK(BM_MoveThousandRowsToTop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DeleteTenThousand(benchmark::State& state)
{
    for (auto _ : state) {
        selectRows(20000, 10000);
        const auto t0 = Clock::now();
        view()->OnCommand(ID_HAIKU_DELETE);
        settle();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        // Read before the haiku are restored, so it shows the rows left after the deletion.
        state.counters["rows"] = grid()->GetItemCount();
        // Brings the deleted haiku back after the clock has been read, so that each pass starts
        // from the full notebook.
        view()->OnCommand(ID_HAIKU_UNDELETE);
    }
}
BENCHMARK(BM_DeleteTenThousand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SeasonWordSearchOfAnotherNotebook(benchmark::State& state)
{
    if (ReadKigoFile(GetSettingText(kSetKigoFile)) != 1) {
        state.SkipWithError("no season-word dictionary");
        return;
    }
    // Static so that the hook below can write to it without capturing anything.
    static int found = 0;
    // The hook keeps only the number of hits, which is reported as a counter at the end.
    CKigoDlg::SetResultHook([](CHaikuTable*, const CBitSet* rows, const char*, const char*, const char*) {
        found = rows->Count();
    });
    CKigoDlg dlg(view());
    // Chooses notebook 1 by its position in the list, so that the search is not on the notebook
    // open in the main view.
    dlg.NotebookCombo()->setCurrentIndex(IndexOfNotebook(1));
    // "春" (はる): a word many haiku of the corpus hold.
    int row = -1;
    for (int r = 0; r < dlg.Grid()->GetItemCount(); ++r) {
        if (std::string(dlg.Grid()->GetCellText(1, r)) == "春") {
            row = r;
            break;
        }
    }
    // Should the word not be in the grid, its first row is selected instead; the found counter
    // then belongs to that other word.
    dlg.Grid()->SetItemState(row < 0 ? 0 : row, kSpreadSelected, kSpreadSelected);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dlg.OnFindHaiku();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["found"] = found;
    // Taken out again so that no later search calls it.
    CKigoDlg::SetResultHook(nullptr);
}
BENCHMARK(BM_SeasonWordSearchOfAnotherNotebook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/kestrin-bench-haiku-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_folder = tmpl;
    // The order counts: buildNotebooks() writes version.dat by a relative name, so the folder must
    // be the current one before it runs.
    if (chdir(g_folder.c_str()) != 0 || !buildNotebooks()) {
        std::fprintf(stderr, "the benchmark notebooks could not be built\n");
        return 1;
    }
    // Building has left the last notebook in the shared table and index. Both are emptied so that
    // the app starts from the saved files.
    SD_honbun_table()->Create();
    SD_honbun_clearall();
    ResetSearchIndex();

    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    Answers answers;
    // Set before the app starts, so that a message during InitInstance() is answered by the sink
    // and does not wait for a click.
    SetMessageSink(&answers);
    int rc = 0;
    {
        // The inner block destroys the app while the message sink is still set and its folder
        // still exists.
        CKestrinApp app(QString::fromStdString(g_folder + "/run"));
        if (!app.InitInstance()) return 1;
        g_app = &app;
        app.MainFrame()->resize(1280, 720);
        // Handling one event can queue others, so many rounds are run to let the start-up settle
        // before anything is measured.
        for (int i = 0; i < 100; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Called after the QApplication has taken its own options out of argc and argv.
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Nothing of the run is kept.
        app.MainFrame()->Saver().DisableSaving();
        app.ExitInstance();
        g_app = nullptr;
    }
    // The sink is a local object of this function, so the pointer to it is cleared before it goes.
    SetMessageSink(nullptr);
    // Leaves the folder before it is deleted. A failure shows in the exit code, but the deletion
    // is still tried.
    if (chdir("/") != 0) rc = 1;
    CFileList files;
    files.DeleteFolderTree(g_folder.c_str(), 1, nullptr);
    return rc;
}
