// The collection editor on a "work.csv" of 10,000 corpus haiku: building
// the first layout and showing the first spread, the end of a drag (the
// move, its undo snapshot and the page drawn again), and an undo with the
// spread drawn again.
// bench-libs: editor
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCorpus.h"
#include "collection/PageView.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

// One QApplication for the whole run, made on first use. The argument count and array are static
// because QApplication refers to them for its whole life.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    // Qt reads this variable while the QApplication is constructed, so it has to be set first. A
    // value from outside wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Corpus {
    std::string csv;
    std::string error;
};

// The CSV is written once and its path, or the reason for failing, is kept for later calls.
// Benchmarks call this before their loops so that the corpus is not timed.
const Corpus& Files()
{
    static const Corpus c = [] {
        Corpus f;
        char name[] = "/tmp/bench_editor_XXXXXX";
        if (!mkdtemp(name)) {
            f.error = "no temporary folder";
            return f;
        }
        const std::string csv = benchcorpus::workCsv(10000, "句集");
        if (csv.empty()) {
            f.error = "haiku-corpus failed (is mecab-ipadic installed?)";
            return f;
        }
        f.csv = std::string(name) + "/work.csv";
        if (!pfs::writeFile(f.csv, csv)) f.error = "work.csv not written";
        return f;
    }();
    return c;
}

// The new-collection dialog answered with the stored options; messages dropped.
class Answers : public QtEditorPrompts {
public:
    bool NewCollection(QWidget*, ImportOptions*) override { return true; }
};
// Answers No to each message at once, since nobody is there to click a button.
class Quiet : public PlenarUi {
public:
    int Show(const std::string&, int) override { return kMbResultNo; }
};

struct Editor {
    Editor()
    {
        // The message and question handlers are set before the dialog exists, so that questions
        // asked during its start-up already reach them.
        app.SetUi(&ui);
        app.SetPrompts(&answers);
        dlg = std::make_unique<CPlenarEDlg>(app, Files().csv, true);
        dlg->resize(1600, 1000);
        dlg->show();
        QApplication::processEvents();  // the start-up
    }
    ~Editor() { dlg->done(0); }
    void Repaint()
    {
        dlg->RightView()->repaint();
        dlg->LeftView()->repaint();
    }
    // The order of these members matters. They are destroyed from last to first: the dialog goes
    // before the app it was built on, and the app before the two handlers it was given by address.
    Quiet ui;
    Answers answers;
    CPlenarEApp app;
    std::unique_ptr<CPlenarEDlg> dlg;
};

void BM_FirstLayoutAndFirstSpread(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    for (auto _ : state) {
        Editor editor;
        editor.Repaint();
        state.counters["pages"] = editor.app.Model().PageCount();
        // Closing is left out of the measurement. The timer must run again before the pass ends,
        // and the Editor's own destruction comes after that point.
        state.PauseTiming();
        editor.dlg->done(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLayoutAndFirstSpread)->Unit(benchmark::kMillisecond);

// The middle of the first haiku of the left page, on the screen.
QPoint FirstHaiku(Editor& e)
{
    // Needs a spread whose left page holds at least one item; the caller shows spread 4 first.
    const CollectionItem& item = *e.app.Model().Page(e.dlg->Spread())->items[0];
    CPlenarPageView* view = e.dlg->LeftView();
    const int w = view->width();
    // Item positions are hundredths of the page width, down as well as across, so both are scaled
    // by the view's width. With a width of 700, an item at x 20 that is 10 wide has its middle at
    // (20 + 5) * 700 / 100 = 175. The result is in screen coordinates.
    return view->mapToGlobal(QPoint(static_cast<int>((item.x + item.w / 2) * w / 100),
                                    static_cast<int>((item.y + item.h / 2) * w / 100)));
}

void BM_DragEnd(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    Editor e;
    e.dlg->ShowSpread(4);
    e.Repaint();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Looked up afresh in each pass, because the drag before it has moved the haiku.
        const QPoint from = FirstHaiku(e);
        e.dlg->OnLButtonDown(from);
        // The moves alternate between 6 pixels right and 6 left, so the haiku does not wander off
        // the page over many passes. Pressing and moving are untimed; only the release and the
        // repaint are measured.
        e.dlg->OnMouseMove(from + QPoint(++step % 2 ? 6 : -6, 0));
        state.ResumeTiming();
        e.dlg->OnLButtonUp(from);
        e.dlg->LeftView()->repaint();
    }
}
BENCHMARK(BM_DragEnd)->Unit(benchmark::kMillisecond);

void BM_Undo(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    Editor e;
    e.dlg->ShowSpread(4);
    e.Repaint();
    for (auto _ : state) {
        state.PauseTiming();
        // Each undo needs a change to take back, so one is made with the timer stopped. The page
        // is fetched again in each pass and not kept across the undo.
        CollectionPage* page = e.app.Model().Page(4);
        e.app.Model().MoveItem(page, 0, 1, 1);
        state.ResumeTiming();
        e.dlg->OnUndo();
        e.Repaint();
    }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
