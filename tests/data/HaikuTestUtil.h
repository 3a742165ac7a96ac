// Small builders for haiku tables in tests: records described by a line of
// fields, written through a cursor the way the input dialog writes them, and
// readers that turn a table back into comparable values.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/core/MemPool.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"

namespace haikutest {

struct Spec {
    std::string text;
    int32_t status = kStatusIndexed;
    int32_t id = -1;        // -1: no id
    int32_t parent = -2;    // -2: not derived; else the value of field 99
    bool hasDerived = false;
    int32_t season = kSeasonNone;
    std::string author;
    CDateTime date;
};

// Stores the described haiku as a new record at the end of the table (every field of
// a written record, links and status as given).
inline void AddRecord(CHaikuTable& table, const Spec& s)
{
    CHaikuRecord cursor(&table);
    cursor.Clear(0);
    ASSERT_EQ(cursor.SetField(kSetFieldText, s.text.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldSeason, &s.season), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldAuthor, s.author.c_str()), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldDate, &s.date), 0);
    int32_t row = -1;
    ASSERT_EQ(cursor.Write(kWriteAppend, &row), 0);
    ASSERT_EQ(table.SetRowInt(row, kHaikuStatus, s.status), 0);
    ASSERT_EQ(table.SetRowInt(row, kHaikuId, s.id), 0);
    if (s.parent != -2) {
        ASSERT_EQ(table.SetRowInt(row, kHaikuParentId, s.parent), 0);
    }
    if (s.hasDerived) {
        ASSERT_EQ(table.SetRowInt(row, kHaikuHasDerived, 1), 0);
    }
}

inline void Fill(CHaikuTable& table, const std::vector<Spec>& specs)
{
    ASSERT_EQ(table.Create(), 1);
    for (const Spec& s : specs) AddRecord(table, s);
    table.SetChanged(0);
}

inline std::string RowText(const CHaikuTable& table, int32_t row)
{
    const BYTE* image;
    uint32_t size;
    if (!table.RowImage(row, &image, &size)) return "<none>";
    uint32_t len;
    const char* t = RecordImageText(image, size, kHaikuText, &len);
    return std::string(t, len);
}

inline std::vector<std::string> Texts(const CHaikuTable& table)
{
    std::vector<std::string> out;
    for (int32_t r = 0; r < table.Count(); ++r) out.push_back(RowText(table, r));
    return out;
}

// Keys of the table in index order must be 0..count-1 (and the mark last).
inline void ExpectRowsContiguous(const CHaikuTable& table)
{
    const CZfvIndex* index = table.Records()->GetIndex();
    for (int32_t p = 0; p < table.Count(); ++p) EXPECT_EQ(index->EntryAt(p)->key, uint32_t(p)) << p;
    EXPECT_EQ(table.Records()->CheckLayout(false), 0);
}

// A bit set of 0x20000 bytes with the given bits.
inline void SetBits(CBitSet& set, std::initializer_list<int32_t> bits)
{
    if (!set.GetBuffer()) set.Create(0x20000);
    set.ClearAll();
    for (int32_t b : bits) set.Set(b);
}

inline std::vector<int32_t> Bits(const CBitSet& set, int32_t limit = 0x20000 * 8)
{
    std::vector<int32_t> out;
    for (int32_t b = set.NextSet(0); b >= 0 && b < limit; b = set.NextSet(b + 1)) out.push_back(b);
    return out;
}

// Makes every heap request from the n-th on fail (n < 1: none) while alive.
class HeapFailure {
public:
    explicit HeapFailure(int n)
    {
        countdown() = n;
        fired() = false;
        MemSetFailHook(n >= 1 ? &Hook : nullptr);
    }
    ~HeapFailure() { MemSetFailHook(nullptr); }
    HeapFailure(const HeapFailure&) = delete;
    HeapFailure& operator=(const HeapFailure&) = delete;
    // Whether a request was refused.
    static bool Fired() { return fired(); }

private:
    static int& countdown()
    {
        static int n = 0;
        return n;
    }
    static bool& fired()
    {
        static bool f = false;
        return f;
    }
    static bool Hook(size_t, bool)
    {
        if (--countdown() > 0) return false;
        fired() = true;
        return true;
    }
};

}  // namespace haikutest
