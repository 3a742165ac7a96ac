// bench-libs: base_core data db
//
// The exchange engines on 100,000 haiku from the corpus generator
// (tools/corpus/haiku-corpus -n 100000 --seed 1, run at start): the text
// import of a 100,000-line CSV (both passes and the notebook written into
// place), in CP932 and in UTF-8 without a byte-order mark, and the CSV
// export of the 100,000-haiku notebook it made, with
// the seven haiku items and with all 57 items. The program folder is a
// temporary folder removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "base/core/FileList.h"
#include "base/core/LibString.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/SD_export.h"
#include "data/SD_import.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

// Used both for the number of haiku requested and for the check of the rows written.
const int kRecords = benchcorpus::benchSize(100000);

// Makes a CSV field by wrapping the text in quotes and doubling those inside: a"b becomes "a""b".
// Going byte by byte is sound in both encodings, as the quote's byte value cannot be part of a
// longer character in CP932 or UTF-8.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    return out + "\"";
}

// The program folder, its notebook list and the CSV of the corpus
// (heading line, then text, season, author, date, place, subject, memo),
// in CP932 and in UTF-8.
struct World {
    std::string folder;
    std::string csv;
    std::string csvUtf8;
    World()
    {
        char tmpl[] = "/tmp/kestrin-bench-exch-XXXXXX";
        folder = mkdtemp(tmpl);
        // The calls below use relative names such as "version.dat" and "Data", so the temporary
        // folder must become the current one first. Going on elsewhere would write into a foreign
        // folder, hence the abort.
        if (chdir(folder.c_str()) != 0) std::abort();
        MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0);
        InitSettings();
        pfs::makeDir("Data");
        LoadNotebookList(-1, -1);

        // The season names are held twice: the plain literals go into the CP932 file as they are,
        // the u8 ones into the UTF-8 file.
        static const char* const kSeasons[5] = {"新年", "春", "夏", "秋", "冬"};
        static const char8_t* const kSeasonsUtf8[5] = {u8"新年", u8"春", u8"夏", u8"秋", u8"冬"};
        std::istringstream lines(benchcorpus::generate(kRecords));
        std::string out = "\"俳句\",\"季節\",\"作者\",\"詠んだ日\",\"場所\",\"対象\",\"メモ\"\r\n";
        // The cast is needed because a u8 literal consists of char8_t in C++20, which std::string
        // does not accept.
        std::string utf8 = reinterpret_cast<const char*>(u8"\"俳句\",\"季節\",\"作者\",\"詠んだ日\",\"場所\",\"対象\",\"メモ\"\r\n");
        std::string line;
        int rows = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            size_t from = 0;
            // Each tab closes one field and the push after the loop adds the last, so six tabs
            // give seven fields and empty ones are kept.
            for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                f.push_back(line.substr(from, tab - from));
            f.push_back(line.substr(from));
            if (f.size() < 7) continue;
            std::string t[7];
            for (int i = 0; i < 7; ++i) cp932::fromUtf8(f[size_t(i)], t[i]);
            // The corpus gives the season as a number from 0 to 4, which picks the name: 1 becomes
            // 春. A number outside that range leaves the field empty.
            const int season = std::atoi(f[1].c_str());
            t[1] = season >= 0 && season <= 4 ? kSeasons[season] : "";
            f[1] = season >= 0 && season <= 4 ? reinterpret_cast<const char*>(kSeasonsUtf8[season]) : "";
            // Dates change from the form 2024-04-01 to 2024/04/01. The result is copied back for
            // the UTF-8 row too, as digits and slashes have the same bytes in both encodings.
            for (char& c : t[3])
                if (c == '-') c = '/';
            f[3] = t[3];
            for (int i = 0; i < 7; ++i) {
                if (i) {
                    out += ",";
                    utf8 += ",";
                }
                out += quoted(t[i]);
                utf8 += quoted(f[size_t(i)]);
            }
            out += "\r\n";
            utf8 += "\r\n";
            ++rows;
        }
        // A shortfall is only reported; the benchmarks still run, on fewer rows than their figures
        // suggest.
        if (rows != kRecords) std::fprintf(stderr, "corpus: %d records\n", rows);
        csv = folder + "/corpus.csv";
        pfs::writeFile(csv, out);
        csvUtf8 = folder + "/corpus-utf8.csv";
        pfs::writeFile(csvUtf8, utf8);
    }
    ~World()
    {
        // Steps out of the folder before deleting it. If that fails, the folder is left where it
        // is.
        if (chdir("/tmp") != 0) return;
        CFileList list;
        list.DeleteFolderTree(folder.c_str(), 1, nullptr);
    }
};

// Created by world() on first use and deleted by main(). A plain static object would be destroyed
// only during exit, after main() has returned.
World* g_world = nullptr;

World& world()
{
    if (!g_world) g_world = new World;
    return *g_world;
}

// Season and author are columns 1 and 2 of the CSV but are paired with 2 and 1; the other columns
// keep their number. Changing the column order in World means changing this table.
const std::vector<ImportPair> kPairs = {{0, 0}, {2, 1}, {1, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};

// Imports a CSV as a new notebook and hands back its number through the pointer. The default path
// is evaluated at each call, so a call without a path can be what creates the World. An error is
// printed and returned, and number is set in either case.
int32_t importCorpus(const char* name, int32_t* number, const std::string& csv = world().csv)
{
    CSD_import importer;
    CLibString errors;
    int32_t flag = 0;
    const int32_t r = importer.ImportText(csv.c_str(), name, int32_t(kPairs.size()), kPairs.data(), 1, -1,
                                          errors, &flag);
    *number = importer.NewNumber();
    if (r != 0) std::fprintf(stderr, "import: %d\n%s", r, errors.Text());
    return r;
}

void BM_ImportCsv(benchmark::State& state)
{
    // Creates the World now, so that generating the corpus and writing the CSV files stay outside
    // the timing.
    world();
    for (auto _ : state) {
        int32_t number = -1;
        benchmark::DoNotOptimize(importCorpus("取込", &number));
        state.PauseTiming();
        // Deletes the notebook just imported, untimed, so that the list does not grow from pass to
        // pass. DeleteNotebook() takes a position in the list, which is looked up from the number.
        DeleteNotebook(IndexOfNotebook(number));
        state.ResumeTiming();
    }
}
// Measured by the wall clock, so that waiting for the disk counts and not only processor time.
BENCHMARK(BM_ImportCsv)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same haiku in UTF-8: the judge reads the whole file, each line is
// converted.
void BM_ImportCsvUtf8(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        int32_t number = -1;
        // Differs from BM_ImportCsv only in the file, so the gap between the two results is the
        // cost of the other encoding.
        benchmark::DoNotOptimize(importCorpus("取込", &number, world().csvUtf8));
        state.PauseTiming();
        DeleteNotebook(IndexOfNotebook(number));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCsvUtf8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Imports the notebook to be exported on the first call and returns the same number afterwards.
// The export benchmarks share it and call this before their loops, so the import is not timed.
int32_t exportedNotebook()
{
    static const int32_t number = [] {
        int32_t n = -1;
        importCorpus("書出元", &n);
        return n;
    }();
    return number;
}

void BM_ExportCsv(benchmark::State& state)
{
    const int32_t n = exportedNotebook();
    std::vector<int32_t> ids;
    // Only the argument 7 selects a fixed list. Any other value takes the whole catalogue, so 57
    // is just a label and the real number of items follows the catalogue.
    if (state.range(0) == 7) {
        ids = {0, 1, 2, 3, 4, 5, 6};
    } else {
        const ItemCatalogRow* rows;
        int32_t count;
        GetItemCatalog(&rows, &count);
        for (int32_t i = 0; i < count; ++i) ids.push_back(rows[i].id);
    }
    const std::string out = world().folder + "/export.csv";
    for (auto _ : state) {
        CSD_export exporter;
        benchmark::DoNotOptimize(exporter.Export(n, out.c_str(), kExportText, 1, ids.data(), int32_t(ids.size())));
    }
    // Each pass writes to the same path; the size read here is that of the last export.
    pfs::Stat st;
    pfs::stat(out, st);
    state.counters["bytes"] = double(st.size);
}
BENCHMARK(BM_ExportCsv)->ArgName("items")->Arg(7)->Arg(57)->Unit(benchmark::kMillisecond);

void BM_ExportOwnFormat(benchmark::State& state)
{
    const int32_t n = exportedNotebook();
    const std::string out = world().folder + "/export.kt";
    for (auto _ : state) {
        CSD_export exporter;
        // No item list is passed for this format, unlike the text export.
        benchmark::DoNotOptimize(exporter.Export(n, out.c_str(), kExportOwnFormat, 1, nullptr, 0));
    }
}
BENCHMARK(BM_ExportOwnFormat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs the World's destructor, which removes the temporary folder. If no benchmark asked for
    // the World the pointer is null and nothing happens.
    delete g_world;
    return 0;
}
