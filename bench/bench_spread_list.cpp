// bench-libs: base_color
// The Spread grid over a notebook of 100,000 haiku: binding and painting one
// screen, scrolling a page, sizing the columns to their content. The records
// come from the haiku corpus generator (tools/corpus/haiku-corpus -n
// 100000 --seed 1) when it can run, otherwise from a built-in generator of
// similar texts. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/color/SpreadList.h"
#include "bench/BenchCorpus.h"
#include "base/core/BitSet.h"
#include "base/core/ZfvTable.h"
#include "platform/text/Cp932.h"

namespace {

const uint32_t kRecords = uint32_t(benchcorpus::benchSize(100000));

// Fields: 0 text, 1 season code, 2 author, 3 date, 4 place, 5 subject, 6 memo.
bool loadCorpus(CZfvTable& table)
{
    std::istringstream in(benchcorpus::generate(kRecords));
    std::string line;
    // Serves as both the next key and the count of stored records, so the keys run from 0 without
    // gaps.
    uint32_t key = 0;
    CZfvTable rec;
    while (std::getline(in, line) && key < kRecords) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> fields = benchcorpus::splitTabs(line);
        // One record is reused for all lines. Without the reset, a field that is missing or fails
        // to convert would keep the text of the line before.
        rec.Reset();
        for (size_t i = 0; i < fields.size() && i < 7; ++i) {
            std::string cp;
            // A field that does not convert is left unset; its record is stored all the same, so
            // the count still comes out right.
            if (!cp932::fromUtf8(fields[i], cp)) continue;
            rec.SetString(static_cast<uint32_t>(i), cp.c_str());
        }
        table.SetTable(key++, &rec);
    }
    // A generator that failed or stopped early gives false, and the caller then replaces the whole
    // table.
    return key == kRecords;
}

// Joins five pairs of word and particle into each text. The fixed seed makes the table the same in
// every run. Field 5, the subject, is never set here.
void synthesize(CZfvTable& table)
{
    const char* words[] = {"古池", "蛙", "水の音", "柿", "鐘", "法隆寺", "閑かさ", "岩", "蝉の声",
                           "菜の花", "月", "東", "雪", "村", "子ども", "秋風", "夕暮", "桜"};
    const char* joins[] = {"や", "の", "に", "を", "かな", "けり"};
    std::mt19937 rnd(1);
    CZfvTable rec;
    for (uint32_t k = 0; k < kRecords; ++k) {
        std::string text;
        for (int i = 0; i < 5; ++i) {
            text += words[rnd() % 18];
            text += joins[rnd() % 6];
        }
        rec.Reset();
        rec.SetString(0, text.c_str());
        // Gives 0 to 4, the range for which cellText has season names.
        rec.SetString(1, std::to_string(rnd() % 5).c_str());
        rec.SetString(2, words[rnd() % 18]);
        rec.SetString(3, "2024-04-01");
        rec.SetString(4, words[rnd() % 18]);
        // The line break in the middle gives the memo column something to strip, as a memo of
        // several lines would.
        rec.SetString(6, (text + "\r\n" + text).c_str());
        table.SetTable(k, &rec);
    }
}

// Set by the first call of notebook() and reported as a counter, so that figures from the two
// kinds of data are not mixed up.
bool g_fromCorpus = false;

// Fills the table on the first call and returns the same one to every benchmark. It is never
// freed, so grids may point to it until the program ends.
CZfvTable& notebook()
{
    static CZfvTable* table = [] {
        auto* t = new CZfvTable(1000, 100000);
        g_fromCorpus = loadCorpus(*t);
        if (!g_fromCorpus) {
            // Drops the records of a corpus that came up short, so that the two sources never mix.
            t->Reset();
            synthesize(*t);
        }
        return t;
    }();
    return *table;
}

// The cell texts the owner builds, as the main list does: a row number with
// a mark, the season name and the memo on one line.
int cellText(CSpreadList* grid, int record, uint32_t code, int textOnly, int row, char* out)
{
    // Kept between calls so that a new record need not be made for each cell. The function
    // therefore must not run on two threads at once.
    static CZfvTable rec;
    if (!grid->GetTable()->GetTable(static_cast<uint32_t>(record), &rec)) return 1;
    switch (code) {
    case 0:
        // The number counts rows as shown, from 1, while the mark follows the record: records 0, 7
        // and 14 get a star. With a record set bound, the two differ.
        std::snprintf(out, kSpreadTextBytes, "%d%s", row + 1, record % 7 == 0 ? "*" : " ");
        // Colours the row only when the cell is really drawn; a call that asks for the text alone
        // must not change the grid.
        if (!textOnly && record % 7 == 0) grid->SetRowColors(row, kNoColor, 0xFFEBEB);
        break;
    case 1: {
        static const char* names[] = {"新年", "春", "夏", "秋", "冬"};
        const int s = std::atoi(rec.Get(1));
        // A code outside 0 to 4 gets the word for none, which also keeps the index within names.
        std::strcpy(out, s >= 0 && s < 5 ? names[s] : "なし");
        break;
    }
    case 6: {
        const char* memo = rec.Get(6);
        size_t n = 0;
        // Stops one byte early to leave room for the final zero. Testing single bytes is sound in
        // CP932, because no second byte of a character there has the value of CR or LF.
        for (; *memo && n < kSpreadTextBytes - 1; ++memo)
            if (*memo != '\r' && *memo != '\n') out[n++] = *memo;
        out[n] = '\0';
        break;
    }
    default: break;
    }
    return 0;
}

// The last value tells where a cell's text comes from: a plain number is a field of the record,
// and one with the callback flag is the code passed to cellText. Code 0 is thus the row number,
// although field 0 holds the haiku. The entry with a null title ends the list.
const SpreadColumnDef kColumns[] = {
    {"番号", 60, SpreadRight, kSpreadCallbackFlag | 0},
    {"俳句", 360, SpreadLeft, 0},
    {"季節", 50, SpreadLeft, kSpreadCallbackFlag | 1},
    {"作者", 180, SpreadLeft, 2},
    {"詠んだ日", 120, SpreadLeft, 3},
    {"詠んだ場所", 160, SpreadLeft, 4},
    {"句の対象", 160, SpreadLeft, 5},
    {"メモ", 360, SpreadLeft, kSpreadCallbackFlag | 6},
    {nullptr, 0, 0, 0},
};

struct Screen {
    CSpreadList grid;
    QImage image;
    // The image has the size of the grid, so a whole screen is painted. Showing the grid and
    // handling its events here gets the first layout done before any timing.
    Screen() : image(1200, 760, QImage::Format_RGB32)
    {
        grid.resize(1200, 760);
        grid.show();
        QApplication::processEvents();
    }
    // Renders the viewport directly into the image, so the painting is finished on return and does
    // not wait for a paint event.
    void paint()
    {
        QPainter p(&image);
        grid.viewport()->render(&p);
    }
};

void BM_BindAndPaintScreen(benchmark::State& state)
{
    CZfvTable& table = notebook();
    Screen s;
    for (auto _ : state) {
        s.grid.SetData(&table, kColumns, &cellText, nullptr, kSpreadExGridLines | kSpreadExInfoTip,
                       0x000000, 0xFFFFFF);
        s.paint();
    }
    state.counters["rows"] = s.grid.GetItemCount();
    state.counters["rows_on_screen"] = s.grid.GetCountPerPage();
    state.counters["corpus"] = g_fromCorpus ? 1 : 0;
}
BENCHMARK(BM_BindAndPaintScreen)->Unit(benchmark::kMillisecond);

void BM_BindRecordSetAndPaint(benchmark::State& state)
{
    CZfvTable& table = notebook();
    CBitSet every2nd(0x20000);
    // Puts the even keys in the set, so 100,000 records give 50,000 rows.
    for (int k = 0; k < int(kRecords); k += 2) every2nd.Set(k);
    Screen s;
    for (auto _ : state) {
        s.grid.SetData(&table, kColumns, &cellText, &every2nd, kSpreadExGridLines, 0x000000, 0xFFFFFF);
        s.paint();
    }
    state.counters["rows"] = s.grid.GetItemCount();
}
BENCHMARK(BM_BindRecordSetAndPaint)->Unit(benchmark::kMillisecond);

// Binds the grid once before the loop, so only the move by one page and the painting are timed.
void BM_ScrollPage(benchmark::State& state)
{
    CZfvTable& table = notebook();
    Screen s;
    s.grid.SetData(&table, kColumns, &cellText, nullptr, kSpreadExGridLines, 0x000000, 0xFFFFFF);
    s.paint();
    QScrollBar* bar = s.grid.verticalScrollBar();
    const int page = s.grid.GetCountPerPage();
    for (auto _ : state) {
        int next = bar->value() + page;
        // Starts again at the top after the last page. Otherwise the bar would stay at its maximum
        // and later passes would repaint the same rows.
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        s.paint();
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

void BM_AutoSizeColumns(benchmark::State& state)
{
    CZfvTable& table = notebook();
    Screen s;
    s.grid.SetData(&table, kColumns, &cellText, nullptr, kSpreadExGridLines, 0x000000, 0xFFFFFF);
    // Moves to the middle of the full notebook; with fewer rows the scroll bar stops at its
    // maximum.
    s.grid.verticalScrollBar()->setValue(50000);
    // Columns 0 to 7 are all eight of kColumns, including those whose text cellText builds.
    for (auto _ : state) s.grid.AutoSizeColumns(0, 7);
}
BENCHMARK(BM_AutoSizeColumns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Wrong options end the program before the notebook is built, which is the slow part of the
    // start.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    (void)notebook();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
