// The destination store: the gatherings and submission destinations
// (句会／投句先) offered by the haiku input dialog, one global store in
// memory kept in "投句先.dat" of the data folder (setting 81), shared by all
// notebooks, worked through two cursors (the operations ending in 2 use the
// second one).
//
// File: a "zfv2" record table, keys 0..n-1; each value the image of a
// nested record table (DestinationRecord): part 0 the name, parts 1-5
// further texts read and written like part 0. The file is replaced safely
// (written under a new name and renamed into place).
//
// Codes are positive: 0 success, 5000..5006 load, 5010..5014 save, 5020 not
// found, 5030 no such part to read, 5040..5044 set, 5070..5073 store failed.
// The functions run on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kDestinationParts = 6;

// Loads the store from setting 81: both cursor rows -1 and their changed
// flags 0, modified and sorted 0 (the cursors' records stay). 0; 5000 the
// file cannot be opened, 5001..5005 for the reader's codes 2..6, 5006 any
// other, the store then left as it was.
int32_t SD_to9saki_load();
// Writes the store when it is modified or sorted (else 0 and nothing
// written): compacted, renumbered, replaced safely. 0 (both flags cleared),
// 5010..5013 for the writer's codes 1..4, 5014 any other (the flags stay).
int32_t SD_to9saki_save();

// kind 0: the destination table (CZfvTable*); 2: the cursor's row;
// 3: modified flag; 4: the cursor's changed flag; 5: count; else 0.
intptr_t SD_to9saki_info(int32_t kind);
intptr_t SD_to9saki_info2(int32_t kind);
// Deletes the destination, compacts and renumbers; modified := 1. When the
// row was cursor 1's, both cursors are emptied (clear); cursor 2's, both
// (clear2). 1 done, 0 no such row or failure.
int32_t SD_to9saki_del(int32_t row);
// Empty both cursors (empty record, row -1, not changed).
void SD_to9saki_clear();
void SD_to9saki_clear2();
// 0 when the row is already the cursor's (nothing read); else the record
// is copied in (0) or 5020 (the cursor then empty with row -1).
int32_t SD_to9saki_get(int32_t row);
int32_t SD_to9saki_get2(int32_t row);
// The row at that position in key order to *rowOut, then as get; 5020
// when there is no such position.
int32_t SD_to9saki_getsorted(int32_t position, int32_t* rowOut);
int32_t SD_to9saki_getsorted2(int32_t position, int32_t* rowOut);
// Compacts the cursor's record, makes part 0 exist, then appends (mode 1
// or no row; modified := 1) or replaces the cursor's row (modified := 1
// when the cursor was changed). The cursor keeps its row, its changed flag
// becomes 0, the row written goes to *rowOut. 0 or 5070..5073.
int32_t SD_to9saki_put(int32_t mode, int32_t* rowOut);
int32_t SD_to9saki_put2(int32_t mode, int32_t* rowOut);
// The part's text (empty when missing) into buffer of size bytes, cut at
// a whole character. 0, or 5030 for a part outside 0..5.
int32_t SD_to9saki_naiyo(char* buffer, size_t size, int32_t part);
int32_t SD_to9saki_naiyo2(char* buffer, size_t size, int32_t part);
int32_t SD_to9saki_naiyo(std::string& out, int32_t part);
int32_t SD_to9saki_naiyo2(std::string& out, int32_t part);
// Stores the text in the cursor and marks the cursor changed (also when
// the store failed). 0, 5040 another part, 5041 no room, 5043 no text,
// 5044 any other failure.
int32_t SD_to9saki_set(int32_t part, const char* text);
int32_t SD_to9saki_set2(int32_t part, const char* text);
// Stable sort by part 0 (first 256 bytes as bytes), rows renumbered;
// sorted := 1. 1 sorted, else 0.
int32_t SD_to9saki_sort(int32_t descending);
// The first row in key order whose part 0 equals name exactly: 0 and the
// row; 5020 none.
int32_t SD_to9saki_find(const char* name, int32_t* rowOut);
// Empties the table and both cursors; count 0, all flags 0, rows -1.
void SD_to9saki_empty();
