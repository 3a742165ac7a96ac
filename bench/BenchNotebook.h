// The corpus of the notebook benchmarks as haiku records: the generator's
// 100,000 lines (tools/corpus/haiku-corpus -n 100000 --seed 1) in CP932,
// and a haiku table filled from them (every third haiku with two
// gathering/submission entries, half of those published, every tenth a
// derived haiku).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/DateTime.h"
#include "base/core/FileList.h"
#include "bench/BenchCorpus.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace benchnotebook {

// 100,000 unless KESTRIN_BENCH_SIZE says otherwise.
inline const int kRecords = benchcorpus::benchSize(100000);

struct Haiku {
    std::string text, author, place, subject, memo;
    int32_t season = 9;
    CDateTime date;
};

// One generator line as a haiku; false when it has too few fields.
inline bool parse(const std::string& line, Haiku& h)
{
    const std::vector<std::string> f = benchcorpus::splitTabs(line);
    if (f.size() < 7) return false;
    cp932::fromUtf8(f[0], h.text);
    cp932::fromUtf8(f[2], h.author);
    cp932::fromUtf8(f[4], h.place);
    cp932::fromUtf8(f[5], h.subject);
    cp932::fromUtf8(f[6], h.memo);
    h.season = std::atoi(f[1].c_str());
    h.date = CDateTime(std::atoi(f[3].substr(0, 4).c_str()), std::atoi(f[3].substr(5, 2).c_str()),
                       std::atoi(f[3].substr(8, 2).c_str()));
    return true;
}

inline const std::vector<Haiku>& corpus()
{
    static const std::vector<Haiku> haiku = [] {
        std::vector<Haiku> out;
        std::istringstream lines(benchcorpus::generate(kRecords));
        std::string line;
        while (std::getline(lines, line)) {
            Haiku h;
            if (parse(line, h)) out.push_back(h);
        }
        if (out.size() != size_t(kRecords)) std::fprintf(stderr, "corpus: %zu records\n", out.size());
        return out;
    }();
    return haiku;
}

// The haiku of corpus position i appended to the table as a new haiku
// through the cursor: with two gathering/submission entries when i is a
// multiple of 3 (the second published when i is even too), derived from the
// haiku before it when i % 10 == 9. False when the write failed.
inline bool append(CHaikuTable& table, CHaikuRecord& cursor, const Haiku& h, size_t i)
{
    const char* names[] = {"句会", "俳壇", "結社誌", "新聞"};
    const char* marks[] = {"特選", "入選", "佳作"};
    cursor.Clear(0);
    cursor.SetField(kSetFieldText, h.text.c_str());
    cursor.SetField(kSetFieldSeason, &h.season);
    cursor.SetField(kSetFieldAuthor, h.author.c_str());
    cursor.SetField(kSetFieldDate, &h.date);
    cursor.SetField(kSetFieldPlace, h.place.c_str());
    cursor.SetField(kSetFieldSubject, h.subject.c_str());
    cursor.SetField(kSetFieldMemo, h.memo.c_str());
    if (i % 3 == 0) {
        for (int k = 0; k < 2; ++k) {
            SubEntryInput in;
            in.submitted = CDateTime(2020, 1 + k, 1);
            if (k == 1 && i % 2 == 0) in.published = CDateTime(2020, 6, 1);
            in.name = names[(i + size_t(k)) % 4];
            in.evaluation = marks[i % 3];
            cursor.AddSubEntry(in);
        }
    }
    int32_t row = -1;
    if (cursor.Write(kWriteAppend, &row) != 0) return false;
    if (i % 10 == 9 && row > 0) {
        table.SetRowInt(row, kHaikuParentId, -1);
        table.SetRowInt(row - 1, kHaikuHasDerived, 1);
    }
    return true;
}

// Rows [from, to) of the corpus as new haiku, every tenth derived from the
// haiku before it.
inline void fill(CHaikuTable& table, size_t from, size_t to)
{
    table.Create();
    CHaikuRecord cursor(&table);
    for (size_t i = from; i < to && i < corpus().size(); ++i) append(table, cursor, corpus()[i], i);
}

// 追加's 登録 of a new haiku (the corpus's haiku k, made unique by k): the
// fields through the edit cursor, appended to the open notebook.
inline void registerOne(int32_t k)
{
    const Haiku& h = corpus()[size_t(k) % corpus().size()];
    const std::string text = h.text + std::to_string(k);
    const int32_t status = kStatusNew;
    SD_honbun_clear(1);
    SD_honbun_kosin(kSetFieldText, text.c_str());
    SD_honbun_kosin(kSetFieldAuthor, h.author.c_str());
    SD_honbun_kosin(kSetFieldSeason, &h.season);
    SD_honbun_kosin(kSetFieldDate, &h.date);
    SD_honbun_kosin(kSetFieldStatus, &status);
    int32_t row = -1;
    SD_honbun_set(kWriteAppend, &row);
}

// A program start of a benchmark ends with the main window: the input
// dialog the shipped option opens after it would wait for a hand that is
// not there.
inline void noInputDialogAtStart()
{
    OptionParams options{};
    LoadOptionParams(&options);
    options.startWindowFlag = 0;
    SaveOptionParams(&options);
}

// A program folder of its own under /tmp (name: its prefix), made current,
// with the settings as shipped and `notebooks` empty notebooks (本, then
// 先), notebook 0 current. Returns the folder.
inline std::string makeProgramFolder(const char* name, int notebooks)
{
    std::string dir = std::string("/tmp/") + name + "-XXXXXX";
    std::string root = mkdtemp(dir.data());
    if (chdir(root.c_str()) != 0) std::perror("chdir");
    InitSettings();
    pfs::makeDirs(GetSettingText(kSetDataFolder));
    const char* titles[] = {"本", "先"};
    for (int i = 0; i < notebooks && i < 2; ++i) CreateNotebookFolder(i, titles[i], CDateTime(2024, 1, 1));
    LoadNotebookList(-1, -1);
    SetSettingInt(kSetCurrentNotebook, 0);
    return root;
}

// Removes a benchmark's program folder. At the end of main: the file
// layer's text converters are gone by the time static objects are destroyed.
inline void removeFolder(const std::string& root)
{
    if (chdir("/") != 0) std::perror("chdir");
    CFileList list;
    list.DeleteFolderTree(root.c_str(), 1, nullptr);
}

}  // namespace benchnotebook
