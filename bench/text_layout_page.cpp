// Laying out and drawing a printed page of 20 haiku in vertical writing into
// a 1200-pixel page image (the preview size of an A4 page), as the print
// layout does: one layout copy per haiku column, each laid out and drawn.
// The haiku come from the benchmarks' corpus generator (BenchCorpus.h, seed
// 1), else from a fixed list.
// bench-libs: base_text
#include "BenchCorpus.h"
#include "base/core/ZfvTable.h"
#include "base/text/TextCellLayout.h"
#include "platform/text/qt/QtText.h"
#include "platform/text/qt/TextFont.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> loadHaiku(int n)
{
    std::vector<std::string> out;
    const QString tool = QString::fromStdString(benchcorpus::corpusTool());
    if (QFile::exists(tool)) {
        QProcess p;
        p.start(tool, {QStringLiteral("-n"), QString::number(n), QStringLiteral("--seed"),
                       QStringLiteral("1")});
        if (p.waitForFinished(120000)) {
            const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
            for (const QString& line : lines) {
                const QString text = line.section(u'\t', 0, 0);
                if (!text.isEmpty()) out.push_back(qToCp932(text));
            }
        }
    }
    const char16_t* fixed[] = {u"古池や蛙飛び込む水の音", u"閑さや岩にしみ入る蝉の声",
                               u"五月雨をあつめて早し最上川", u"菜の花や月は東に日は西に",
                               u"やれ打つな蝿が手をすり足をする"};
    for (size_t i = 0; out.size() < static_cast<size_t>(n); ++i)
        out.push_back(qToCp932(QString::fromUtf16(fixed[i % 5])));
    out.resize(static_cast<size_t>(n));
    return out;
}

struct Page {
    static constexpr int kWidth = 849, kHeight = 1200;  // A4 at 1200 pixels
    std::vector<std::string> haiku = loadHaiku(20);
    textqt::TextFont vertical, horizontal;
    CTextCellLayout base;
    QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    const int d = 16;  // cell side 32 pixels

    Page()
    {
        const std::string face = qToCp932(QStringLiteral(u"@ＭＳ 明朝"));
        vertical = textqt::TextFont::create(face, 2 * d, d, 2700);
        horizontal = textqt::TextFont::create(face, 2 * d, d, 0);
        base.SetProperty(kLayHorizontalFont, horizontal);
        base.SetProperty(kLayVerticalFont, vertical);
        base.SetProperty(kLayDirection, 1);
        base.SetProperty(kLayPitch, 2 * d);
        base.SetProperty(kLayHalfWidth, d);
    }

    // One page: white paper, then each haiku as a column from the right.
    void draw()
    {
        image.fill(Qt::white);
        QPainter p(&image);
        CTextCellLayout lay = base;
        lay.SetProperty(kLayDevice, &p);
        CZfvTable lines(1000, 100000);
        const int columnWidth = 2 * d + 8;
        LayoutRect box{0, 0, 2 * d, kHeight - 120};
        lay.SetProperty(kLayBox, &box);
        for (size_t i = 0; i < haiku.size(); ++i) {
            lay.Layout(&lines, haiku[i].c_str());
            const int x = kWidth - 20 - static_cast<int>(i + 1) * columnWidth;
            lay.Draw(&lines, x, 60, box, nullptr);
        }
    }
};

Page* page = nullptr;

void BM_VerticalPageOf20Haiku(benchmark::State& state)
{
    for (auto _ : state) {
        page->draw();
        benchmark::DoNotOptimize(page->image.constBits());
    }
}
BENCHMARK(BM_VerticalPageOf20Haiku)->Unit(benchmark::kMillisecond);

// Layout alone (no drawing): the arithmetic part of the page.
void BM_LayoutOnly20Haiku(benchmark::State& state)
{
    CTextCellLayout lay = page->base;
    LayoutRect box{0, 0, 32, 1080};
    lay.SetProperty(kLayBox, &box);
    CZfvTable lines(1000, 100000);
    for (auto _ : state) {
        for (const std::string& h : page->haiku) benchmark::DoNotOptimize(lay.Layout(&lines, h.c_str()));
    }
}
BENCHMARK(BM_LayoutOnly20Haiku)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Page p;
    page = &p;
    // The first page loads the faces and shapes every character.
    QElapsedTimer t;
    t.start();
    p.draw();
    std::printf("first page (cold font and shaping caches): %.2f ms\n", t.nsecsElapsed() / 1e6);
    p.image.save(QStringLiteral("bench_text_layout_page.png"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
