// Printing figures: one A4 page of haiku rendered in preview mode and shown
// in the picture frame (fit to a 600 x 800 view, margin lines replayed,
// painted), and a job of 100 pages of haiku text written to a PDF file,
// from BeginDocument to the file closed. The haiku come from the corpus
// generator (haiku-corpus -n 2000 --seed 1).
// bench-libs: dib
#include "BenchCorpus.h"
#include "dib/PrinterDevice.h"
#include "dib/cpicframe.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The list is built once, on the first call, from the first tab-separated field of each corpus
// line; lines where that field is empty are dropped.
const std::vector<QString>& Haiku()
{
    static std::vector<QString> lines = [] {
        std::vector<QString> out;
        std::string text = benchcorpus::generate(2000);
        size_t from = 0;
        // Each round takes the text up to the next newline and goes on after it: in "a\tb\nc\n"
        // the first newline is at 3, so the next line starts at 4. Text after the last newline is
        // not read.
        for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
            const auto f = benchcorpus::splitTabs(text.substr(from, nl - from));
            if (!f.empty() && !f[0].empty())
                out.push_back(QString::fromStdString(f[0]));
        }
        // The list must not be empty, because DrawHaikuPage takes an index modulo its size.
        if (out.empty())
            out.push_back(QStringLiteral("古池や蛙飛びこむ水の音"));
        return out;
    }();
    return lines;
}

// One page of 20 haiku in two columns inside the printable area.
void DrawHaikuPage(QPainter* p, const PrinterRect& a, int page)
{
    QFont f(QStringLiteral("IPAexMincho"));
    f.setPointSize(11);
    p->setFont(f);
    const auto& h = Haiku();
    const int rowH = a[3] / 10;
    for (int i = 0; i < 20; ++i) {
        // i / 10 is the column and i % 10 the row: i = 13 lands in the right half, three rows
        // down.
        const QRect cell(a[0] + (i / 10) * a[2] / 2, a[1] + (i % 10) * rowH, a[2] / 2, rowH);
        // The modulo lets the page number grow without limit, as it does in the preview benchmark.
        p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, h[size_t(page * 20 + i) % h.size()]);
    }
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, so 1 is taken off to keep it inside the area.
    p->drawRect(QRect(a[0], a[1], a[2] - 1, a[3] - 1));
}

// The device, frame and pixmap are set up once, untimed; each round then draws a new page and
// paints it through the frame.
void BM_PreviewPageShown(benchmark::State& state)
{
    CPrinterDevice dev;
    dev.SelectPrinter("PDF ファイル");
    int mode = 1;
    dev.SetSetting(kPrnMode, &mode);
    dev.ReadDeviceSettings();
    CPictureFrame frame;
    frame.InitWindow();
    frame.resize(600, 800);
    frame.SetAttribute(kPfBackground, 0x808080);
    dev.SetPreviewTarget(&frame);
    QPixmap screen(600, 800);
    int page = 0;
    for (auto _ : state) {
        QPainter* p = nullptr;
        if (dev.BeginDocument(&p, 1, "") != 0) {
            state.SkipWithError("BeginDocument failed");
            break;
        }
        const PrinterRect a = dev.GetRect(kPrnPrintableRect);
        const PrinterSize size = dev.GetSize(kPrnPhysicalPx);
        DrawHaikuPage(p, a, page++);
        dev.EndPage();
        frame.RefreshImage();
        // The overlay is filled anew each round from the rectangle just read. Its four lines lie
        // on the edges of the printable area but run across the full page.
        frame.ClearOverlay(0x010101);
        frame.AddOverlayDash("1100");
        frame.AddOverlayLine(a[0], 0, a[0], size[1], 0xA0A0A0);
        frame.AddOverlayLine(a[0] + a[2], 0, a[0] + a[2], size[1], 0xA0A0A0);
        frame.AddOverlayLine(0, a[1], size[0], a[1], 0xA0A0A0);
        frame.AddOverlayLine(0, a[1] + a[3], size[0], a[1] + a[3], 0xA0A0A0);
        frame.SetZoom(0);
        frame.ReplayOverlay();
        // Painting into a pixmap makes the frame draw without being shown on a screen.
        frame.render(&screen);
        dev.EndDocument();
    }
}
BENCHMARK(BM_PreviewPageShown)->Unit(benchmark::kMillisecond);

// Device setup is untimed here, and each round writes the same path again. With 20 haiku a page,
// the 100 pages ask for indexes 0 to 1999.
void BM_PdfJob100Pages(benchmark::State& state)
{
    const std::string path = "/tmp/kestrin-bench-print.pdf";
    CPrinterDevice dev;
    dev.SelectPrinter("PDF ファイル");
    dev.SetOutputFile(path.c_str());
    dev.ReadDeviceSettings();
    const PrinterRect a = dev.GetRect(kPrnPrintableRect);
    for (auto _ : state) {
        QPainter* p = nullptr;
        if (dev.BeginDocument(&p, 0, "bench") != 0) {
            state.SkipWithError("BeginDocument failed");
            break;
        }
        for (int i = 0; i < 100; ++i) {
            DrawHaikuPage(p, a, i);
            dev.EndPage();
        }
        // Ending the document is part of the timed job, so the figure includes finishing the file.
        if (dev.EndDocument() != 0) {
            state.SkipWithError("EndDocument failed");
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_PdfJob100Pages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // QApplication gets its own static arguments, apart from argc and argv, which
    // benchmark::Initialize edits as it takes out its flags.
    static int qargc = 1;
    static char arg0[] = "bench_print_pages";
    static char* qargv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the benchmarks create fonts, pixmaps and widgets, and it outlives them
    // all as a local of main.
    QApplication app(qargc, qargv);
    Haiku();  // the corpus is made before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
