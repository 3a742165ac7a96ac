/*
 * Runs searches against the open notebook's index and gathers the matching record ids in a
 * caller's bit set. Word queries first collect hits in a temporary list, then turn them into ids.
 * The date, flag and season queries read the index's own lists and overwrite the set. CIndexFile
 * follows the same two steps on an index it opens itself, so its Open has to come before its
 * searches.
 */
#include "data/NotebookSearch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/NotebookList.h"
#include "data/SearchIndex.h"

namespace {

constexpr int32_t kHitGrowth = 100;

}  // namespace

int32_t SearchWord(CBitSet* result, const char* pattern, int32_t index, int32_t whole)
{
    if (index < 0 || index >= kWordIndexCount) return 0;
    CTextIndex& word = OpenNotebookIndex()->Word(index);
    CSortedArray hits(kHitGrowth);
    const int32_t rc = word.Search(&hits, pattern, 0, nullptr);
    // These codes end as 0 with result unchanged, so ids from earlier searches stay in it; other
    // codes go back to the caller.
    if (rc == 1400 || rc == 1401 || rc == 1402) return 0;
    if (rc != 0) return rc;
    return whole == 1 ? word.WholeTextHitsToRecords(&hits, result, 0) : word.HitsToRecords(&hits, result, 0);
}

int32_t SearchWordPart(CBitSet* result, const char* pattern, int32_t index)
{
    return SearchWord(result, pattern, index, 0);
}

int32_t SearchWordWhole(CBitSet* result, const char* pattern, int32_t index)
{
    return SearchWord(result, pattern, index, 1);
}

void SearchDateRange(CBitSet* result, CDateTime from, CDateTime to)
{
    if (!result) return;
    result->ClearAll();
    const CSortedArray& dates = OpenNotebookIndex()->Dates();
    if (!dates.GetBuffer() || dates.GetCount() == 0) return;
    // Clearing the flag leaves a usable position even when no entry has exactly this key.
    const int32_t start = dates.FindInt(DateListKey(from), 0) & ~kNotFoundFlag;
    // The end is exclusive: for a range up to 5 March it is the position of 6 March, so entries of
    // the 5th are still inside. If from is later than to, start is not below end and the loop does
    // not run.
    to.NextDay();
    const int32_t end = dates.FindInt(DateListKey(to), 0) & ~kNotFoundFlag;
    const BYTE* data = dates.GetBuffer();
    for (int32_t i = start; i < end; ++i) {
        DateListEntry e;
        std::memcpy(&e, data + int64_t(i) * sizeof e, sizeof e);
        result->Set(e.id);
    }
}

int32_t SearchFlagSet(CBitSet* result, int32_t kind)
{
    if (!result) return 0;
    if (kind == 0) return result->CopyFrom(&OpenNotebookIndex()->EntryFlags());
    if (kind == 1) return result->CopyFrom(&OpenNotebookIndex()->PublishedFlags());
    return 0;
}

void SearchSeason(CBitSet* result, int32_t season)
{
    if (!result) return;
    result->ClearAll();
    // Only the low byte counts: 0x103 searches for code 3.
    const uint8_t code = uint8_t(season & 0xFF);
    const uint8_t* seasons = OpenNotebookIndex()->Seasons();
    BYTE* bits = result->GetBuffer();
    if (!bits) return;
    // The smaller of the two sizes keeps the loop inside both the season table and the set.
    const int32_t limit = std::min<int32_t>(kSeasonByteCount, result->GetBytes() * 8);
    // Eight season bytes make one byte of the set.
    for (int32_t i = 0; i < limit; i += 8) {
        // Matches at ids 8 and 10 set bits 0 and 2, so b = 0x05 goes into byte 1.
        BYTE b = 0;
        for (int32_t k = 0; k < 8 && i + k < limit; ++k)
            if (seasons[i + k] == code) b |= BYTE(1u << k);
        bits[i / 8] = b;
    }
}

int32_t GetIndexedRecords(CBitSet* result)
{
    if (!result) return 0;
    result->ClearAll();
    CBitSet listed;
    const int32_t rc = OpenNotebookIndex()->Word(kWordHaiku).ListRecords(&listed);
    result->CopyFrom(&listed);
    return rc;
}

// ---- CIndexFile ---------------------------------------------------------------------

CIndexFile::~CIndexFile() = default;

int32_t CIndexFile::Open(int32_t notebook, int32_t index)
{
    if (index < 0 || index >= kWordIndexCount) return 2;
    const int32_t at = IndexOfNotebook(notebook);
    if (at < 0) return 1;
    char folder[kSettingPathBytes];
    // A notebook that is listed but whose index folder cannot be read also gives 1.
    if (!GetNotebookAttr(folder, at, kNotebookAttrIndexFolder, sizeof folder)) return 1;
    char name[8];
    // Index 3 gives "003"; the range check above keeps the name at three digits.
    std::snprintf(name, sizeof name, "%03d", index);
    return CTextIndex::Open(folder, name);
}

int32_t CIndexFile::FindRows(CSortedArray* hits, const char* pattern)
{
    return CTextIndex::Search(hits, pattern, 0, nullptr);
}

// The set is cleared before the search, so after a failed search it does not show the previous
// hits.
int32_t CIndexFile::Search(int32_t whole, const char* pattern)
{
    if (!result_.GetBuffer() && !result_.Create(kIdSetBytes)) return 1403;
    result_.ClearAll();
    CSortedArray hits(kHitGrowth);
    const int32_t rc = FindRows(&hits, pattern);
    if (rc != 0) return rc;
    return whole == 1 ? WholeTextHitsToRecords(&hits, &result_, 0) : HitsToRecords(&hits, &result_, 0);
}

// The literal search also finds longer texts containing this one; the whole-text step narrows the
// same list, and what remains decides the answer.
int32_t CIndexFile::HoldsText(const char* text)
{
    CSortedArray hits(kHitGrowth);
    if (SearchLiteral(&hits, text, nullptr) != 0) return 0;
    // Without a set the whole-text hits stay as the rows of the list.
    if (WholeTextHitsToRecords(&hits, nullptr, 0) != 0) return 0;
    return hits.GetCount() > 0 ? 1 : 0;
}
