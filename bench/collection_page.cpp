// Drawing and printing collection pages laid out from corpus haiku (10 a
// page with their authors): a two-page spread at 1600 x 1000 with the
// renderer's fonts made already and with an empty font cache, turning a
// page in the viewer's window, and printing a 1,000-page collection to a
// PDF file.
// bench-libs: viewer
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCorpus.h"
#include "collection/PageView.h"
#include "collection/PlenarData.h"
#include "collection/PlenarPage.h"
#include "collection/PrintWaitDlg.h"
#include "dib/PrinterDevice.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "viewer/PlenarVApp.h"
#include "viewer/PlenarVDlg.h"

namespace {

// Makes the one QApplication on first use. QApplication keeps references to argc and argv, so
// these must live as long as it does and are static. The object is not deleted here, which keeps
// its destructor out of the static teardown at exit.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_collection_page";
    static char* argv[] = {name, nullptr};
    // Must come before the QApplication is constructed, since Qt picks its platform plugin then. A
    // platform already set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The saved collection that the benchmarks load. When error is not empty, pld must not be relied
// on.
struct Corpus {
    std::string folder;
    std::string pld;  // 9,999 haiku: 1,004 pages
    std::string error;
};

const Corpus& Files()
{
    // Runs once, on the first call. The collection is imported and laid out here and then saved,
    // so that the benchmarks only have to load it and none of this falls into their timed loops.
    static const Corpus c = [] {
        Corpus f;
        char name[] = "/tmp/bench_collection_page_XXXXXX";
        if (!mkdtemp(name)) {
            f.error = "no temporary folder";
            return f;
        }
        f.folder = name;
        f.pld = f.folder + "/bench.pld";
        const std::string generated = benchcorpus::generate(9999);
        if (generated.empty()) {
            f.error = "haiku-corpus failed (is mecab-ipadic installed?)";
            return f;
        }
        std::istringstream in(generated);
        std::string csv = "句集\t作者\r\n";
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> t = benchcorpus::splitTabs(line);
            std::string text, author;
            // Field 0 is the text and field 2 the author. A line with fewer than three fields, or
            // one that cannot be converted to CP932, is left out.
            if (t.size() < 3 || !cp932::fromUtf8(t[0], text) || !cp932::fromUtf8(t[2], author))
                continue;
            csv += text + "\t" + author + "\r\n";
        }
        const std::string path = f.folder + "/work.csv";
        CPlenarData data;
        data.importPos = {20, 80, 10, 110, 10};
        const int flags[3] = {1, 1, 1};
        // The steps depend on each other and stop at the first failure: write the CSV, import it,
        // save the result. The import reports success with a number above zero, Save() with zero.
        if (!pfs::writeFile(path, csv) || data.ImportTabFile(path, 10, 1, flags) <= 0 ||
            data.Save(f.pld) != 0)
            f.error = "collection not made";
        return f;
    }();
    return c;
}

// Pages 3 and 4: haiku pages.
void DrawSpread(CPlenarPage& renderer, const CPlenarData& data, QImage& image)
{
    // The painter ends with this function, so the image is free again for the next spread.
    QPainter p(&image);
    // Page 3 goes on the right and page 4 on the left, meeting in the middle of the 1600-pixel
    // image: the left page covers 93 to 800 (93 + 707) and the right one starts at 800.
    renderer.RenderPage(data.Pages(), 3, &p, QRect(800, 0, 707, 1000));
    renderer.RenderPage(data.Pages(), 4, &p, QRect(93, 0, 707, 1000));
}

void BM_DrawSpread(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    CPlenarData data;
    data.Load(Files().pld);
    CPlenarPage renderer;
    QImage image(1600, 1000, QImage::Format_RGB32);
    // An untimed first drawing makes the fonts. The loop must go on using this same renderer, or
    // it would measure the cold case below.
    DrawSpread(renderer, data, image);
    for (auto _ : state) DrawSpread(renderer, data, image);
}
BENCHMARK(BM_DrawSpread)->Unit(benchmark::kMillisecond);

void BM_DrawSpreadColdFontCache(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    CPlenarData data;
    data.Load(Files().pld);
    QImage image(1600, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        // A new renderer in each pass starts without fonts, so making them is timed along with the
        // drawing.
        CPlenarPage renderer;
        DrawSpread(renderer, data, image);
    }
}
BENCHMARK(BM_DrawSpreadColdFontCache)->Unit(benchmark::kMillisecond);

void BM_TurnPage(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    CPlenarVApp app;
    CPlenarVDlg dlg(app, Files().pld, true);
    dlg.show();
    dlg.resize(1600, 1000);
    // Handles the events queued by show() and resize() now, so that they do not land in the first
    // measured turn.
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        // Odd steps go forward and even steps back, so the window alternates between two spreads
        // and cannot reach the end of the collection however many passes are run.
        if (++step % 2)
            dlg.OnNextPage();
        else
            dlg.OnPrevPage();
        // repaint() paints before it returns, whereas update() would only queue the work. The cost
        // of drawing therefore falls within the pass that turned the page.
        dlg.RightView()->repaint();
        dlg.LeftView()->repaint();
    }
    dlg.done(0);
}
BENCHMARK(BM_TurnPage)->Unit(benchmark::kMillisecond);

// Stands in for the progress dialog and always answers 0 to the cancel check, without looking at
// any input.
class QuietProgress : public CPrintWaitDlg {
public:
    int CheckCancel() override { return 0; }
};

void BM_Print1000PagesToPdf(benchmark::State& state)
{
    App();
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    CPlenarData data;
    data.Load(Files().pld);
    CPlenarPage renderer;
    const std::string pdf = Files().folder + "/out.pdf";
    for (auto _ : state) {
        CPrinterDevice device;
        device.SelectPrinter("PDF ファイル");
        // Printer and output file are chosen before the page box is worked out, because the box is
        // measured from this device's capabilities.
        device.SetOutputFile(pdf.c_str());
        QRect box;
        PrintPageBox(MeasurePrinter(device.DeviceCaps()), {20, 20, 20, 20}, &box);
        QuietProgress progress;
        int printed = 0;
        // The range 0 to 999 covers 1,000 pages with both ends counted. The counter shows the
        // number the call reports back, not the number asked for.
        renderer.PrintPages(data, device, box, 0, 999, "bench", &progress, &printed);
        state.counters["pages"] = printed;
    }
}
// One pass is already a thousand pages, so the count is fixed at one instead of letting the
// library repeat it to fill its minimum time.
BENCHMARK(BM_Print1000PagesToPdf)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
