// The season-word dictionary (季語): "季語.dat" of the data folder (setting
// 83) read once into a global table for the season-word dialog, which
// filters it (a visible mark per entry), sorts it and shows it. Nothing is
// written back.
//
// 季語.dat: Shift-JIS text, one entry per line (LF or CR LF; a line break
// inside double quotes belongs to the field; at most 1023 bytes a line).
// A line is split at the commas outside double quotes; each field is
// trimmed of spaces, tabs and full-width spaces and loses one pair of
// surrounding double quotes.
//   field 0   season code: empty 9; else a decimal number (leading blanks,
//             a sign, the digits; no digits 0); anything but 0-4 is 9
//             (0 新年, 1 春, 2 夏, 3 秋, 4 冬, 9 not set)
//   field 1   the season word
//   field 2   its reading
//   field 3.. related words, up to the first empty field
// A blank line is an entry too (season 9, empty word and reading).
//
// A line too long for the reader or a read error makes the whole load fail
// (result 0) and keeps the dictionary as it was, so a cut dictionary is
// never reported as read.
//
// Each entry (KigoEntry) is a nested record table: part 0 season code
// (i32), 1 i32 0, 2 empty text, 3 word, 4 reading, 5 number of related
// words (i32), 6 visible mark (i32, written by SortKigo), 10.. related
// words in file order. Keys of the table are 0..n-1 (after a sort in the
// sorted order); beside it a 1-byte season list (element i = season of
// entry i) and the visible set (bit i = entry i is shown).
//
// The read runs on a worker thread under the progress window; the other
// functions run on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/core/BitSet.h"
#include "platform/ui/port/UiPort.h"

enum KigoPart : uint32_t {
    kKigoSeason = 0,
    kKigoWord = 3,
    kKigoReading = 4,
    kKigoRelatedCount = 5,
    kKigoVisible = 6,
    kKigoRelatedFirst = 10,
};

enum KigoTextField : int32_t {
    kKigoTextSeason = 0,   // 新年, 春, 夏, 秋, 冬 or 未設定
    kKigoTextWord = 1,
    kKigoTextReading = 2,
    kKigoTextCode = 10,    // the raw season code in the buffer's first byte
};

enum KigoTableKind : int32_t {
    kKigoTable = 0,         // CZfvTable*
    kKigoVisibleSet = 1,    // CBitSet*
    kKigoVisibleCount = 2,
    kKigoEntryCount = 3,
};

constexpr int32_t kKigoLineMax = 1023;

// Reads the file on a worker thread under the progress window ("季語辞書の
// 読み取り"; with the abort button shown disabled). 1 read; 0 the file
// cannot be opened or read whole. Without a progress window (no user
// interface installed) the file is read all the same.
int32_t LoadKigoDictionary(uiport::WindowHandle parent, int32_t icon, const char* path);
// Builds the table, the season list and the visible set (every entry
// visible), setting the progress window's bar. 1; 0 when the file cannot
// be opened, a line is too long, a read fails or memory runs out (the
// previous content then stays).
int32_t ReadKigoFile(const char* path);
// The result of the last read.
int32_t GetKigoLoadResult();

// Every entry visible.
void ShowAllKigo();
// season 0 all, 1-5 the codes 0-4 (another value: nothing visible); head
// (when not empty): the first two bytes of the word or of the reading
// equal those of head (a one-byte head with its NUL); text (when not
// empty): it occurs in the word or the reading, searched by whole
// characters. Returns the visible set.
CBitSet* FilterKigo(int32_t season, const char* head, const char* text);
// Field 0 the season name, 1 the word, 2 the reading (cut at a whole
// character to fit size bytes), 10 the raw season code in buffer[0] only;
// 1. Another field: the first four bytes 0 and 0. A size below 4 writes
// nothing and gives 0; an entry that does not exist gives an empty text
// (field 10: nothing written) and 0.
int32_t GetKigoText(char* buffer, size_t size, int32_t entry, int32_t field);
// See KigoTableKind; another kind 0.
intptr_t GetKigoTable(int32_t kind);
// key 0 season (4-byte number), 1 word, 2 reading (first 32 bytes as
// bytes); stable; every entry keeps its visible mark and the season list
// follows. 1 sorted; 0 another key (nothing changes) or an empty table.
int32_t SortKigo(int32_t key, int32_t descending);
