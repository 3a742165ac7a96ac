// The author list: every author known in any notebook, offered by the
// haiku input dialog. One global list of names in memory, rebuilt by
// merging the "作者.dat" files of all notebooks when a notebook is opened;
// a notebook's own "作者.dat" is rewritten from its haiku when it is saved.
// Names typed in the input dialog join the list in memory only. Two
// cursors of one design; the operations ending in 2 use the second (the
// input dialog's).
//
// "作者.dat" (per notebook): a "zfv2" record table, keys 0..n-1 in name
// order, each value an AuthorEntry: i32 row of the author's first haiku of
// status 0, i32 the notebook's number, the NUL-ended name. Written by the
// safe replace (a new file renamed into place).
//
// Codes are positive: 0 success, 5006 load, 5010..5014 save, 5020 not
// found, 5030 no such part or no memory to read, 5040 no such part to set,
// 5041 no memory to set, 5070..5073 store failed. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Rebuilds the list from the 作者.dat of every notebook of the notebook
// list: each name once (the entry merged first wins), ordered by the
// notebook its entry came from, then the row of its first haiku. A
// notebook without the file, or with one that does not read (damaged, cut,
// no memory for it), adds nothing and the rebuild goes on: its authors are
// missing from the list until that notebook is saved again, which rewrites
// the file from its haiku. 0, or 5006 when the merged names cannot be held
// in memory (the list then left as it was).
int32_t SD_sakusya_load();
// Writes the open notebook's distinct authors, each tagged with number, to
// 作者.dat of the current notebook folder (setting 6). 0 or 5010..5014.
int32_t SD_sakusya_save(int32_t number);

// kind 0: the list (CZfvTable*, values NUL-ended names); 2: the cursor's
// row; 3: modified flag; 4: the cursor's changed flag; 5: count; else 0.
intptr_t SD_sakusya_info(int32_t kind);
intptr_t SD_sakusya_info2(int32_t kind);
// Deletes the name, compacts and renumbers; modified := 1; empties both
// cursors when the row was one of theirs. 1 done, 0 no such row.
int32_t SD_sakusya_del(int32_t row);
// Empty both cursors (no text, row -1, not changed).
void SD_sakusya_clear();
void SD_sakusya_clear2();
// 0 (also when the row is already the cursor's: nothing is read then);
// 5020 no such row (the cursor as it was); 5030 no memory (no text).
int32_t SD_sakusya_get(int32_t row);
int32_t SD_sakusya_get2(int32_t row);
// The row at that position in key order to *rowOut, then as get.
int32_t SD_sakusya_getsorted(int32_t position, int32_t* rowOut);
int32_t SD_sakusya_getsorted2(int32_t position, int32_t* rowOut);
// Mode 1 or no row: appends the cursor's text (count + 1, modified := 1);
// else replaces the name of the cursor's row (modified := 1 when the
// cursor was changed). The cursor keeps its row; its changed flag 0; the
// row written to *rowOut. 0 or 5070..5073.
int32_t SD_sakusya_put(int32_t mode, int32_t* rowOut);
int32_t SD_sakusya_put2(int32_t mode, int32_t* rowOut);
// The cursor's text (part 0 only) into buffer (size bytes, cut at a whole
// character). 0 or 5030.
int32_t SD_sakusya_naiyo(char* buffer, size_t size, int32_t part);
int32_t SD_sakusya_naiyo2(char* buffer, size_t size, int32_t part);
int32_t SD_sakusya_naiyo(std::string& out, int32_t part);
int32_t SD_sakusya_naiyo2(std::string& out, int32_t part);
// Puts the text (part 0 only; null is an empty text) in the cursor,
// changed := 1. 0, 5040 another part, 5041 no memory.
int32_t SD_sakusya_set(int32_t part, const char* text);
int32_t SD_sakusya_set2(int32_t part, const char* text);
// Stable sort by name (first 256 bytes as bytes), rows renumbered; the
// sorted flag := 1. 1 sorted, else 0.
int32_t SD_sakusya_sort(int32_t descending);
// The first row in key order whose name equals name exactly: 0 and the
// row; 5020 none.
int32_t SD_sakusya_find(const char* name, int32_t* rowOut);
// Empties the list and both cursors; count, flags 0, rows -1.
void SD_sakusya_empty();
