/*
 * Holds address records in memory and edits them through two independent cursors, each a copy of
 * one record. The paired public methods pass their own cursor to one shared method, so a change
 * there reaches both. An edit goes from get through set to put before the table has it, and
 * reaches the file only with save. Sorting and searching read the table, so they do not see what a
 * cursor has not yet put.
 */
#include "data/SD_AdrBook.h"

#include <cstring>

#include "data/StoreFile.h"

namespace {

constexpr KeySpec kEnd{-1, 0, 0, 0};

bool ValidPart(int32_t part) { return part == kAdrName || part == kAdrMail; }

}  // namespace

CSD_AdrBook::CSD_AdrBook() = default;
CSD_AdrBook::~CSD_AdrBook() = default;

// With the row at -1 the next get reads the newly loaded table even for the same row number,
// instead of keeping the old copy.
void CSD_AdrBook::ForgetCursorRows()
{
    cursor1_.row = -1;
    cursor2_.row = -1;
}

void CSD_AdrBook::clear() { Clear(cursor1_); }
void CSD_AdrBook::clear2() { Clear(cursor2_); }

int32_t CSD_AdrBook::get(int32_t row) { return Get(cursor1_, row); }
int32_t CSD_AdrBook::get2(int32_t row) { return Get(cursor2_, row); }

int32_t CSD_AdrBook::Put(Cursor& c, int32_t mode, int32_t* rowOut)
{
    for (uint32_t part : {uint32_t(kAdrName), uint32_t(kAdrMail)}) {
        int32_t found = 0;
        c.record.Get(part, &found);
        if (!found && c.record.SetString(part, "") != 0) return -5073;
    }
    return Write(c, mode, rowOut);
}

int32_t CSD_AdrBook::put(int32_t mode, int32_t* rowOut) { return Put(cursor1_, mode, rowOut); }
int32_t CSD_AdrBook::put2(int32_t mode, int32_t* rowOut) { return Put(cursor2_, mode, rowOut); }

int32_t CSD_AdrBook::Naiyo(const Cursor& c, char* buffer, size_t size, int32_t part) const
{
    if (!ValidPart(part)) return -5030;
    size_t length = 0;
    const char* text = RecordText(c.record, uint32_t(part), &length);
    CopyTextCutN(buffer, size, text, length);
    return 0;
}

int32_t CSD_AdrBook::Naiyo(const Cursor& c, std::string& out, int32_t part) const
{
    if (!ValidPart(part)) return -5030;
    out = RecordString(c.record, uint32_t(part));
    return 0;
}

int32_t CSD_AdrBook::naiyo(char* buffer, size_t size, int32_t part) const
{
    return Naiyo(cursor1_, buffer, size, part);
}
int32_t CSD_AdrBook::naiyo2(char* buffer, size_t size, int32_t part) const
{
    return Naiyo(cursor2_, buffer, size, part);
}
int32_t CSD_AdrBook::naiyo(std::string& out, int32_t part) const { return Naiyo(cursor1_, out, part); }
int32_t CSD_AdrBook::naiyo2(std::string& out, int32_t part) const { return Naiyo(cursor2_, out, part); }

int32_t CSD_AdrBook::Set(Cursor& c, int32_t part, const char* text)
{
    if (!ValidPart(part)) return -5040;
    if (!text) return -5043;
    const int32_t code = c.record.SetString(uint32_t(part), text);
    // Raised even when SetString failed; the two refusals above leave the flag alone.
    c.changed = 1;
    if (code == 0) return 0;
    return code == 1 ? -5041 : -5044;
}

int32_t CSD_AdrBook::set(int32_t part, const char* text) { return Set(cursor1_, part, text); }
int32_t CSD_AdrBook::set2(int32_t part, const char* text) { return Set(cursor2_, part, text); }

int32_t CSD_AdrBook::sort(int32_t part, int32_t descending)
{
    if (!ValidPart(part)) return 0;
    // The keys go over without a count, so kEnd has to close the list.
    const KeySpec keys[2] = {{0, 127, 1, descending ? 1 : 0}, kEnd};
    if (table_.Sort(part, keys) != 1) return 0;
    changed_ = 1;
    return 1;
}

int32_t CSD_AdrBook::find(int32_t part, const char* text, int32_t* rowOut) const
{
    if (!text) return -5020;
    const uint32_t field = part == kAdrName ? uint32_t(kAdrName) : uint32_t(kAdrMail);
    const size_t want = std::strlen(text);
    CZfvTable record(1000, 100000);
    for (int32_t row = 0; row < count_; ++row) {
        if (table_.GetTable(uint32_t(row), &record) == 0) continue;
        size_t length = 0;
        const char* have = RecordText(record, field, &length);
        int32_t found = 0;
        // A missing part reads as an empty text, so without this check a search for an empty text
        // would match records that lack the part.
        record.Get(field, &found);
        if (!found) continue;
        // Lengths are compared first, so ab does not match abc (2 against 3 bytes).
        if (length == want && std::memcmp(have, text, want) == 0) {
            if (rowOut) *rowOut = row;
            return 0;
        }
    }
    return -5020;
}
