// Helpers of the search-index, search, copy and conversion tests: haiku
// with every indexed field, a program folder with notebooks, text
// conversion through iconv (independent of platform/text), the haiku
// fixture of generated Japanese haiku, and a word index built afresh for
// comparing files.
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StoreTestUtil.h"
#include "base/core/DateTime.h"
#include "base/core/FileList.h"
#include "base/core/LibString.h"
#include "base/core/TextIndex.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/RecordImage.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace notebooktest {

// Builds haiku tables, notebook folders and reference word indexes for tests, and reads the
// results back in forms that compare easily. Haiku written by hand or loaded by FixtureHaiku go
// through Fill and Store into a table, and Column and FreshWordIndex then read that table row by
// row. The conversion helpers turn UTF-8 fixture text into the CP932 bytes that the records hold.
// NotebookFolder needs a notebook to be made before its paths are asked for, because those are
// looked up in the loaded list.
struct Entry {
    std::string name;
    std::string evaluation;
    bool published = false;
};

// A default haiku is new and has no id. A test that wants it in FreshWordIndex must set
// kStatusIndexed, and an id to find it under.
struct Haiku {
    std::string text;
    int32_t status = kStatusNew;
    int32_t id = -1;
    int32_t parent = -2;  // -2: not derived; else field 99
    bool hasDerived = false;
    int32_t season = kSeasonNone;
    std::string author;
    CDateTime date;
    std::string place;
    std::string subject;
    std::string memo;
    std::vector<Entry> entries;
};

// Appends the haiku to the table with every field, status and link given.
inline void Store(CHaikuTable& table, const Haiku& h)
{
    CHaikuRecord cursor(&table);
    cursor.Clear(0);
    ASSERT_EQ(cursor.SetField(kSetFieldText, h.text.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldSeason, &h.season), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldAuthor, h.author.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldDate, &h.date), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldPlace, h.place.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldSubject, h.subject.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldMemo, h.memo.c_str()), 0);
    // Gives the entries successive submission days, so they stay distinguishable: the third one is
    // dated 3 January 2020. The publication date is the same for all published entries and stays
    // unset for the others.
    int day = 1;
    for (const Entry& e : h.entries) {
        SubEntryInput in;
        in.submitted = CDateTime(2020, 1, day++);
        if (e.published) in.published = CDateTime(2021, 2, 3);
        in.name = e.name.c_str();
        in.evaluation = e.evaluation.c_str();
        ASSERT_EQ(cursor.AddSubEntry(in), 0);
    }
    // Write reports the appended row here, and the direct field writes below need it.
    int32_t row = -1;
    ASSERT_EQ(cursor.Write(kWriteAppend, &row), 0);
    ASSERT_EQ(table.SetRowInt(row, kHaikuStatus, h.status), 0);
    ASSERT_EQ(table.SetRowInt(row, kHaikuId, h.id), 0);
    // Only -2 leaves the parent field unwritten; -1 is stored like any other value.
    if (h.parent != -2) {
        ASSERT_EQ(table.SetRowInt(row, kHaikuParentId, h.parent), 0);
    }
    if (h.hasDerived) {
        ASSERT_EQ(table.SetRowInt(row, kHaikuHasDerived, 1), 0);
    }
}

// A failed assertion inside Store leaves only Store, so the remaining haiku are still added. The
// changed mark is cleared last, so that filling the table does not count as a change made by the
// test.
inline void Fill(CHaikuTable& table, const std::vector<Haiku>& haiku)
{
    ASSERT_EQ(table.Create(), 1);
    for (const Haiku& h : haiku) Store(table, h);
    table.SetChanged(0);
}

// The default differs from -1 and -2, which the haiku fields use themselves, so an absent field is
// not mistaken for one of them.
inline int32_t RowInt(const CHaikuTable& table, int32_t row, uint32_t field, int32_t missing = -99)
{
    return table.RowInt(row, field, missing);
}

inline bool RowHas(const CHaikuTable& table, int32_t row, uint32_t field) { return table.RowHas(row, field); }

// ---- text through iconv -----------------------------------------------------

inline std::string Convert(const std::string& in, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    // Four bytes per input byte covers the widest case, single-byte text becoming UTF-32. Three
    // ASCII letters need 12 bytes and get 28.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out.data();
    size_t room = out.size();
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    EXPECT_NE(rc, size_t(-1)) << "iconv " << from << " -> " << to;
    // iconv lowers room by what it writes: 28 bytes with 16 left over gives a result of 12.
    out.resize(out.size() - room);
    return out;
}
inline std::string ToCp932(const std::string& utf8) { return Convert(utf8, "CP932", "UTF-8"); }
inline std::string ToUtf8(const std::string& cp932) { return Convert(cp932, "UTF-8", "CP932"); }
inline std::u32string ToUtf32(const std::string& cp932)
{
    // Naming the byte order keeps a byte order mark out of the output. The copy below then relies
    // on a little-endian host.
    const std::string bytes = Convert(cp932, "UTF-32LE", "CP932");
    std::u32string out(bytes.size() / 4, U'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// ---- the fixture of generated haiku -----------------------------------------

// The generator's records (text, season, author, date, place, subject,
// memo), as CP932 haiku of status 2. Every third haiku gets entries.
inline std::vector<Haiku> FixtureHaiku()
{
    std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/tests/data/fixtures/haiku-300.tsv", std::ios::binary);
    std::vector<Haiku> out;
    std::string line;
    const char* places[] = {"句会", "俳壇", "結社誌", "新聞"};
    const char* marks[] = {"特選", "入選", "佳作"};
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t from = 0;
        // Empty fields are kept, so columns do not shift. The text after the last tab is added
        // after the loop.
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            f.push_back(line.substr(from, tab - from));
        f.push_back(line.substr(from));
        // A blank line yields one empty field and is dropped here.
        if (f.size() < 7) continue;
        Haiku h;
        h.text = ToCp932(f[0]);
        h.season = std::atoi(f[1].c_str());
        h.author = ToCp932(f[2]);
        int y = 0, m = 0, d = 0;
        if (std::sscanf(f[3].c_str(), "%d-%d-%d", &y, &m, &d) == 3) h.date = CDateTime(y, m, d);
        h.place = ToCp932(f[4]);
        h.subject = ToCp932(f[5]);
        h.memo = ToCp932(f[6]);
        // Counts the haiku kept so far, not the lines read, so skipped lines do not disturb the
        // pattern. Number 15 gets an unpublished entry at places[3] and, being divisible by 5, a
        // second at places[0].
        const size_t n = out.size();
        if (n % 3 == 0) {
            h.entries.push_back({places[n % 4], marks[n % 3], n % 2 == 0});
            if (n % 5 == 0) h.entries.push_back({places[(n + 1) % 4], "", false});
        }
        out.push_back(h);
    }
    // A fixture that cannot be opened gives no lines and fails here, instead of letting tests pass
    // on an empty set.
    EXPECT_GE(out.size(), 300u);
    return out;
}

// ---- a program folder with notebooks -----------------------------------------

class NotebookFolder : public storetest::ProgramFolder {
public:
    // Makes notebook `number` (named "帳<number>") and lists it.
    void Make(int32_t number)
    {
        ASSERT_EQ(CreateNotebookFolder(number, ("帳" + std::to_string(number)).c_str(), CDateTime(2024, 1, 2)), 1);
        // Reloads the list so that IndexOfNotebook can find the new notebook.
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    }
    static std::string Attr(int32_t number, int32_t kind)
    {
        // Zeroed, so the result is an empty string if nothing is written to it.
        char buf[kSettingPathBytes] = {};
        GetNotebookAttr(buf, IndexOfNotebook(number), kind, sizeof buf);
        return buf;
    }
    static std::string Body(int32_t number) { return Attr(number, kNotebookAttrHaikuFile); }
    static std::string IndexFolder(int32_t number) { return Attr(number, kNotebookAttrIndexFolder); }
    static void Open(int32_t number) { SetSettingInt(kSetCurrentNotebook, number); }
};

// Copies the files (not the folders) of one folder into another.
inline void CopyFolderFiles(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(pfs::makeDirs(to));
    std::vector<pfs::DirEntry> entries;
    ASSERT_TRUE(pfs::listDir(from, entries));
    for (const pfs::DirEntry& e : entries) {
        if (e.type == pfs::FileType::File) {
            ASSERT_TRUE(pfs::copyFile(from + "/" + e.name, to + "/" + e.name));
        }
    }
}

inline void RemoveTree(const std::string& folder)
{
    // The result is not checked, so a failed removal does not fail the test by itself.
    CFileList list;
    list.DeleteFolderTree(folder.c_str(), 1, nullptr);
}

inline std::string ReadAll(const std::string& path)
{
    std::string bytes;
    // The marker keeps a missing file from comparing equal to an empty one.
    if (!pfs::readFile(path, bytes)) return "<missing>";
    return bytes;
}

// The column text of a stored row (HaikuColumnCode).
inline std::string Column(CHaikuTable& table, int32_t row, int32_t code)
{
    CHaikuRecord cursor(&table);
    if (cursor.Move(row) != 0) return "<none>";
    CLibString s;
    cursor.GetColumnText(&s, code);
    return std::string(s.Text(), size_t(s.Length()));
}

// Word index `index` of the table's status-0 records built afresh (their
// column texts under their ids) and saved into folder as "00<index>".
inline void FreshWordIndex(CHaikuTable& table, int32_t index, const std::string& folder)
{
    // The position is the word index number, which must be 0 to 5: index 3 takes place and subject
    // together.
    static const int32_t columns[6] = {kColumnText, kColumnEvaluations, kColumnAuthor,
                                       kColumnPlaceSubject, kColumnMemo, kColumnEntryNames};
    CTextIndex fresh;
    ASSERT_EQ(fresh.BeginBuild(5000, 5000, 0, nullptr), 0);
    for (int32_t r = 0; r < table.Count(); ++r) {
        // A row without a status field reads as 0 here.
        if (table.RowInt(r, kHaikuStatus, 0) != kStatusIndexed) continue;
        const std::string text = Column(table, r, columns[index]);
        ASSERT_EQ(fresh.AddText(text.c_str(), table.RowInt(r, kHaikuId, -1)), 0);
    }
    ASSERT_EQ(fresh.FinishBuild(), 0);
    pfs::makeDirs(folder);
    char name[8];
    // Pads to three digits, so index 2 is saved as "002".
    std::snprintf(name, sizeof name, "%03d", index);
    const int32_t rc = fresh.Save(folder.c_str(), name);
    // These two nonzero results are accepted as well as 0; any other is printed with the failure.
    ASSERT_TRUE(rc == 0 || rc == 1120 || rc == 1121) << rc;
}

}  // namespace notebooktest
