/*
 * Keeps the destinations in one static Store: a table whose values are themselves small record
 * tables, plus two cursors that each hold a copy of one such record. Get copies a row into a
 * cursor, Set changes a part of that copy, and Put writes the whole record back, so edits stay
 * private to the cursor until Put. The public functions choose the cursor and share the same
 * helpers. The modified and sorted flags collect the reasons to write, and SD_to9saki_save does
 * nothing unless one of them is set.
 */
#include "data/sd_to9saki.h"

#include <cstring>

#include "base/core/ZfvTable.h"
#include "data/Settings.h"
#include "data/StoreFile.h"

namespace {

// One cursor: a copy of one DestinationRecord, its row and changed flag.
class CSD_to9sakiCursor {
public:
    virtual ~CSD_to9sakiCursor() = default;
    CZfvTable record{1000, 100000};
    int32_t row = -1;
    int32_t changed = 0;
};

struct Store {
    CZfvTable table{1000, 100000};
    // Cached row count. It is the bound for valid rows and the key given to the next appended
    // record, so it must follow each change in the table's size.
    int32_t count = 0;
    int32_t modified = 0;
    int32_t sorted = 0;
    CSD_to9sakiCursor cursor[2];
};

Store& S()
{
    static Store store;
    return store;
}

constexpr KeySpec kEnd{-1, 0, 0, 0};

void Recount() { S().count = S().table.GetCount(); }

void ClearCursor(CSD_to9sakiCursor& c)
{
    c.record.Reset();
    c.row = -1;
    c.changed = 0;
}

// Both cursors are emptied whatever first is; it only decides which goes first, so first must be 0
// or 1.
void ClearBoth(int first)
{
    ClearCursor(S().cursor[first]);
    ClearCursor(S().cursor[1 - first]);
}

intptr_t Info(const CSD_to9sakiCursor& c, int32_t kind)
{
    Store& s = S();
    switch (kind) {
    case 0: return reinterpret_cast<intptr_t>(&s.table);
    case 2: return c.row;
    case 3: return s.modified;
    case 4: return c.changed;
    case 5: return s.count;
    default: return 0;
    }
}

int32_t Get(CSD_to9sakiCursor& c, int32_t row)
{
    // The cursor's own row is not read again, so parts changed by Set but not yet stored survive.
    // An empty cursor with row -1 is not matched by a request for -1.
    if (row >= 0 && row == c.row) return 0;
    // The old record goes before the lookup, so a failed request leaves an empty cursor and not
    // the previous destination. The second clear below discards anything a failed GetTable put in
    // the record.
    ClearCursor(c);
    if (row < 0 || S().table.GetTable(uint32_t(row), &c.record) == 0) {
        ClearCursor(c);
        return 5020;
    }
    c.row = row;
    return 0;
}

int32_t GetSorted(CSD_to9sakiCursor& c, int32_t position, int32_t* rowOut)
{
    uint32_t key = 0, offset = 0, size = 0;
    const CZfvIndex* index = S().table.GetIndex();
    // A position out of range returns here with the cursor untouched, unlike a row that fails
    // inside Get, which empties it.
    if (position < 0 || position >= S().table.GetCount() ||
        !index->GetEntry(uint32_t(position), &key, &offset, &size))
        return 5020;
    if (rowOut) *rowOut = int32_t(key);
    return Get(c, int32_t(key));
}

int32_t Put(CSD_to9sakiCursor& c, int32_t mode, int32_t* rowOut)
{
    Store& s = S();
    // Done only for a record that has been created; an empty cursor gets its first part just
    // below.
    if (c.record.IsCreated() && c.record.Compact() != 0) return 5073;
    int32_t found = 0;
    c.record.Get(0, &found);
    // Part 0 is the name that sorting and SD_to9saki_find work on, so a record without one is
    // given an empty name before it is stored.
    if (!found && c.record.SetString(0, "") != 0) return 5073;
    const bool append = mode == 1 || c.row < 0 || c.row >= s.count;
    // Rows run from 0 to count - 1, so with 5 destinations the appended one gets row 5.
    const int32_t row = append ? s.count : c.row;
    const int32_t code = s.table.SetTable(uint32_t(row), &c.record);
    // Table codes 1 to 3 become 5070 to 5072, and the rest 5073. Returning here keeps the changed
    // flag, so the edit still counts as not stored.
    if (code != 0) return code >= 1 && code <= 3 ? 5070 + code - 1 : 5073;
    if (append) {
        Recount();
        s.modified = 1;
    } else if (c.changed) {
        // Rewriting an unchanged record does not by itself make the store due for saving.
        s.modified = 1;
    }
    c.changed = 0;
    if (rowOut) *rowOut = row;
    return 0;
}

int32_t Naiyo(const CSD_to9sakiCursor& c, std::string& out, int32_t part)
{
    // A refused part therefore leaves an empty string, while the buffer version below returns
    // without touching the buffer.
    out.clear();
    if (part < 0 || part >= kDestinationParts) return 5030;
    out = RecordString(c.record, uint32_t(part));
    return 0;
}

int32_t Naiyo(const CSD_to9sakiCursor& c, char* buffer, size_t size, int32_t part)
{
    if (part < 0 || part >= kDestinationParts) return 5030;
    size_t length = 0;
    const char* text = RecordText(c.record, uint32_t(part), &length);
    CopyTextCutN(buffer, size, text, length);
    return 0;
}

int32_t Set(CSD_to9sakiCursor& c, int32_t part, const char* text)
{
    if (part < 0 || part >= kDestinationParts) return 5040;
    // Marked before the text is looked at, so a null text or a failed store also leaves the cursor
    // changed; only a part out of range does not.
    c.changed = 1;
    if (!text) return 5043;
    const int32_t code = c.record.SetString(uint32_t(part), text);
    if (code == 0) return 0;
    return code == 1 ? 5041 : 5044;
}

const char* StorePath()
{
    // Static storage keeps the returned pointer valid after the function ends. The next call on
    // the same thread refills it, so use the path at once and do not hold on to it.
    static thread_local PathsRecord paths;
    GetPaths(&paths);
    return paths.destinations;
}

}  // namespace

int32_t SD_to9saki_load()
{
    Store& s = S();
    for (CSD_to9sakiCursor& c : s.cursor) {
        // The cursors let go of their rows even if loading fails, since those row numbers belong
        // to the former table. Their records are not emptied, so a Put straight after this would
        // append.
        c.row = -1;
        c.changed = 0;
    }
    s.modified = 0;
    s.sorted = 0;
    const int32_t code = LoadStoreTable(&s.table, StorePath());
    // After a failure the former table is still there, and so its count stays right.
    if (code == 0) Recount();
    return code;
}

int32_t SD_to9saki_save()
{
    Store& s = S();
    if (!s.modified && !s.sorted) return 0;
    const int32_t code = SaveStoreTable(&s.table, StorePath());
    // Saving compacts and renumbers the table in memory too, so the count is taken again whether
    // or not the write succeeded.
    Recount();
    // After a failure the flags stay set, so the next call tries to write again.
    if (code == 0) {
        s.modified = 0;
        s.sorted = 0;
    }
    return code;
}

intptr_t SD_to9saki_info(int32_t kind) { return Info(S().cursor[0], kind); }
intptr_t SD_to9saki_info2(int32_t kind) { return Info(S().cursor[1], kind); }

int32_t SD_to9saki_del(int32_t row)
{
    Store& s = S();
    if (row < 0 || row >= s.count) return 0;
    int32_t found = 0;
    s.table.Get(uint32_t(row), &found);
    if (!found || s.table.Delete(uint32_t(row)) != 1) return 0;
    s.modified = 1;
    s.table.Compact();
    // Moves the later rows down to fill the gap: of rows 0 to 4, deleting row 2 makes rows 3 and 4
    // into 2 and 3.
    s.table.Renumber();
    Recount();
    if (row == s.cursor[0].row) ClearBoth(0);
    else if (row == s.cursor[1].row) ClearBoth(1);
    return 1;
}

void SD_to9saki_clear() { ClearBoth(0); }
void SD_to9saki_clear2() { ClearBoth(1); }

int32_t SD_to9saki_get(int32_t row) { return Get(S().cursor[0], row); }
int32_t SD_to9saki_get2(int32_t row) { return Get(S().cursor[1], row); }
int32_t SD_to9saki_getsorted(int32_t position, int32_t* rowOut)
{
    return GetSorted(S().cursor[0], position, rowOut);
}
int32_t SD_to9saki_getsorted2(int32_t position, int32_t* rowOut)
{
    return GetSorted(S().cursor[1], position, rowOut);
}
int32_t SD_to9saki_put(int32_t mode, int32_t* rowOut) { return Put(S().cursor[0], mode, rowOut); }
int32_t SD_to9saki_put2(int32_t mode, int32_t* rowOut) { return Put(S().cursor[1], mode, rowOut); }

int32_t SD_to9saki_naiyo(char* buffer, size_t size, int32_t part)
{
    return Naiyo(S().cursor[0], buffer, size, part);
}
int32_t SD_to9saki_naiyo2(char* buffer, size_t size, int32_t part)
{
    return Naiyo(S().cursor[1], buffer, size, part);
}
int32_t SD_to9saki_naiyo(std::string& out, int32_t part) { return Naiyo(S().cursor[0], out, part); }
int32_t SD_to9saki_naiyo2(std::string& out, int32_t part) { return Naiyo(S().cursor[1], out, part); }
int32_t SD_to9saki_set(int32_t part, const char* text) { return Set(S().cursor[0], part, text); }
int32_t SD_to9saki_set2(int32_t part, const char* text) { return Set(S().cursor[1], part, text); }

int32_t SD_to9saki_sort(int32_t descending)
{
    Store& s = S();
    const KeySpec keys[2] = {{0, 256, 1, descending ? 1 : 0}, kEnd};
    // The 0 selects part 0 of each nested record as the sort key, where the author list, whose
    // values are plain names, passes -1.
    const int32_t r = s.table.Sort(0, keys);
    if (r == 1) s.sorted = 1;
    return r;
}

int32_t SD_to9saki_find(const char* name, int32_t* rowOut)
{
    if (!name) return 5020;
    Store& s = S();
    const size_t want = std::strlen(name);
    // One record table is reused for all rows, each GetTable call loading the next destination
    // into it.
    CZfvTable record(1000, 100000);
    const CZfvIndex* index = s.table.GetIndex();
    const int32_t n = s.table.GetCount();
    for (int32_t pos = 0; pos < n; ++pos) {
        uint32_t key = 0, offset = 0, size = 0;
        if (!index->GetEntry(uint32_t(pos), &key, &offset, &size)) continue;
        if (s.table.GetTable(key, &record) == 0) continue;
        int32_t found = 0;
        record.Get(0, &found);
        // A record with no part 0 would otherwise read as an empty text and match a search for the
        // empty name.
        if (!found) continue;
        size_t length = 0;
        const char* have = RecordText(record, 0, &length);
        // The length test comes first, so memcmp stays inside both texts and a name that merely
        // begins with the wanted one is not taken.
        if (length == want && std::memcmp(have, name, want) == 0) {
            if (rowOut) *rowOut = int32_t(key);
            return 0;
        }
    }
    return 5020;
}

void SD_to9saki_empty()
{
    Store& s = S();
    s.table.Reset();
    s.count = 0;
    s.modified = 0;
    s.sorted = 0;
    ClearBoth(0);
}
