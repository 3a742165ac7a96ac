// Imaging figures: Group 4 coding of an A4 page at 300 dpi (2480 x 3508,
// 1-bit) by our coder and by libtiff's own Group 4 coding, side by side, on
// a page of text and on a page of noise; and shrinking a 1200 x 1700 24-bit
// page to 50 %.
// bench-libs: dib
#include "dib/DibTiff.h"
#include "dib/G4Encoder.h"
#include "dib/ZoomView.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A multiple of 8: a row is exactly 310 bytes, and the row copies below rely on there being no
// partly used last byte.
constexpr int kPageW = 2480;
constexpr int kPageH = 3508;

// A 1-bit page, top row first, 0 white: lines of text at 10.5 pt, or noise.
struct Page {
    // Rows are padded to whole 32-bit words: (2480 + 31) / 32 = 78 words, or 312 bytes, two more
    // than the 310 that hold pixels.
    int stride = ((kPageW + 31) / 32) * 4;
    std::vector<uint8_t> bits;
};

// Draws the page on the first call and keeps it for the rest of the run. The call is made as an
// argument, before the timed loop starts. It needs the QGuiApplication from main for its fonts.
const Page& TextPage()
{
    static Page page = [] {
        Page p;
        QImage img(kPageW, kPageH, QImage::Format_Mono);
        // Index 0 is white and 1 is black, so the image's bits have the same meaning as those of
        // Page and can be copied unchanged.
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        img.fill(0);
        QPainter painter(&img);
        QFont font(QStringLiteral("IPAexMincho"));
        // 10.5 pt at 300 dpi is 10.5 * 300 / 72 = 43.75, rounded to 44 pixels.
        font.setPixelSize(44);
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0));
        const QString line = QStringLiteral(
            "古池や蛙飛び込む水の音 The quick brown fox jumps over the lazy dog 0123456789 "
            "閑さや岩にしみ入る蝉の声");
        // Baselines run from 300 to 3204 in steps of 66, which gives 45 lines and leaves a margin
        // at the top and bottom.
        for (int y = 300; y < kPageH - 300; y += 66)
            painter.drawText(QPoint(240, y), line);
        painter.end();
        // resize fills with zeros, so the two padding bytes of each row stay white; the copy below
        // writes only the 310 pixel bytes.
        p.bits.resize(size_t(p.stride) * kPageH);
        for (int y = 0; y < kPageH; ++y)
            std::memcpy(&p.bits[size_t(y) * p.stride], img.constScanLine(y), size_t(kPageW / 8));
        return p;
    }();
    return page;
}

// Scattered single pixels change colour far more often than text does, which is hard input for
// Group 4 coding. The fixed seed gives both coders the same page in every run.
const Page& NoisePage()
{
    static Page page = [] {
        Page p;
        p.bits.resize(size_t(p.stride) * kPageH);
        std::mt19937 rng(1);
        for (auto& b : p.bits)
            b = uint8_t(rng() & rng() & rng());  // about 1 pixel in 8 black
        return p;
    }();
    return page;
}

// Times the coding together with the building of the header, which needs the coded length and so
// comes second. The two are never joined; the file size is the sum of their lengths.
void Ours(benchmark::State& state, const Page& page)
{
    size_t bytes = 0;
    for (auto _ : state) {
        uint8_t* out = nullptr;
        int32_t len = 0;
        if (EncodeG4(page.bits.data(), kPageW, page.stride, kPageH, 1, &out, &len) != kG4Ok)
            state.SkipWithError("EncodeG4 failed");
        uint8_t header[kG4HeaderBytes];
        BuildG4TiffHeader(header, kPageW, kPageH, uint32_t(len));
        benchmark::DoNotOptimize(header);
        bytes = size_t(len) + kG4HeaderBytes;
        // The coded data belongs to the encoder and is given back on each pass, so out must not be
        // used after this.
        ReleaseG4Buffer();
    }
    state.counters["file_bytes"] = double(bytes);
}

// libtiff writing the same page as a one-strip Group 4 TIFF into memory.
struct Mem {
    // The size of data is the length of the file, and pos is where the next write goes; pos may
    // lie before the end.
    std::vector<uint8_t> data;
    uint64_t pos = 0;
};
tmsize_t MRead(thandle_t, void*, tmsize_t) { return 0; }
// Grows the buffer only when a write passes its end, and otherwise overwrites in place. With 8
// bytes held and pos at 8, writing 100 makes 108; writing 4 bytes at 4 afterwards keeps 108.
tmsize_t MWrite(thandle_t h, void* buf, tmsize_t n)
{
    Mem* m = static_cast<Mem*>(h);
    if (m->pos + uint64_t(n) > m->data.size())
        m->data.resize(size_t(m->pos + uint64_t(n)));
    std::memcpy(m->data.data() + m->pos, buf, size_t(n));
    m->pos += uint64_t(n);
    return n;
}
// Moves the position without changing the size. With 108 bytes held, SEEK_END with offset 0 gives
// 108. A write after a seek past the end leaves zeros in the gap.
toff_t MSeek(thandle_t h, toff_t off, int whence)
{
    Mem* m = static_cast<Mem*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data.size() + off;
    return m->pos;
}
// Frees nothing: the Mem belongs to the loop, which still reads its size after the file is closed.
int MClose(thandle_t) { return 0; }
toff_t MSize(thandle_t h) { return static_cast<Mem*>(h)->data.size(); }
// Returning 0 tells libtiff that the file cannot be mapped into memory.
int MMap(thandle_t, void**, toff_t*) { return 0; }
void MUnmap(thandle_t, void*, toff_t) {}

void Libtiff(benchmark::State& state, const Page& page)
{
    // libtiff takes rows without padding.
    const size_t row = kPageW / 8;
    std::vector<uint8_t> packed(row * kPageH);
    for (int y = 0; y < kPageH; ++y)
        std::memcpy(&packed[size_t(y) * row], &page.bits[size_t(y) * size_t(page.stride)], row);
    size_t bytes = 0;
    for (auto _ : state) {
        Mem m;
        // Reserves room only. The size stays 0, so file_bytes counts just what libtiff wrote.
        m.data.reserve(1 << 20);
        TIFF* t = TIFFClientOpen("bench", "w", &m, MRead, MWrite, MSeek, MClose, MSize, MMap, MUnmap);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kPageW));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kPageH));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // Here 0 is white, as in Page, so the bits need no inverting.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // One strip covers the whole page, so the single write below passes all 310 * 3508 =
        // 1,087,480 bytes as strip 0.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kPageH));
        if (TIFFWriteEncodedStrip(t, 0, packed.data(), tmsize_t(packed.size())) < 0)
            state.SkipWithError("libtiff failed");
        // Closing writes out what is still pending, such as the directory, so the size is taken
        // only afterwards.
        TIFFClose(t);
        bytes = m.data.size();
    }
    state.counters["file_bytes"] = double(bytes);
}

void BM_G4_Ours_TextPage(benchmark::State& s) { Ours(s, TextPage()); }
void BM_G4_Libtiff_TextPage(benchmark::State& s) { Libtiff(s, TextPage()); }
void BM_G4_Ours_NoisePage(benchmark::State& s) { Ours(s, NoisePage()); }
void BM_G4_Libtiff_NoisePage(benchmark::State& s) { Libtiff(s, NoisePage()); }
BENCHMARK(BM_G4_Ours_TextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_Libtiff_TextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_Ours_NoisePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4_Libtiff_NoisePage)->Unit(benchmark::kMillisecond);

// Shrinking a scanned 1200 x 1700 colour page to 50 %: the destination made
// and every row computed.
void BM_Shrink50_Rgb_1200x1700(benchmark::State& state)
{
    CDibImage src;
    if (src.Create(1200, 1700, 24, 0, nullptr) != 0) {
        state.SkipWithError("no memory");
        return;
    }
    std::mt19937 rng(3);
    // Fills every byte of the buffer, any row padding included, by counting stride times rows.
    for (int64_t i = 0; i < int64_t(src.Stride()) * 1700; ++i)
        src.GetBits()[i] = uint8_t(rng());
    CZoomResampler z;
    z.Bind(&src);
    for (auto _ : state) {
        // The scale is in thousandths: 500 turns 1200 x 1700 into 600 x 850.
        if (z.SetScale(500) != 0 || z.RenderAll() != 0)
            state.SkipWithError("resampler failed");
        benchmark::DoNotOptimize(z.Destination().GetBits());
    }
}
BENCHMARK(BM_Shrink50_Rgb_1200x1700)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt gets a command line of its own, so the benchmark options go only to the library.
    // QGuiApplication keeps referring to these variables, so they must live as long as it does.
    static int qargc = 1;
    static char arg0[] = "bench_dib";
    static char* qargv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qargc, qargv);  // fonts for the text page
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
