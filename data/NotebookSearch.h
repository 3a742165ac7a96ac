// Queries on the search index (SearchIndex.h). Each fills, or adds to, a
// caller's set of record ids (a CBitSet of 0x20000 bytes, bit i = id i):
// a wildcard pattern in one of the six word indexes, anywhere in the text or
// as the whole text; a range of dates composed; one of the two flags; a
// season; every indexed record. The search dialog combines the sets; the
// haiku input uses the whole-text query to warn of a duplicate.
//
// CIndexFile opens one word index of any notebook from its files, apart
// from the open notebook's structures (the copy into another notebook uses
// it), with a result set of its own.
//
// Codes: 0; the pattern errors 1300-1307 and 99 of the searches; 1400-1404
// from CIndexFile::Search (SearchWord takes 1400-1402 as no hit); 1140 from
// GetIndexedRecords when word index "000" is empty; the load codes of
// TextIndex.h from CIndexFile::Open.
#pragma once
#include <cstdint>

#include "base/core/BitSet.h"
#include "base/core/DateTime.h"
#include "base/core/SortedArray.h"
#include "base/core/TextIndex.h"

// Adds the ids of the hits to result (not cleared first): every record the
// pattern occurs in, or with whole 1 only those whose whole text it is. An
// index number outside 0..5 does nothing.
int32_t SearchWord(CBitSet* result, const char* pattern, int32_t index, int32_t whole);
int32_t SearchWordPart(CBitSet* result, const char* pattern, int32_t index);
int32_t SearchWordWhole(CBitSet* result, const char* pattern, int32_t index);
// result := the ids whose date composed lies from the day of from through
// the day of to (a from after to gives nothing).
void SearchDateRange(CBitSet* result, CDateTime from, CDateTime to);
// kind 0: result := the entry flags, 1: the publication flags (up to the
// shorter set); other kinds nothing. The copy's result (1 done, 0 not).
int32_t SearchFlagSet(CBitSet* result, int32_t kind);
// result := every id whose season byte is the code's low byte (ids no
// record uses hold 9).
void SearchSeason(CBitSet* result, int32_t season);
// result := every id in word index "000".
int32_t GetIndexedRecords(CBitSet* result);

class CIndexFile : public CTextIndex {
public:
    CIndexFile() = default;
    ~CIndexFile();

    // Word index `index` (0..5) of a notebook of the list: 2 index out of
    // range, 1 notebook not listed, else CTextIndex::Open's code.
    int32_t Open(int32_t notebook, int32_t index);
    // The hits' records into the result set (made 0x20000 bytes when it has
    // none, cleared first). 0 or the search's code (1400-1402 included).
    int32_t Search(int32_t whole, const char* pattern);
    // 1 when a record's whole text is exactly this text, searched as it
    // stands ("*", "?", "\" and "(" are plain characters); 0 otherwise and
    // when the search fails. The duplicate check of the copy; the result
    // set is not touched.
    int32_t HoldsText(const char* text);
    // CTextIndex::Search without normalisation and without record filter.
    int32_t FindRows(CSortedArray* hits, const char* pattern);

    CBitSet* Result() { return &result_; }

private:
    CBitSet result_;
};
