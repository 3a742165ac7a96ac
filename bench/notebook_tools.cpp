// bench-libs: childdlg data db base_core Qt6::Widgets
//
// The notebook tools' dialogs on large inputs, offscreen: the text-import
// preview of a 100,000-line CSV from the corpus generator (read once, the
// first line and a sample per column kept) with the field-assignment
// dialog's initial update, and the notebook manager opening on 200
// notebooks (the list rebuilt from the title files and bound to the grid).
// The program folder is a temporary folder removed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "base/core/FileList.h"
#include "childdlg/ImportCsvDlg.h"
#include "childdlg/dbcontdlg.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

const int kLines = benchcorpus::benchSize(100000);
constexpr int kNotebooks = 200;

struct World {
    std::string folder;
    std::string csv;
    World()
    {
        char tmpl[] = "/tmp/kestrin-bench-tools-XXXXXX";
        folder = mkdtemp(tmpl);
        if (chdir(folder.c_str()) != 0) std::abort();
        MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0);
        InitSettings();
        pfs::makeDir("Data");
        LoadNotebookList(-1, -1);
        for (int i = 1; i < kNotebooks; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "句帳%03d", i);
            AddNotebook(name);
        }
        // The corpus as a spreadsheet writes it: a title line, then
        // text, season, author, date, place, subject, memo.
        std::istringstream lines(benchcorpus::generate(kLines));
        std::string out = "俳句,季節,作者,詠んだ日,場所,対象,メモ\r\n";
        std::string line;
        while (std::getline(lines, line)) {
            std::string cp;
            cp932::fromUtf8(line, cp);
            std::string row = "\"";
            for (char c : cp) {
                if (c == '\t') {
                    row += "\",\"";
                } else {
                    if (c == '"') row.push_back('"');
                    row.push_back(c);
                }
            }
            out += row + "\"\r\n";
        }
        csv = folder + "/corpus.csv";
        pfs::writeFile(csv.c_str(), out);
    }
    ~World()
    {
        if (chdir("/") != 0) return;
        CFileList files;
        files.DeleteFolderTree(folder.c_str(), 1, {});
    }
};

World& world()
{
    static World w;
    return w;
}

void BM_ImportCsvPreview(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        CImportCsvDlg dlg;
        if (dlg.LoadCsv(w.csv) != 0) state.SkipWithError("preview failed");
        dlg.OnInitDialog();
        benchmark::DoNotOptimize(dlg.Preview().Columns());
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_ImportCsvPreview)->Unit(benchmark::kMillisecond);

void BM_NotebookManagerOpen(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        CDbcontDlg dlg;
        dlg.OnInitDialog();
        benchmark::DoNotOptimize(dlg.SelectedIndex());
    }
    state.counters["notebooks"] = kNotebooks;
}
BENCHMARK(BM_NotebookManagerOpen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
