// bench-libs: base_core
//
// The full-text index on a notebook of 100,000 haiku from the corpus
// generator (tools/corpus/haiku-corpus -n 100000 --seed 1, run at start):
// a fresh build of the haiku texts and of the memos, the update of one
// record (one removed, one added, finished) on the loaded index, a search
// for the most frequent two-character word with its record set, and one
// for the most frequent character.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/TextIndex.h"
#include "bench/BenchCorpus.h"
#include "platform/text/Cp932.h"

namespace {

// 100,000 haiku unless KESTRIN_BENCH_SIZE says otherwise.
const int kRecords = benchcorpus::benchSize(100000);

struct Corpus {
    std::vector<std::string> texts;  // CP932
    std::vector<std::string> memos;
    std::string frequentPair;  // the most frequent two-character sequence of the texts
    std::string frequentChar;  // the most frequent character of the texts
};

int charLength(const std::string& s, size_t i) {
    const unsigned char b = s[i];
    return (b < 0x80 || (b >= 0xA0 && b <= 0xDF)) ? 1 : 2;
}

const Corpus& corpus() {
    static Corpus c = [] {
        Corpus c;
        std::istringstream lines(benchcorpus::generate(kRecords));
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> fields = benchcorpus::splitTabs(line);
            if (fields.size() < 7) continue;
            std::string text, memo;
            cp932::fromUtf8(fields[0], text);
            cp932::fromUtf8(fields[6], memo);
            c.texts.push_back(text);
            c.memos.push_back(memo);
        }
        std::map<std::string, int> pairs, chars;
        for (const auto& t : c.texts) {
            for (size_t i = 0; i < t.size();) {
                const int a = charLength(t, i);
                ++chars[t.substr(i, a)];
                if (i + a < t.size()) ++pairs[t.substr(i, a + charLength(t, i + a))];
                i += a;
            }
        }
        for (const auto* m : {&pairs, &chars}) {
            std::string best;
            int most = 0;
            for (const auto& [k, n] : *m)
                if (n > most) most = n, best = k;
            (m == &pairs ? c.frequentPair : c.frequentChar) = best;
        }
        if (c.texts.size() != kRecords) std::fprintf(stderr, "corpus: %zu records\n", c.texts.size());
        return c;
    }();
    return c;
}

void buildAll(CTextIndex& ix, const std::vector<std::string>& texts) {
    ix.BeginBuild(5000, 5000, 0, nullptr);
    for (size_t r = 0; r < texts.size(); ++r) ix.AddText(texts[r].c_str(), static_cast<int32_t>(r));
    ix.FinishBuild();
}

void BM_FreshBuild(benchmark::State& state) {
    const auto& texts = state.range(0) == 0 ? corpus().texts : corpus().memos;
    for (auto _ : state) {
        CTextIndex ix;
        buildAll(ix, texts);
        benchmark::DoNotOptimize(ix.GetAttr(1));
        state.counters["entries"] = ix.GetAttr(1);
    }
}
BENCHMARK(BM_FreshBuild)->Arg(0)->Arg(1)->ArgNames({"memo"})->Unit(benchmark::kMillisecond);

// One record removed and one added, then finished, on the built index: the
// notebook's update after one edit.
void BM_UpdateOneRecord(benchmark::State& state) {
    const auto& texts = state.range(0) == 0 ? corpus().texts : corpus().memos;
    CTextIndex ix;
    buildAll(ix, texts);
    CBitSet gone(0x20000);
    int32_t k = 0;
    for (auto _ : state) {
        gone.ClearAll();
        gone.Set(k);
        ix.BeginBuild(5000, 5000, 0, nullptr);
        ix.RemoveRecords(&gone);
        ix.AddText(texts[k % texts.size()].c_str(), kRecords + k);
        if (ix.FinishBuild() != 0) state.SkipWithError("update failed");
        ++k;
    }
    state.counters["entries"] = ix.GetAttr(1);
}
BENCHMARK(BM_UpdateOneRecord)->Arg(0)->Arg(1)->ArgNames({"memo"})->Unit(benchmark::kMillisecond);

// A word search as the notebook runs it: a fresh hit list, then the hits'
// records added to the result set.
void searchWithRecordSet(benchmark::State& state, const std::string& word) {
    CTextIndex ix;
    buildAll(ix, corpus().texts);
    CBitSet records(0x20000);
    for (auto _ : state) {
        CSortedArray hits(100);
        records.ClearAll();
        if (ix.Search(&hits, word.c_str(), 0, nullptr) != 0) state.SkipWithError("search failed");
        ix.HitsToRecords(&hits, &records, 0);
        benchmark::DoNotOptimize(records.GetBuffer());
    }
    state.counters["records"] = records.Count();
}

void BM_SearchTwoCharacters(benchmark::State& state) {
    searchWithRecordSet(state, corpus().frequentPair);
}
BENCHMARK(BM_SearchTwoCharacters)->Unit(benchmark::kMicrosecond);

void BM_SearchMostFrequentCharacter(benchmark::State& state) {
    searchWithRecordSet(state, corpus().frequentChar);
}
BENCHMARK(BM_SearchMostFrequentCharacter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
