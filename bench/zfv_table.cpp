// bench-libs: base_core
//
// The record table with a notebook of 100,000 haiku records from the corpus
// generator (tools/corpus/haiku-corpus -n 100000 --seed 1, run at start),
// each record a nested table of about 400 bytes:
//   Fill*      a table filled key by key outside append mode (from prepared
//              record images, and building every record as the program does)
//   Save/Load  the filled table as a "zfv2" file, beside a plain write/read
//              of the same number of bytes to the same folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/ZfvTable.h"
#include "bench/BenchCorpus.h"
#include "platform/text/Cp932.h"

namespace {

// The number of lines asked of the generator, 100,000 unless KESTRIN_BENCH_SIZE sets another size;
// corpus() compares what it parsed with this number.
const int kRecords = benchcorpus::benchSize(100000);

struct Haiku {
    std::string text, season, author, date, place, subject, memo;  // CP932
};

// Generated and converted once, on the first call. The benchmarks reach it, directly or through
// images(), before their timed loops, so the generator's run stays out of the results.
const std::vector<Haiku>& corpus()
{
    static std::vector<Haiku> all = [] {
        std::vector<Haiku> out;
        std::istringstream lines(benchcorpus::generate(kRecords));
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = benchcorpus::splitTabs(line);
            // A short line is dropped, not padded, so the corpus can hold fewer than kRecords
            // haiku. The count check below reports that on stderr and the run goes on with what
            // there is.
            if (f.size() < 7) continue;
            Haiku h;
            // The targets stand in the order of the generator's columns: f[0] goes to text, f[6]
            // to memo. Reordering this list would put texts under the wrong keys without any
            // error.
            std::string* to[] = {&h.text, &h.season, &h.author, &h.date, &h.place, &h.subject, &h.memo};
            for (int i = 0; i < 7; ++i) cp932::fromUtf8(f[size_t(i)], *to[i]);
            out.push_back(h);
        }
        if (out.size() != size_t(kRecords)) std::fprintf(stderr, "corpus: %zu records\n", out.size());
        return out;
    }();
    return all;
}

// One haiku record: its texts, dates and numbers, and two submissions as a
// nested table, as the notebook keeps them.
void buildRecord(const Haiku& h, int32_t row, CZfvTable& rec, CZfvTable& sub)
{
    // The caller passes the same two tables for record after record, so rec is reset here and sub
    // at the start of each submission.
    rec.Reset();
    const uint32_t status = 0, id = uint32_t(row);
    const BYTE when[8] = {0, 0, 0, 12, 16, 6, 0xDF, 0x07};
    rec.SetString(0, h.text.c_str());
    rec.Set(1, 4, &status);
    rec.SetString(4, h.season.c_str());
    rec.SetString(5, h.author.c_str());
    rec.Set(6, 8, when);
    rec.SetString(7, h.date.c_str());
    rec.SetString(8, h.place.c_str());
    rec.SetString(9, h.subject.c_str());
    rec.SetString(10, h.memo.c_str());
    // The submissions take keys 20 and 21, both built in the one scratch table.
    for (uint32_t k = 0; k < 2; ++k) {
        sub.Reset();
        sub.Set(0, 8, when);
        sub.Set(1, 8, when);
        sub.SetString(2, "句会");
        sub.SetString(3, "");
        rec.SetTable(20 + k, &sub);
    }
    // The id is the row number counted from 0, which is also the key the record gets in the filled
    // table.
    rec.Set(90, 4, &id);
    rec.Set(98, 4, &status);
}

// The serialized records, made once. With them ready, BM_FillFromImages times the table's own
// insertion and not the building of records.
const std::vector<std::string>& images()
{
    static std::vector<std::string> all = [] {
        std::vector<std::string> out;
        CZfvTable rec, sub;
        int32_t row = 0;
        for (const Haiku& h : corpus()) {
            buildRecord(h, row++, rec, sub);
            // The image size has to be asked after the record is complete, since it sizes the
            // buffer that Serialize fills and is passed on as that buffer's length.
            std::string img(size_t(rec.GetImageSize()), '\0');
            rec.Serialize(1, reinterpret_cast<BYTE*>(img.data()), int32_t(img.size()));
            out.push_back(img);
        }
        return out;
    }();
    return all;
}

void fillFromImages(CZfvTable& t)
{
    const auto& imgs = images();
    // Keys run upward from 0, so record i of the corpus lands under key i, the same numbering as
    // in BM_FillBuildingRecords.
    for (size_t i = 0; i < imgs.size(); ++i) t.Set(uint32_t(i), int32_t(imgs[i].size()), imgs[i].data());
}

void BM_FillFromImages(benchmark::State& state)
{
    // Fetched before the loop so that the first, expensive call is not timed; the call inside
    // fillFromImages then finds the images ready.
    const auto& imgs = images();
    size_t bytes = 0;
    for (const auto& s : imgs) bytes += s.size();
    for (auto _ : state) {
        // The table is created and destroyed inside the loop, so each iteration starts empty and
        // its time includes both.
        CZfvTable t(1000, 100000);
        fillFromImages(t);
        benchmark::DoNotOptimize(t.GetCount());
    }
    state.counters["records"] = double(imgs.size());
    state.counters["avg_record_bytes"] = double(bytes) / double(imgs.size());
}
BENCHMARK(BM_FillFromImages)->Unit(benchmark::kMillisecond);

// The counterpart of BM_FillFromImages: every record is built from its strings and put in as a
// table, so the difference between the two is mostly the cost of building.
void BM_FillBuildingRecords(benchmark::State& state)
{
    const auto& hs = corpus();
    for (auto _ : state) {
        CZfvTable t(1000, 100000), rec, sub;
        int32_t row = 0;
        for (const Haiku& h : hs) {
            buildRecord(h, row, rec, sub);
            t.SetTable(uint32_t(row++), &rec);
        }
        benchmark::DoNotOptimize(t.GetCount());
    }
}
BENCHMARK(BM_FillBuildingRecords)->Unit(benchmark::kMillisecond);

// Setting KESTRIN_BENCH_DIR moves the files to another disk. Without it the table file is
// /tmp/kestrin-bench-table.zfv.
std::string benchPath(const char* name)
{
    const char* dir = std::getenv("KESTRIN_BENCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

// One table shared by the save, load and plain benchmarks, filled on the first call. Users must
// leave its contents alone, as the plain runs take their byte count from it.
CZfvTable& filled()
{
    static CZfvTable t(1000, 100000);
    static bool done = [] {
        fillFromImages(t);
        return true;
    }();
    (void)done;
    return t;
}

void BM_Save(benchmark::State& state)
{
    CZfvTable& t = filled();
    const std::string path = benchPath("kestrin-bench-table.zfv");
    for (auto _ : state)
        if (t.Save(path.c_str(), 0) != 0) state.SkipWithError("save failed");
    // The iteration count is widened first so that the product is 64-bit: 100,000 records of about
    // 400 bytes are 40 MB a round, and 54 rounds already exceed 2^31.
    state.SetBytesProcessed(int64_t(state.iterations()) * t.GetImageSize());
    std::remove(path.c_str());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state)
{
    CZfvTable& t = filled();
    const std::string path = benchPath("kestrin-bench-table.zfv");
    // The load writes its own file, untimed, because BM_Save removes the one it made and a filter
    // may leave BM_Save out altogether.
    t.Save(path.c_str(), 0);
    for (auto _ : state) {
        CZfvTable u(1000, 100000);
        if (u.Load(path.c_str()) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(u.GetCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * t.GetImageSize());
    std::remove(path.c_str());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// The same bytes through open/write/close and open/read/close.
void BM_PlainWrite(benchmark::State& state)
{
    const std::string bytes(size_t(filled().GetImageSize()), 'x');
    const std::string path = benchPath("kestrin-bench-plain.bin");
    for (auto _ : state) {
        // O_TRUNC makes every round write the file anew from length 0. There is no fsync, so the
        // time is that of handing the bytes to the system, not of their reaching the disk.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("write");
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state)
{
    std::string bytes(size_t(filled().GetImageSize()), 'x');
    const std::string path = benchPath("kestrin-bench-plain.bin");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(fd, bytes.data(), bytes.size()) < 0) state.SkipWithError("write");
        ::close(fd);
    }
    // The file was written just before, so the reads normally come from the system's page cache.
    // The new buffer is not zero-filled, so no clearing pass is added to the time.
    for (auto _ : state) {
        // A fresh buffer each time, as a load allocates its block.
        std::unique_ptr<char[]> buffer(new char[bytes.size()]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        // A short read counts as a failure, because a round that moved fewer bytes would make the
        // reported rate too high.
        if (fd < 0 || ::read(fd, buffer.get(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("read");
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
