// The collection's long operations on a collection built from a 10,000-line
// "work.csv" (haiku from tools/corpus/haiku-corpus, 10 per page, authors,
// preface, contents and afterword): the import, a save, a load, and one undo
// snapshot of the whole collection.
// bench-libs: collection
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCorpus.h"
#include "collection/PlenarData.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

// The generator is asked for this many haiku, and Files() takes nine tenths of it as the least
// that must survive conversion.
constexpr int kHaiku = 9999;  // with the title line: 10,000 lines

// Paths of the shared input and output files. An empty error means that work.csv is in place; each
// benchmark tests it first and skips itself with that text otherwise.
struct Fixture {
    std::string folder;
    std::string csv;
    std::string pld;
    std::string error;
};

// Tells RemoveFiles() whether Files() has run at all. Asking Files() itself would generate the
// whole corpus just to delete it again, for instance when only the benchmark names are listed.
bool filesMade = false;

// Writes work.csv once from the corpus generator's output.
const Fixture& Files()
{
    // A function-local static runs the lambda on the first call only. A failure is kept as well,
    // so later benchmarks skip at once instead of trying again.
    static const Fixture fx = [] {
        filesMade = true;
        Fixture f;
        char name[] = "/tmp/bench_collection_XXXXXX";
        // mkdtemp overwrites the X characters with the name it picks, so name has to be a writable
        // array and not a pointer to a literal.
        if (!mkdtemp(name)) {
            f.error = "no temporary folder";
            return f;
        }
        f.folder = name;
        f.csv = f.folder + "/work.csv";
        f.pld = f.folder + "/bench.pld";
        const std::string generated = benchcorpus::generate(kHaiku);
        if (generated.empty()) {
            f.error = "haiku-corpus failed (is mecab-ipadic installed?)";
            return f;
        }
        std::istringstream in(generated);
        std::string csv = "句集\t作者\r\n";
        std::string l;
        int lines = 0;
        while (std::getline(in, l)) {
            // text, season, author, date, place, subject, memo
            while (!l.empty() && l.back() == '\r') l.pop_back();
            // The text ends at the first tab and the author lies between the second and the third;
            // the season between them is passed over. In "x<tab>1<tab>y<tab>z" the tabs are at 1,
            // 3 and 5, so the author is the one character from position 4.
            const size_t t1 = l.find('\t');
            const size_t t2 = l.find('\t', t1 + 1);
            const size_t t3 = l.find('\t', t2 + 1);
            if (t1 == std::string::npos || t3 == std::string::npos) continue;
            std::string text, author;
            // A haiku whose text or author has no CP932 form is dropped whole and not counted.
            if (!cp932::fromUtf8(l.substr(0, t1), text) ||
                !cp932::fromUtf8(l.substr(t2 + 1, t3 - t2 - 1), author))
                continue;
            csv += text + "\t" + author + "\r\n";
            ++lines;
        }
        // Some loss in conversion is accepted: 9999 * 9 / 10 is 8999 in integers, so 8,999 lines
        // pass and 8,998 are reported as a failed corpus.
        if (lines < kHaiku * 9 / 10) {
            f.error = "haiku-corpus failed (is mecab-ipadic installed?)";
            return f;
        }
        if (!pfs::writeFile(f.csv.c_str(), csv)) f.error = "work.csv not written";
        return f;
    }();
    return fx;
}

const int kFlags[3] = {1, 1, 1};

// Shared by all the benchmarks here, so that import, save, load and snapshot work on a collection
// made with the same settings. Files() must have succeeded before this is called.
void Build(CPlenarData& data)
{
    data.importPos = {20, 80, 10, 110, 10};
    data.ImportTabFile(Files().csv, 10, 1, kFlags);
}

void BM_ImportWorkCsv(benchmark::State& state)
{
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    int used = 0;
    for (auto _ : state) {
        // A new collection for each pass, so no import adds to an earlier one. Its construction
        // and destruction are part of the measured time.
        CPlenarData data;
        Build(data);
        used = data.PageCount();
        benchmark::DoNotOptimize(used);
    }
    state.counters["pages"] = used;
}
BENCHMARK(BM_ImportWorkCsv)->Unit(benchmark::kMillisecond);

void BM_SaveCollection(benchmark::State& state)
{
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    CPlenarData data;
    Build(data);
    for (auto _ : state) {
        if (data.Save(Files().pld) != 0) return state.SkipWithError("save failed");
    }
    // The size is read after the loop and therefore not timed; each pass wrote to the same path,
    // so this is the file of the last save.
    pfs::Stat st;
    pfs::stat(Files().pld.c_str(), st);
    state.counters["bytes"] = static_cast<double>(st.size);
}
BENCHMARK(BM_SaveCollection)->Unit(benchmark::kMillisecond);

void BM_LoadCollection(benchmark::State& state)
{
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    {
        CPlenarData data;
        Build(data);
        // The benchmark writes its own file instead of counting on BM_SaveCollection, which a
        // filter may have left out. The block ends the life of the source collection before any
        // load is timed.
        if (data.Save(Files().pld) != 0) return state.SkipWithError("save failed");
    }
    for (auto _ : state) {
        CPlenarData data;
        if (data.Load(Files().pld) != 0) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(data.PageCount());
    }
}
BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond);

void BM_UndoSnapshot(benchmark::State& state)
{
    if (!Files().error.empty()) return state.SkipWithError(Files().error.c_str());
    CPlenarData data;
    Build(data);
    // Fill the ring first, so that every measured snapshot overwrites an
    // older copy as it does during editing.
    for (int i = 0; i < CPlenarData::kRingSlots; ++i) data.TakeSnapshot();
    for (auto _ : state) data.TakeSnapshot();
    // The lambda is called on the spot, after the timed loop, and adds up the items of all pages
    // to show how much one snapshot covers.
    state.counters["items"] = [&] {
        size_t n = 0;
        for (const auto& p : data.Pages()) n += p->items.size();
        return static_cast<double>(n);
    }();
}
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMillisecond);

void RemoveFiles()
{
    if (!filesMade) return;
    const Fixture& f = Files();
    // The folder name is empty when mkdtemp failed, and then there is nothing to remove. Otherwise
    // the files go before the folder that holds them.
    if (f.folder.empty()) return;
    pfs::removeFile(f.csv.c_str());
    pfs::removeFile(f.pld.c_str());
    pfs::removeDir(f.folder.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken out the flags it knows. Anything left over ends the program here,
    // before a benchmark has made any files.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleaning up after the last benchmark is the reason for a main() of its own in place of
    // BENCHMARK_MAIN().
    RemoveFiles();
    return 0;
}
