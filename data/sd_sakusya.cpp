/*
 * Keeps one in-memory table of author names and two text cursors, all in a single static State
 * reached through S(). A name is copied from the table into a cursor by Get, altered there by Set
 * and stored back by Put; the public functions pick cursor 0 or 1 for these shared helpers. Row
 * numbers are the table's keys, meant to run without gaps from 0, so the cached count is also the
 * next free row and must be refreshed whenever the table's size changes. Loading fills the table
 * from the notebooks' files, while saving writes a separately gathered table and not this one.
 */
#include "data/sd_sakusya.h"

#include <cstring>
#include <string>

#include "base/core/MemPool.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "data/StoreFile.h"

namespace {

// One cursor: an owned text buffer with its capacity, the row and the
// changed flag.
class CSD_sakusyaCursor {
public:
    virtual ~CSD_sakusyaCursor() { Free(); }

    // Capacity must return to 0 together with the pointer, because Reserve relies on the two
    // agreeing.
    void Free()
    {
        MemFree(reinterpret_cast<BYTE*>(text));
        text = nullptr;
        capacity = 0;
    }
    // Room for n bytes and the NUL; false (no buffer left) without memory.
    bool Reserve(size_t n)
    {
        // A buffer that is large enough is kept, so shorter names reuse it. Otherwise the old text
        // is lost even when the new allocation fails: for n = 20 a buffer of 36 bytes is needed.
        if (text && size_t(capacity) >= n + 16) return true;
        Free();
        // Keeps n + 16 within int32_t, the type of both the allocation size and capacity.
        if (n > size_t(INT32_MAX) - 16) return false;
        text = reinterpret_cast<char*>(MemAlloc(int32_t(n + 16)));
        if (!text) return false;
        capacity = int32_t(n + 16);
        return true;
    }
    // The source must not lie in this cursor's own buffer, since Reserve may free that before the
    // copy. The n bytes need no NUL of their own; it is added here.
    bool Assign(const char* t, size_t n)
    {
        if (!Reserve(n)) return false;
        std::memcpy(text, t, n);
        text[n] = '\0';
        return true;
    }
    // Gives an empty string when there is no buffer, so callers need no null test.
    const char* Text() const { return text ? text : ""; }

    char* text = nullptr;
    int32_t capacity = 0;
    int32_t row = -1;
    int32_t changed = 0;
};

struct State {
    CZfvTable list{1000, 100000};
    // Cached number of rows; Put and SD_sakusya_del check rows against this, not against the
    // table.
    int32_t count = 0;
    int32_t modified = 0;
    int32_t sorted = 0;
    CSD_sakusyaCursor cursor[2];
};

State& S()
{
    static State s;
    return s;
}

void Recount() { S().count = S().list.GetCount(); }

// The buffer and its capacity stay, so the next name can be put in without allocating.
void ClearCursor(CSD_sakusyaCursor& c)
{
    if (c.text) c.text[0] = '\0';
    c.row = -1;
    c.changed = 0;
}

void ClearBoth()
{
    ClearCursor(S().cursor[0]);
    ClearCursor(S().cursor[1]);
}

intptr_t Info(const CSD_sakusyaCursor& c, int32_t kind)
{
    State& s = S();
    switch (kind) {
    case 0: return reinterpret_cast<intptr_t>(&s.list);
    case 2: return c.row;
    case 3: return s.modified;
    case 4: return c.changed;
    case 5: return s.count;
    default: return 0;
    }
}

int32_t Get(CSD_sakusyaCursor& c, int32_t row)
{
    // Asking again for the cursor's own row keeps an edit made by Set but not yet stored. The test
    // for row >= 0 stops -1 from matching an empty cursor.
    if (row >= 0 && row == c.row) return 0;
    State& s = S();
    int32_t found = 0;
    const char* name = row >= 0 ? s.list.Get(uint32_t(row), &found) : nullptr;
    if (!found) return 5020;
    // The stored size bounds the scan, so a value without a NUL is not read past its end.
    const size_t n = strnlen(name, size_t(s.list.GetSize(uint32_t(row))));
    if (!c.Assign(name, n)) {
        // The failed Assign has already freed the old text. Without row -1, a second request for
        // the old row would report success with no text.
        c.row = -1;
        c.changed = 0;
        return 5030;
    }
    c.row = row;
    c.changed = 0;
    return 0;
}

int32_t GetSorted(CSD_sakusyaCursor& c, int32_t position, int32_t* rowOut)
{
    uint32_t key = 0, offset = 0, size = 0;
    if (position < 0 || !S().list.GetIndex()->GetEntry(uint32_t(position), &key, &offset, &size))
        return 5020;
    // The row is reported before the read, so the caller has it even when Get then fails.
    if (rowOut) *rowOut = int32_t(key);
    return Get(c, int32_t(key));
}

int32_t Put(CSD_sakusyaCursor& c, int32_t mode, int32_t* rowOut)
{
    State& s = S();
    // A cursor row at or past count no longer names a stored row, so its text is appended instead
    // of replacing something.
    const bool append = mode == 1 || c.row < 0 || c.row >= s.count;
    // With 3 names the rows are 0 to 2, and an appended name takes row 3.
    const int32_t row = append ? s.count : c.row;
    const int32_t code = s.list.SetString(uint32_t(row), c.Text());
    // Table codes 1, 2 and 3 become 5070, 5071 and 5072, and any other failure 5073. The cursor's
    // changed flag is left standing on this path.
    if (code != 0) return code >= 1 && code <= 3 ? 5070 + code - 1 : 5073;
    if (append) {
        Recount();
        s.modified = 1;
    } else if (c.changed) {
        s.modified = 1;
    }
    c.changed = 0;
    if (rowOut) *rowOut = row;
    return 0;
}

int32_t Set(CSD_sakusyaCursor& c, int32_t part, const char* text)
{
    if (part != 0) return 5040;
    if (!text) text = "";
    // Set before the copy, so the cursor counts as changed even when memory runs out. Its row is
    // kept, which lets a later Put replace that same row.
    c.changed = 1;
    return c.Assign(text, std::strlen(text)) ? 0 : 5041;
}

}  // namespace

int32_t SD_sakusya_load()
{
    CZfvTable mergeTable(1000, 100000);
    CKeyList merge;
    merge.Attach(&mergeTable);
    const std::string fileName = GetSettingText(kSetNameAuthors);
    for (int32_t i = 0;; ++i) {
        char folder[kSettingPathBytes];
        if (!GetNotebookAttr(folder, i, kNotebookAttrFolder, sizeof folder)) break;
        CZfvTable work(1000, 100000);
        const int32_t code = work.Load((std::string(folder) + "/" + fileName).c_str());
        // A notebook without its author file, or with one that does not
        // read, adds nothing: the file only gathers the notebook's own
        // authors, rewritten from its haiku at its next save, and no other
        // notebook may stay shut because of it.
        if (code != 0) continue;
        // A notebook without haiku saves its file as an empty table, which
        // loads back as not created: it has no authors to add.
        if (!work.IsCreated()) continue;
        if (!merge.AppendValues(&work)) return 5006;
    }
    // DropAdjacentEqual compares neighbours only, so equal names must first be brought together by
    // Sort(0). Sort(1) then restores the order by notebook and row, and must come last because the
    // rows of the list are numbered in that order below.
    merge.Sort(0);
    merge.DropAdjacentEqual();
    merge.Sort(1);

    CZfvTable names(1000, 100000);
    int32_t n = 0;
    const CZfvIndex* index = mergeTable.GetIndex();
    // The created test comes first, so the index is not read for a merge table that holds nothing
    // yet.
    for (int32_t p = 0; mergeTable.IsCreated() && p < index->GetCount(); ++p) {
        const ZfvEntry* e = index->EntryAt(p);
        if (e->size < 9) continue;  // no name in a damaged entry
        const char* name = reinterpret_cast<const char*>(mergeTable.GetData() + e->offset + 8);
        // The name starts after the two 4-byte numbers, and the rest of the entry bounds it: an
        // entry of 12 bytes leaves at most 4 for the name and its NUL.
        const std::string text(name, strnlen(name, e->size - 8));
        if (names.SetString(uint32_t(n), text.c_str()) != 0) return 5006;
        // Counts stored names, not positions, so a skipped entry leaves no gap in the row numbers.
        ++n;
    }

    State& s = S();
    // The new names are complete before the global list is touched, so the earlier error returns
    // leave it alone. With no names at all the result of Copy does not matter, as the list is
    // reset next.
    if (!s.list.Copy(&names) && n > 0) return 5006;
    if (n == 0) s.list.Reset();
    for (CSD_sakusyaCursor& c : s.cursor) {
        c.row = -1;
        c.changed = 0;
    }
    s.modified = 0;
    s.sorted = 0;
    Recount();
    return 0;
}

int32_t SD_sakusya_save(int32_t number)
{
    State& s = S();
    s.modified = 0;
    s.sorted = 0;
    CZfvTable authors(10000, 200000);
    if (authors.Create(10000, 200000, 10000, 200000) != 0) return 5014;
    // Fills the table from the open notebook's haiku, so names that were only typed into the list
    // in memory do not reach the file.
    SD_honbun_authors(&authors, number);
    const std::string path =
        std::string(GetSettingText(kSetNotebookFolder)) + "/" + GetSettingText(kSetNameAuthors);
    return StoreSaveCode(SaveTableReplacing(&authors, path.c_str()));
}

intptr_t SD_sakusya_info(int32_t kind) { return Info(S().cursor[0], kind); }
intptr_t SD_sakusya_info2(int32_t kind) { return Info(S().cursor[1], kind); }

int32_t SD_sakusya_del(int32_t row)
{
    State& s = S();
    if (row < 0 || row >= s.count) return 0;
    int32_t found = 0;
    s.list.Get(uint32_t(row), &found);
    if (!found || s.list.Delete(uint32_t(row)) != 1) return 0;
    s.modified = 1;
    s.list.Compact();
    // Closes the gap left by the deletion: of rows 0 to 3, deleting row 1 turns rows 2 and 3 into
    // 1 and 2, and count becomes 3.
    s.list.Renumber();
    Recount();
    if (row == s.cursor[0].row || row == s.cursor[1].row) ClearBoth();
    return 1;
}

void SD_sakusya_clear() { ClearBoth(); }
void SD_sakusya_clear2() { ClearBoth(); }

int32_t SD_sakusya_get(int32_t row) { return Get(S().cursor[0], row); }
int32_t SD_sakusya_get2(int32_t row) { return Get(S().cursor[1], row); }
int32_t SD_sakusya_getsorted(int32_t position, int32_t* rowOut)
{
    return GetSorted(S().cursor[0], position, rowOut);
}
int32_t SD_sakusya_getsorted2(int32_t position, int32_t* rowOut)
{
    return GetSorted(S().cursor[1], position, rowOut);
}
int32_t SD_sakusya_put(int32_t mode, int32_t* rowOut) { return Put(S().cursor[0], mode, rowOut); }
int32_t SD_sakusya_put2(int32_t mode, int32_t* rowOut) { return Put(S().cursor[1], mode, rowOut); }

int32_t SD_sakusya_naiyo(char* buffer, size_t size, int32_t part)
{
    if (part != 0) return 5030;
    CopyTextCut(buffer, size, S().cursor[0].Text());
    return 0;
}
int32_t SD_sakusya_naiyo2(char* buffer, size_t size, int32_t part)
{
    if (part != 0) return 5030;
    CopyTextCut(buffer, size, S().cursor[1].Text());
    return 0;
}
int32_t SD_sakusya_naiyo(std::string& out, int32_t part)
{
    // Cleared before the part is checked, so a refused part gives an empty string. The buffer
    // versions leave the caller's buffer untouched in that case.
    out.clear();
    if (part != 0) return 5030;
    out = S().cursor[0].Text();
    return 0;
}
int32_t SD_sakusya_naiyo2(std::string& out, int32_t part)
{
    out.clear();
    if (part != 0) return 5030;
    out = S().cursor[1].Text();
    return 0;
}
int32_t SD_sakusya_set(int32_t part, const char* text) { return Set(S().cursor[0], part, text); }
int32_t SD_sakusya_set2(int32_t part, const char* text) { return Set(S().cursor[1], part, text); }

int32_t SD_sakusya_sort(int32_t descending)
{
    State& s = S();
    // One key covering bytes 0 to 255 of the value, followed by the entry with -1 that ends the
    // key list.
    const KeySpec keys[2] = {{0, 256, 1, descending ? 1 : 0}, {-1, 0, 0, 0}};
    const int32_t r = s.list.Sort(-1, keys);
    s.sorted = 1;
    return r;
}

int32_t SD_sakusya_find(const char* name, int32_t* rowOut)
{
    if (!name) return 5020;
    State& s = S();
    const size_t want = std::strlen(name);
    const CZfvIndex* index = s.list.GetIndex();
    for (int32_t p = 0; s.list.IsCreated() && p < index->GetCount(); ++p) {
        const ZfvEntry* e = index->EntryAt(p);
        const char* have = reinterpret_cast<const char*>(s.list.GetData() + e->offset);
        // Comparing lengths first keeps memcmp inside both texts and rules out prefixes: "ab" does
        // not match "abc", as 2 is not 3.
        if (strnlen(have, e->size) == want && std::memcmp(have, name, want) == 0) {
            if (rowOut) *rowOut = int32_t(e->key);
            return 0;
        }
    }
    return 5020;
}

void SD_sakusya_empty()
{
    State& s = S();
    s.list.Reset();
    // The table was reset directly, so the cached count has to be zeroed with it.
    s.count = 0;
    s.modified = 0;
    s.sorted = 0;
    ClearBoth();
}
