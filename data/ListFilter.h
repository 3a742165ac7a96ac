// The list filter: which haiku of the open notebook the main list shows.
//
// The filter keeps, as bit sets of 0x20000 bytes (bits 0 to 1,048,575)
// created on the first ShowAllHaiku:
//   FilterSet      record ids (search-index ids) that match the current
//                  filter; after ShowAllHaiku the ids of all status-0 records
//   DisplaySet     table rows shown: the rows of status-0 records whose id
//                  is in the FilterSet, plus rows inserted by
//                  InsertDisplayRow until the next recomputation
//   SearchHistory  the FilterSets before each narrowing step, 10 levels,
//                  each with the DisplaySet of its time while the table's
//                  rows have not changed since (going back copies it)
// and the total (haiku in the notebook's index), the stale flag (the
// FilterSet changed after the DisplaySet was computed) and the all-shown
// flag (1 at program start).
//
// The list turns positions into rows with RowToRecord in constant time:
// the rows of the DisplaySet are kept in a row vector that is rebuilt once
// after each change of the set, not walked from bit 0 for every call.
//
// The count line for the status bar (" %d件の俳句が登録されています。" or
// " %d件中の%d件が該当しました。", CP932) goes to the sink the main window
// installs.
#pragma once
#include <cstdint>

#include "base/core/BitSet.h"

constexpr int32_t kListFilterSetBytes = 0x20000;
constexpr int32_t kSearchHistoryDepth = 10;

// Receives the status-bar text (pane 1 of the main frame).
using CountStatusSink = void (*)(const char* text, void* context);
// Installs the sink (null: none); returns the previous one.
CountStatusSink SetCountStatusSink(CountStatusSink sink, void* context);

// Every indexed haiku shown: history dropped, FilterSet := the ids of all
// status-0 records, DisplaySet := their rows, total := their number; the
// count line is updated and the current search condition reset.
void ShowAllHaiku();
// A new search's result becomes the filter; the history is dropped.
void ApplySearch(const CBitSet* result);
// narrow 0: ApplySearch. narrow 1: the FilterSet goes on the history and
// result AND the FilterSet becomes the filter; at 10 levels nothing happens.
void NarrowSearch(const CBitSet* result, int32_t narrow);
// Ids in result AND the FilterSet; neither set changes.
int32_t CountSearchHits(const CBitSet* result);
// Back one narrowing level (the search condition steps back too); without
// history (a new search's level 1, or level 0) all haiku are shown again
// unless they already are with no search in force.
void UndoSearch();
int32_t HasSearchHistory();
// The index update gave a record its id / removed a deleted record.
void AddToFilter(int32_t id);
void RemoveFromFilter(int32_t id);
// DisplaySet := rows of status-0 records whose id is in the FilterSet. Call
// it whenever the table's rows changed (it also tells the history that the
// DisplaySets kept for going back no longer hold).
void RefreshDisplaySet();
// The DisplaySet, refreshed first when stale.
const CBitSet* GetDisplaySet();
// The table row of the n-th shown row (0-based) of the DisplaySet as it
// stands; -1 past the end.
int32_t RowToRecord(int32_t n);
// The next / previous shown row, wrapping around; -1 when none is shown.
int32_t NextDisplayedRow(int32_t row);
int32_t PrevDisplayedRow(int32_t row);
// A derived haiku was inserted at row: every shown row at or above it moves
// up by one, then row is shown.
void InsertDisplayRow(int32_t row);
// Writes the count line and sets the all-shown flag.
void UpdateCountStatus();
int32_t IsAllShown();
// 0 when the flag is set, else the total.
int32_t GetHaikuTotal(int32_t flag);
