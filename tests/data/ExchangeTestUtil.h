// Shared pieces of the exchange tests: a program folder with its data
// folder and notebook list, notebooks written from field-by-field
// descriptions, notebooks read back into comparable values, and Python
// run as a child process (its csv module is the independent reader and
// writer of the comma-separated files).
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/core/DateTime.h"
#include "base/core/LibString.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "data/sd_to9saki.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program. RunPython passes it on so that the child gets the
// environment of the test.
extern char** environ;

namespace exchtest {

struct Sub {
    CDateTime submitted;
    CDateTime published;
    std::string name;
    std::string remark;
    std::string evaluation;
    // The kind of each date is compared separately next to ==, so two entries with the same day
    // but different kinds count as different.
    friend bool operator==(const Sub& a, const Sub& b)
    {
        return a.submitted == b.submitted && a.submitted.kind == b.submitted.kind && a.published == b.published &&
               a.published.kind == b.published.kind && a.name == b.name && a.remark == b.remark &&
               a.evaluation == b.evaluation;
    }
};

// One haiku, every field a notebook keeps. parent -2: no field 99.
struct Haiku {
    std::string text;
    int32_t season = kSeasonNone;
    std::string author;
    CDateTime date;
    std::string place;
    std::string subject;
    std::string memo;
    std::vector<Sub> entries;
    int32_t status = kStatusIndexed;
    int32_t id = -1;
    int32_t parent = -2;
    int32_t hasDerived = 0;
    // Status, id, parent and hasDerived take part too, so an expected haiku must state the ids the
    // notebook is meant to hold and not just its text.
    friend bool operator==(const Haiku& a, const Haiku& b)
    {
        return a.text == b.text && a.season == b.season && a.author == b.author && a.date == b.date &&
               a.date.kind == b.date.kind && a.place == b.place && a.subject == b.subject && a.memo == b.memo &&
               a.entries == b.entries && a.status == b.status && a.id == b.id && a.parent == b.parent &&
               a.hasDerived == b.hasDerived;
    }
};

// For messages only. Comparisons work on the CP932 bytes, so two texts that print alike after the
// lossy conversion can still be unequal.
inline std::string U(const std::string& cp) { return cp932::toUtf8Lossy(cp); }

inline std::string DateText(const CDateTime& d)
{
    // Gives for example 2024-06-09/0, with the kind after the slash so that a mismatch in kind
    // alone is visible in a failure message.
    char b[48];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d/%d", d.year, d.month, d.day, d.kind);
    return b;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Haiku;
// elsewhere a failed comparison would no longer print these fields.
inline void PrintTo(const Haiku& h, std::ostream* os)
{
    *os << "{" << U(h.text) << " s" << h.season << " a=" << U(h.author) << " d=" << DateText(h.date)
        << " p=" << U(h.place) << " o=" << U(h.subject) << " m=" << U(h.memo) << " st" << h.status << " id"
        << h.id << " par" << h.parent << " der" << h.hasDerived;
    for (const Sub& s : h.entries)
        *os << " [" << U(s.name) << " " << DateText(s.submitted) << " " << DateText(s.published) << " "
            << U(s.remark) << " " << U(s.evaluation) << "]";
    *os << "}";
}

inline CDateTime Date(int y, int m, int d, int kind = 0)
{
    CDateTime v(y, m, d);
    // The kind is stored in one byte, so values outside 0 to 255 wrap.
    v.kind = uint8_t(kind);
    return v;
}

// Appends the haiku with every field as described.
inline void AddHaiku(CHaikuTable& table, const Haiku& h)
{
    // The ASSERT macros need a function returning void and leave only this one. After a failure
    // the haiku may be incomplete while the caller goes on.
    CHaikuRecord cursor(&table);
    cursor.Clear(0);
    // Values go in by pointer, as characters for texts, int32_t for the season and CDateTime for
    // the date. Texts are passed as C strings and so end at their first null byte.
    ASSERT_EQ(cursor.SetField(kSetFieldText, h.text.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldSeason, &h.season), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldAuthor, h.author.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldDate, &h.date), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldPlace, h.place.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldSubject, h.subject.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldMemo, h.memo.c_str()), 0);
    for (const Sub& s : h.entries) {
        // The input only borrows the character pointers; they stay valid for the call because s
        // belongs to h.
        SubEntryInput in;
        in.submitted = s.submitted;
        in.published = s.published;
        in.name = s.name.c_str();
        in.remark = s.remark.c_str();
        in.evaluation = s.evaluation.c_str();
        ASSERT_EQ(cursor.AddSubEntry(in), 0);
    }
    // The remaining fields are set on the table itself and need the row number that the append
    // reports here, so they must come after Write.
    int32_t row = -1;
    ASSERT_EQ(cursor.Write(kWriteAppend, &row), 0);
    ASSERT_EQ(table.SetRowInt(row, kHaikuStatus, h.status), 0);
    ASSERT_EQ(table.SetRowInt(row, kHaikuId, h.id), 0);
    // -2 leaves the field out altogether, whereas -1 is stored like any other number. ReadHaiku
    // keeps the same distinction.
    if (h.parent != -2) {
        ASSERT_EQ(table.SetRowInt(row, kHaikuParentId, h.parent), 0);
    }
    if (h.hasDerived) {
        ASSERT_EQ(table.SetRowInt(row, kHaikuHasDerived, h.hasDerived), 0);
    }
}

// The counterpart of AddHaiku: what was described there should compare equal here. It returns a
// value, so it can only use EXPECT and reads on after a failed Move.
inline Haiku ReadHaiku(CHaikuTable& table, int32_t row)
{
    Haiku h;
    CHaikuRecord cursor(&table);
    EXPECT_EQ(cursor.Move(row), 0);
    CLibString s;
    // All texts pass through the one string s, so each is copied out, by length, before the next
    // call replaces it.
    auto text = [&](int32_t code) {
        cursor.GetColumnText(&s, code);
        return std::string(s.Text(), size_t(s.Length()));
    };
    h.text = text(kColumnText);
    h.author = text(kColumnAuthor);
    h.place = text(kColumnPlace);
    h.subject = text(kColumnSubject);
    h.memo = text(kColumnMemo);
    char raw[8] = {};
    cursor.GetColumnText(raw, sizeof raw, kColumnSeasonCode);
    // The code is taken from the first byte as a plain char. Where char is signed, a byte of 0xFF
    // gives -1.
    h.season = raw[0];
    cursor.GetColumnText(raw, sizeof raw, kColumnDateRaw);
    // The raw column is the 8 bytes of a CDateTime, copied as they are. The buffer, the copy and
    // the layout of the type have to agree on that size.
    std::memcpy(&h.date, raw, 8);
    cursor.GetColumnText(raw, sizeof raw, kColumnStatus);
    h.status = raw[0];
    // A row without an id reads as -1, the same as a stored -1.
    h.id = table.RowInt(row, kHaikuId, -1);
    // RowHas is asked first because a default alone could not tell an absent parent from a stored
    // one: absent becomes -2, stored -1 stays -1.
    h.parent = table.RowHas(row, kHaikuParentId) ? table.RowInt(row, kHaikuParentId, -1) : -2;
    h.hasDerived = table.RowInt(row, kHaikuHasDerived, 0);
    int32_t entries = 0;
    cursor.Entries()->GetCounts(nullptr, &entries);
    for (int32_t i = 0; i < entries; ++i) {
        Sub e;
        cursor.GetSubEntryText(&s, i, kEntryColumnName);
        e.name.assign(s.Text(), size_t(s.Length()));
        cursor.GetSubEntryText(&s, i, kEntryColumnRemark);
        e.remark.assign(s.Text(), size_t(s.Length()));
        cursor.GetSubEntryText(&s, i, kEntryColumnEvaluation);
        e.evaluation.assign(s.Text(), size_t(s.Length()));
        cursor.GetSubEntryText(raw, sizeof raw, i, kEntryColumnSubmittedRaw);
        std::memcpy(&e.submitted, raw, 8);
        cursor.GetSubEntryText(raw, sizeof raw, i, kEntryColumnPublishedRaw);
        std::memcpy(&e.published, raw, 8);
        h.entries.push_back(e);
    }
    return h;
}

inline std::vector<Haiku> ReadTable(CHaikuTable& table)
{
    std::vector<Haiku> out;
    for (int32_t r = 0; r < table.Count(); ++r) out.push_back(ReadHaiku(table, r));
    return out;
}

inline std::string NotebookFolder(int32_t number)
{
    // Number 7 gives the data folder followed by /00007. The folder comes from the settings, so
    // InitSettings must have run before.
    char b[kSettingPathBytes];
    std::snprintf(b, sizeof b, "%s/%05d", GetSettingText(kSetDataFolder), number);
    return b;
}

inline std::string NotebookFile(int32_t number, const char* name) { return NotebookFolder(number) + "/" + name; }

// The haiku of a notebook's "俳句.dat"; *mark tells whether it carries
// the ReindexMark.
inline std::vector<Haiku> ReadNotebook(int32_t number, bool* mark = nullptr)
{
    CHaikuTable table;
    // A failed load is reported with the notebook's number, but the function still goes on and
    // returns the rows the table has.
    EXPECT_EQ(table.Load(NotebookFile(number, "俳句.dat").c_str()), 0) << number;
    if (mark) {
        int32_t found = 0;
        table.Records()->Get(kReindexMarkKey, &found);
        *mark = found != 0;
    }
    return ReadTable(table);
}

inline std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    // The marker keeps a file that could not be read apart from an empty one, which gives an empty
    // string.
    if (!pfs::readFile(path, bytes)) return "<missing>";
    return bytes;
}

// Runs /usr/bin/python3 with the script and arguments; its standard output
// goes to *out. The exit status (-1 when it could not be run).
inline int RunPython(const std::string& scriptPath, const std::vector<std::string>& args, std::string* out)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes standard output and the read end is closed. Standard
    // error is not redirected and stays that of the test.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> argv = {"/usr/bin/python3", scriptPath};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of argv, so argv must be complete by now: a later insert
    // could move the strings. The list needs the null pointer at its end.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end before reading, or read would never report the
    // end of the data.
    close(pipeFds[1]);
    std::string text;
    char buf[4096];
    // The output is drained before waitpid. Waiting first could hang for good, since a child that
    // fills the pipe blocks until someone reads.
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(pipeFds[0]);
    // Checked only after both ends are closed, so a failed start leaks no descriptor. There is no
    // child to wait for then, and *out keeps its old content.
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    // A child ended by a signal also gives -1, though its output up to then is in *out.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool Fixed2024(SystemTimeFields& out)
{
    // Fields not named below are reset, so every call yields the same moment, 08:00 on 2024-06-09.
    out = SystemTimeFields{};
    out.year = 2024;
    out.month = 6;
    out.day = 9;
    out.hour = 8;
    return true;
}

// A program folder made the current folder, with "version.dat", the
// settings started in it, its data folder and the first notebook 00000
// ("折々の句", the open one). Today is 2024-06-09.
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buf[4096];
        // The old folder is noted before chdir, because the names used after it, such as
        // version.dat and Data, are relative to the temporary folder.
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd_ = buf;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        ASSERT_EQ(MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0), 0);
        ASSERT_EQ(InitSettings(), 0);
        ASSERT_TRUE(pfs::makeDir("Data"));
        // The clock is fixed before the notebook list is loaded, so the setup of the first
        // notebook already runs under the fixed date.
        SetLocalTimeSource(Fixed2024);
        SD_to9saki_empty();
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
        ASSERT_EQ(IndexOfNotebook(0), 0);
    }
    void TearDown() override
    {
        SD_to9saki_empty();
        SetLocalTimeSource(nullptr);
        // The current folder belongs to the whole process. It is put back here, before the member
        // dir is destroyed, so the process no longer stands in the temporary folder at that point.
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    // A new notebook holding the haiku (and its "作者.dat" when asked).
    int32_t MakeNotebook(const char* name, const std::vector<Haiku>& haiku, bool authors = true)
    {
        // The number returned here names the folder for all files below and is what the caller
        // gets back.
        const int32_t n = AddNotebook(name);
        EXPECT_GE(n, 0);
        CHaikuTable table;
        EXPECT_EQ(table.Create(), 1);
        for (const Haiku& h : haiku) AddHaiku(table, h);
        EXPECT_EQ(table.Save(NotebookFile(n, "俳句.dat").c_str()), 0);
        const std::string authorFile = NotebookFile(n, "作者.dat");
        if (authors) {
            CZfvTable list(1000, 100000);
            list.Create(100, 1000, 100, 1000);
            table.DistinctAuthors(&list, n);
            EXPECT_EQ(list.Save(authorFile.c_str(), 0), 0);
        } else {
            // Makes sure there is no author file, whether or not AddNotebook made one. The result
            // is ignored, as a file already absent is fine.
            pfs::removeFile(authorFile);
        }
        return n;
    }

    // The name and the rest of a notebook's "db_title.dat".
    static std::string Title(int32_t number) { return ReadBytes(NotebookFile(number, "db_title.dat")); }

    // The folders of the data folder, sorted.
    static std::vector<std::string> DataFolders()
    {
        std::vector<pfs::DirEntry> entries;
        // Names keep the order in which listDir gives them; there is no sorting step here, and
        // entries that are not folders are dropped.
        pfs::listDir(GetSettingText(kSetDataFolder), entries);
        std::vector<std::string> out;
        for (const pfs::DirEntry& e : entries)
            if (e.type == pfs::FileType::Dir) out.push_back(e.name);
        return out;
    }

    // The destination names of the store file, in file order.
    static std::vector<std::string> StoreNames()
    {
        CZfvTable store(1000, 100000);
        std::vector<std::string> out;
        // A store that cannot be loaded gives an empty list, the same as one without destinations.
        if (store.Load(GetSettingText(kSetDestinationFile)) != 0) return out;
        int32_t count = 0;
        store.GetCounts(nullptr, &count);
        for (int32_t p = 0; p < count; ++p) {
            CZfvTable record(16, 1024);
            // Entries are walked by position, but GetTable wants a key, so the index turns p into
            // the key first. Each entry is a table of its own with the name in field 0.
            store.GetTable(store.GetIndex()->EntryAt(p)->key, &record);
            out.push_back(record.Get(0));
        }
        return out;
    }

    testsupport::TempDir dir;

private:
    std::string oldCwd_;
};

}  // namespace exchtest
