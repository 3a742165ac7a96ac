// The notebook list and the notebook folders.
//
// A notebook (俳句帳) is a folder of the data folder (setting 3) named by its
// number in five digits, "%s/%05d"; "folder n" below means that path. It
// holds "db_title.dat", "俳句.dat" (the haiku table), "作者.dat", the
// data-version file "db_dtver.dat" and the search-index folder "index".
// Numbers 0-89999 are user notebooks, 90000 and above system notebooks
// (listed, never created here); 99999 is the temporary folder of the save
// protocol, and folder n + "_$$$" is the old folder during a save. A folder
// counts as a notebook when its name is exactly five digits, it is not
// "99999" and it holds "俳句.dat".
//
// "db_title.dat": CP932 text without line end, "%s#!%04d.%02d.%02d" (name,
// "#!", creation year, month, day). The name is the text before the first
// "#!" (by whole characters); year, month and day are the decimals that
// begin 2, 7 and 10 bytes after the "#!". Readers read at most 144 bytes.
// Names are at most 127 bytes: longer names given to AddNotebook or
// RenameNotebook are cut at a character boundary, so the file never grows
// past what is read back. A name may not contain "#!" (it would lose its
// tail at the next load): FindBadNotebookNameChar reports '#' for it, and
// AddNotebook/RenameNotebook refuse it.
//
// The list (a record table kept in memory, keys 0..n-1 in display order)
// holds one NotebookEntry per notebook, the name behind the fixed part.
//
// Folder renames of this module never replace an existing folder (the
// kernel would silently replace an empty one): a rename onto an existing
// name fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/DateTime.h"
#include "data/Settings.h"

class CZfvTable;

constexpr int32_t kNotebookNameMax = 127;     // bytes of a name
constexpr int32_t kNotebookTitleRead = 144;   // bytes read of a title file
constexpr int32_t kNotebookUserLast = 89999;  // highest number AddNotebook gives
constexpr int32_t kNotebookSystemFirst = 90000;
constexpr int32_t kNotebookTemp = 99999;      // the temporary folder

// The fixed part of a list value; the NUL-ended name follows it (the value
// is name length + 17 bytes).
struct NotebookEntry {
    int32_t number;
    int32_t count;      // haiku in its "俳句.dat" (the reindex mark not counted)
    CDateTime created;  // day, month, year of the title file; a new or
                        // repaired entry also carries the time of day
};
static_assert(sizeof(NotebookEntry) == 16, "the name follows 16 bytes");

// Sort keys of SortNotebookList (setting 72).
enum NotebookSortKey : int32_t {
    kNotebookSortCount = 1,  // record count, unsigned
    kNotebookSortDate = 2,   // creation date, its eight bytes as one number
    kNotebookSortName = 4,   // the first 132 bytes of the name
};

// Kinds of GetNotebookAttr.
enum NotebookAttr : int32_t {
    kNotebookAttrFolder = 0,       // "%s/%05d" (data folder, number)
    kNotebookAttrCountText = 1,    // "%d"
    kNotebookAttrDateText = 2,     // era date with setting 50 on and a year above 1801, else "%04d年%02d月%02d日"
    kNotebookAttrName = 4,
    kNotebookAttrVersionFile = 5,  // folder + "/db_dtver.dat"
    kNotebookAttrTitleFile = 6,    // folder + "/db_title.dat"
    kNotebookAttrHaikuFile = 7,    // folder + "/俳句.dat"
    kNotebookAttrIndexFolder = 8,  // folder + "/index"
    kNotebookAttrNumber = 9,       // int32_t
    kNotebookAttrCount = 10,       // int32_t
};

// Rebuilds the list from the data folder: 1 ok; 0 when no notebook existed
// and notebook 0 ("折々の句") could not be created. openNumber's count is
// taken as openCount instead of being read from its file. A title file
// without "#!" is repaired with today's date; a missing one is written with
// the name "折々の句"; one that exists but cannot be read keeps its file
// and is listed as "折々の句" dated today. The list is then sorted by the
// stored key and direction.
int32_t LoadNotebookList(int32_t openNumber, int32_t openCount);
// With the stored key (setting 72) toggles the direction (setting 73);
// with another key stores it and keeps the direction; then sorts (stable).
// Keys other than 1, 2, 4 leave the order as it is.
void SortNotebookList(int32_t key);
CZfvTable* GetNotebookList();
// 1 with the attribute in buffer (size bytes; texts cut at a character
// boundary; kinds 9, 10 need 4 bytes; other kinds give an empty text); 0
// with an empty buffer when the index is not in the list.
int32_t GetNotebookAttr(void* buffer, int32_t index, int32_t kind, size_t size = kSettingPathBytes);
// The list index of a number, -1 when not listed.
int32_t IndexOfNotebook(int32_t number);
// 1 when an entry's name equals name byte for byte (number and index given
// back when asked), else 0.
int32_t FindNotebookByName(const char* name, int32_t* number, int32_t* index);

// Creates a notebook with the lowest number no listed notebook uses and
// today's date, appended at the end of the list: its number; -1 when no
// number up to 89999 is free; -2 when its folder cannot be made; -3 when
// the name is refused (null, or it holds "#!").
int32_t AddNotebook(const char* name);
// New name for the entry and its title file rewritten with the kept date:
// 1 done; 0 no such entry or the name is refused; -1 the entry took the
// name but the title file could not be written. Callers need not look.
int32_t RenameNotebook(int32_t index, const char* name);
// Deletes the notebook's folder tree as far as it can and removes the
// entry (keys renumbered 0..n-1), also when files remain. 1 when an entry
// was removed, 0 when there was none.
int32_t DeleteNotebook(int32_t index);
// Makes folder number with the title file, an empty haiku table, the
// "index" folder and the data-version file. 1 ok; 0 failure (the folder
// tree is then removed again).
int32_t CreateNotebookFolder(int32_t number, const char* name, const CDateTime& created);

// Folder primitives of the save protocol and of the exchange. Every one
// gives 0 for a number outside 0-99999 (or before the settings are loaded).
//
// Makes folder n (an existing one is fine) and copies "db_dtver.dat" and
// "db_title.dat" of the current notebook folder (setting 6) into it. 1 ok.
int32_t PrepareTempNotebook(int32_t number);
// Renames folder n to the current notebook folder (setting 6). 1 ok; 0
// when the rename fails or the target exists.
int32_t MoveTempToCurrent(int32_t number);
// a != b: folder a renamed to folder b. a == b: flag 1 renames folder a to
// a + "_$$$", flag 0 renames a + "_$$$" back to folder a. 1 ok; 0 when the
// rename fails or its target exists.
int32_t SwapNotebookBackup(int32_t a, int32_t b, int32_t flag);
// Deletes the tree of folder n with the folder itself as far as it can;
// what cannot be deleted is not reported. 1, also when there is no such
// folder.
int32_t RemoveNotebookFolder(int32_t number);
// Folder 99999 is shared: the main window keeps its revision snapshot there,
// and an import builds its notebook there. An import calls
// ClaimTempNotebook before it empties the folder, and the hook set here
// (the main window's, which then forgets its snapshot) runs at once, on the
// importing thread. Null removes it.
void SetTempNotebookClaimHook(void (*hook)(void* context), void* context);
void ClaimTempNotebook();
// flag 0: the same for folder n + "_$$$"; flag 1: for folder n itself.
// Another flag: 0, nothing deleted. Folder n + "_$$$" is never removed
// while folder n is missing (0): it is then the only copy of the notebook.
int32_t RemoveNotebookBackup(int32_t number, int32_t flag);

// What became of a notebook whose folder swap had ended between its two
// renames.
enum NotebookSwapOutcome : int32_t {
    kSwapStuck = 0,     // n + "_$$$" could not be renamed back
    kSwapFinished = 1,  // 99999 took the name n, n + "_$$$" removed
    kSwapPutBack = 2,   // n + "_$$$" got its name back
};
struct NotebookSwapRecovery {
    int32_t number;
    int32_t outcome;
    std::string name;  // the notebook's name afterwards ("" when stuck)
};
// Run at start-up before the list is loaded. A swap (save, undo, import)
// that ended between renaming folder n to n + "_$$$" and renaming 99999 to
// n leaves no folder n. For each such n: when it is the only one and
// folder 99999 loads whole (haiku table, search index, authors, title),
// the swap is finished; otherwise n + "_$$$" is renamed back and 99999 left
// as it is. Folders 99999 beside a folder n, and n + "_$$$" beside n, are
// the leftovers of swaps that did finish and are left alone. 1 when every
// such notebook has its folder n again; 0 when one is stuck.
int32_t RecoverNotebookSwaps(std::vector<NotebookSwapRecovery>* recovered);

// The first byte that a notebook or file name must not contain, 0 when all
// are allowed. Allowed: 0x20-0x7E except \ " / : . ; * ? < > |, the
// half-width kana 0xA0-0xDF and every double-byte character (a lead byte
// 0x81-0x9F, 0xE0-0xFC takes the next byte with it). A lead byte directly
// before the NUL is reported (the name would not be valid CP932).
int32_t FindBadFileNameChar(const char* name);
// FindBadFileNameChar, and '#' for a name that holds "#!". The check for
// notebook names (file names may hold "#!").
int32_t FindBadNotebookNameChar(const char* name);
