// The print layout: paginating 100,000 haiku (5,000 pages at 20 a page),
// drawing one A4 preview page, and a 5,000-page job to a PDF file.
// bench-libs: childdlg
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "childdlg/PrintLayout.h"
#include "dib/PrinterDevice.h"

namespace {

// QApplication refers to argc and argv for its whole life, so both are static. The object is made
// on the first call, shared by later calls and never deleted.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_print_layout";
    static char* argv[] = {name, nullptr};
    // Has to come before the constructor, which picks the platform plugin; a value already set is
    // kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const char* const kHaiku[] = {"古池や蛙飛び込む水の音", "夏草や兵どもが夢の跡",
                              "閑さや岩にしみ入る蝉の声", "五月雨をあつめて早し最上川"};

// Rows cycle through the four texts, so row 5 gives kHaiku[1]. Codes other than 0 and 3 leave the
// string as the caller passed it and still return true.
bool Texts(int row, int code, std::string* out)
{
    if (code == 0) *out = kHaiku[row % 4];
    if (code == 3) *out = "作者";
    return true;
}

// About 4.04 pixels per mm both ways (848 / 210, 1200 / 297). Margins of 81 pixels, about 20 mm,
// give the printable size: 848 - 2 * 81 = 686 and 1200 - 2 * 81 = 1038.
PageMetrics Preview()
{
    PageMetrics m;
    m.paperWidthMm = 210;
    m.paperHeightMm = 297;
    m.physicalWidth = 848;
    m.physicalHeight = 1200;
    m.printLeft = m.printTop = 81;
    m.printWidth = 686;
    m.printHeight = 1038;
    return m;
}

PrintSettings Settings()
{
    PrintSettings s;
    s.check[2] = 1;
    s.caption[0] = 0;
    s.page[1] = 99999;
    return s;
}

void BM_Paginate100k(benchmark::State& state)
{
    for (auto _ : state) {
        PrintSettings s = Settings();
        CPrintLayout lay;
        lay.Paginate(&s, Preview(), 100000, DefaultColumnOrder(), Texts, nullptr);
        benchmark::DoNotOptimize(lay.PageCount());
    }
}
BENCHMARK(BM_Paginate100k)->Unit(benchmark::kMillisecond);

void BM_PreviewPage(benchmark::State& state)
{
    App();
    PrintSettings s = Settings();
    CPrintLayout lay;
    lay.Paginate(&s, Preview(), 100000, DefaultColumnOrder(), Texts, nullptr);
    QImage page(848, 1200, QImage::Format_RGB32);
    int p = 1;
    for (auto _ : state) {
        page.fill(Qt::white);
        QPainter painter(&page);
        // Keeps the page number within 1 to PageCount(): at 5,000 pages, p = 4999 draws page 5000
        // and p = 5000 draws page 1. The first round draws page 2.
        lay.RenderPage(&painter, p++ % lay.PageCount() + 1, s, Texts, "句帳 - 今日");
    }
}
BENCHMARK(BM_PreviewPage)->Unit(benchmark::kMillisecond);

// The timing covers the whole job, with device setup and pagination. The process id in the path
// keeps runs at the same time from writing to one file.
void BM_PdfJob5000(benchmark::State& state)
{
    App();
    const std::string path = "/tmp/bench_print_layout_" + std::to_string(getpid()) + ".pdf";
    for (auto _ : state) {
        CPrinterDevice dev;
        dev.SelectPrinter("PDF ファイル");
        int paper = 2;
        int margins[4] = {20, 20, 20, 20};
        dev.SetSetting(kPrnPaper, &paper);
        dev.SetSetting(kPrnMargins, margins);
        dev.ReadDeviceSettings();
        dev.SetOutputFile(path.c_str());
        PrintSettings s = Settings();
        CPrintLayout lay;
        // Uses the device's own metrics, so it has to follow the paper and margin settings above.
        lay.Paginate(&s, dev.PrinterMetrics(), 100000, DefaultColumnOrder(), Texts, nullptr);
        QPainter* painter = nullptr;
        if (dev.BeginDocument(&painter, 0, "bench") != 0) {
            state.SkipWithError("no PDF document");
            break;
        }
        for (int p = 1; p <= lay.PageCount(); ++p) {
            lay.RenderPage(painter, p, s, Texts, "句帳 - 今日");
            dev.EndPage();
        }
        dev.EndDocument();
    }
    unlink(path.c_str());
}
BENCHMARK(BM_PdfJob5000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
