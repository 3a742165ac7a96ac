// The search index of a notebook (the folder "index" of its notebook
// folder): six full-text word indexes over texts of its haiku, a date list,
// a season byte per record id and two flag bit sets. A haiku is known to the
// index by its record id (field 90, 0 .. 1,048,575), never by its row.
//
// Files of the folder, all little-endian:
//   "000" .. "005" + .index/.recleng/.contents   the word indexes (TextIndex.h)
//        000 haiku text, 001 the evaluations of the entries each followed by
//        "/", 002 author, 003 place "/" subject, 004 memo, 005 the names of
//        the entries each followed by "/"; the record number is the id
//   "006.fixlist"  the date list: n x DateListEntry {u32 key, i32 id}, no
//                  header, ascending by key (key = year * 65536 + month * 256
//                  + day of the date composed, 0 for no date); no file when
//                  the list is empty
//   "007.byte"     exactly 0x100000 bytes: byte i = season code of id i
//                  (0 新年 1 春 2 夏 3 秋 4 冬, 9 none and unused ids)
//   "008.bitsw"    bit-set file (BitSet.h): bit i = id i has an entry
//   "009.bitsw"    bit-set file: bit i = id i has a published entry
//
// Two sets of these structures live in the process: the open notebook's
// (OpenNotebookIndex) and the data converter's (ConverterIndex).
//
// The update takes the records of status 1 (changed) and 2 (new), indexes
// them and gives them status 0 (a new one gets the lowest id that is free
// after the last one given in this run), and retires those of status 4
// (status 3 afterwards). A derived haiku that has no parent id (-1) gets the
// id of the nearest haiku above it that is not derived, which gets the
// has-derived mark.
//
// An update is all or nothing for the records: their statuses, ids and
// links are written only once all six word indexes are finished and the
// date list is sorted. A failure puts the indexes back as far as the
// records are concerned (ids given in the run are taken out again), leaves
// every record of the run as it was and the index-dirty flag set, so the
// next update takes them again and no haiku goes missing from the index.
// The update also takes a ReindexMark out of the table it works on: the
// records it indexes are exactly what the mark asks to index.
//
// Result codes:
//   100000 + 10000 * i + c   word index i failed with code c (TextIndex.h):
//                            load 99 or c > 1111, save 99 or c > 1121,
//                            update any c
//   160001-160003  date list: no memory or cannot create / read or write
//                  error / no memory for an empty list or too little disk
//   170001-170003  "007.byte": read error at load or cannot create at save /
//                  write error / too little disk space (0x100010 bytes)
//   180001-180004  "008.bitsw": load no memory, read error, no memory for a
//                  new set; save cannot create, header, data, disk space
//   190001-190003  "009.bitsw": as 180001-180003 (at save cannot create and
//                  header error both 190001, data 190002, disk 190003)
//   200001, 200002 no memory for the working id sets of an update
//   200003         no free id left for a new record
//   200004         stopped as the program ends (ProgressDlgStopping), before
//                  any record was written: put back as for a failure, and
//                  the table of the open notebook gets the ReindexMark, so
//                  its next open runs the update again
//   5000-5080      a record could not be read or written (HaikuRecord.h,
//                  HaikuTable.h)
#pragma once
#include <cstdint>

#include "base/core/BitSet.h"
#include "base/core/DateTime.h"
#include "base/core/SortedArray.h"
#include "base/core/TextIndex.h"
#include "data/HaikuTable.h"
#include "platform/ui/port/UiPort.h"

constexpr int32_t kWordIndexCount = 6;
constexpr int32_t kSeasonByteCount = 0x100000;
constexpr int32_t kIdSetBytes = 0x20000;
// Notebooks above this many records are updated under the progress window.
constexpr int32_t kIndexProgressThreshold = 5000;
// The update was stopped as the program ends (see the result codes).
constexpr int32_t kIndexUpdateStopped = 200004;

enum WordIndexNumber : int32_t {
    kWordHaiku = 0,
    kWordEvaluation = 1,
    kWordAuthor = 2,
    kWordPlaceSubject = 3,
    kWordMemo = 4,
    kWordDestination = 5,
};

#pragma pack(push, 1)
struct DateListEntry {
    uint32_t key;
    int32_t id;
};
#pragma pack(pop)
static_assert(sizeof(DateListEntry) == 8, "date list entries are 8 bytes");

// The date list key of a date: year * 65536 + month * 256 + day.
uint32_t DateListKey(const CDateTime& date);

class SearchIndexFiles {
public:
    SearchIndexFiles();
    ~SearchIndexFiles();
    SearchIndexFiles(const SearchIndexFiles&) = delete;
    SearchIndexFiles& operator=(const SearchIndexFiles&) = delete;

    // Loads every structure from a folder (missing files give empty ones).
    // Each load also notes what the open's checks compare with the haiku
    // (LoadFoundWord, LoadFoundDateIds).
    int32_t Load(const char* folder);
    // The same load with the largest index read on a second thread: the
    // same structures and the same code (the first failing one in Load's
    // order), though a failure no longer stops the files after it from
    // being read. Without noteForChecks it notes nothing of the date list
    // (LoadFoundDateIds gives null): the index's half of the open's checks
    // left out, for bench/open_checks.cpp only, whose leg without the checks
    // loads so (it calls no SearchIndexDamaged either, which reads the
    // sampled lengths). The program always notes.
    int32_t LoadSideBySide(const char* folder, bool noteForChecks = true);
    // Writes every structure into a folder (made level by level when
    // missing). A failed step leaves the files written before it.
    int32_t Save(const char* folder);
    // Empties everything: word indexes closed, a new empty date list, every
    // season byte 9, both flag sets anew with 0x20000 zero bytes.
    // 0, 160003, 180003 or 190003.
    int32_t Reset();

    // What the last load found of one word index: its entry file missing
    // or empty (1110 or 1111, loaded as an empty index), its entry count
    // and the records its length table covers.
    struct WordFound {
        bool missing = false;
        int64_t entries = 0;
        int64_t lengths = 0;
    };
    const WordFound& LoadFoundWord(int32_t i) const { return wordsFound_[i]; }
    // The last load found fewer season bytes than "007.byte" is written
    // with. Normal for a notebook without indexed haiku; with them, damage.
    bool LoadFoundShortSeasons() const { return seasonsShort_; }
    // The last load found a "006.fixlist" whose size is not a whole number
    // of entries (the part entry was left out).
    bool LoadFoundCutDates() const { return datesCut_; }
    // The ids of the date list as the last load found them, when it had
    // the memory to note them: 1 bit per id, with their
    // count, and whether each was an id (0 .. 1,048,575) and came once.
    const CBitSet* LoadFoundDateIds(int64_t* count, bool* eachOnce) const
    {
        *count = dateIdCount_;
        *eachOnce = dateIdsOnce_;
        return dateIdsNoted_ ? &dateIds_ : nullptr;
    }

    CTextIndex& Word(int32_t i) { return words_[i]; }
    CSortedArray& Dates() { return dates_; }
    // The buffer of the date list before the last update, kept so that the
    // next update builds its list without fresh memory.
    CSortedArray& SpareDates() { return spareDates_; }
    uint8_t* Seasons() { return seasons_; }
    CBitSet& EntryFlags() { return entryFlags_; }
    CBitSet& PublishedFlags() { return publishedFlags_; }

private:
    // One word index: 0 or its code as Load returns it.
    int32_t loadWord(const char* folder, int32_t i);
    // The date list, season bytes and flag sets.
    int32_t loadLists(const char* folder, bool noteDateIds);
    void noteDateIds();

    CTextIndex words_[kWordIndexCount];
    CSortedArray dates_;
    CSortedArray spareDates_;
    uint8_t seasons_[kSeasonByteCount];
    CBitSet entryFlags_;
    CBitSet publishedFlags_;
    WordFound wordsFound_[kWordIndexCount];
    bool seasonsShort_ = false;
    bool datesCut_ = false;
    CBitSet dateIds_;
    int64_t dateIdCount_ = 0;
    bool dateIdsOnce_ = true;
    bool dateIdsNoted_ = false;
};

// The structures of the open notebook and of the data converter.
SearchIndexFiles* OpenNotebookIndex();
SearchIndexFiles* ConverterIndex();

// ---- the open notebook -------------------------------------------------------

// From the current notebook's index folder (setting 8).
int32_t LoadSearchIndex();
int32_t SaveSearchIndex(const char* folder);
int32_t ResetSearchIndex();
// Brings the index up to date with the open notebook's haiku table and
// keeps the list filter in step. The records are read in place and their
// ids, links and statuses written into the stored records; a cursor that
// holds one of the rows written is emptied (its next Move loads the row
// anew), and the notebook counts as changed.
int32_t UpdateSearchIndex();
// UpdateSearchIndex at once for up to 5000 records, else on a worker thread
// under the modal progress window (font 14, the title, the text and
// "しばらくお待ち下さい。", the icon, the abort button shown disabled).
int32_t UpdateSearchIndexWithProgress(uiport::WindowHandle parent, const char* title,
                                      const char* text, int icon);
// UpdateSearchIndexWithProgress unconditionally (a notebook that carried the
// ReindexMark, and the rebuild command after ResetSearchIndex and status 0
// -> 2).
int32_t RunSearchIndexUpdate(uiport::WindowHandle parent, const char* title, const char* text,
                             int icon);
// The whole index built anew: ResetSearchIndex, every indexed haiku made a
// new one (status 0 -> 2), then RunSearchIndexUpdate. The rebuild command,
// and the open of a notebook whose index is damaged.
int32_t RebuildSearchIndex(uiport::WindowHandle parent, const char* title, const char* text, int icon);
// UpdateSearchIndexWithProgress when the table is index-dirty, else 1.
int32_t UpdateSearchIndexIfDirty(uiport::WindowHandle parent, const char* title,
                                 const char* text, int icon);
// UpdateSearchIndex when the table is index-dirty, else 1; no window.
int32_t UpdateSearchIndexQuiet();
// The open's checks of the loaded index against the open notebook's haiku
// come in two halves that run beside each other: the index's half is noted
// by its load (on the loader threads), the haiku's half by a walk over the
// haiku that the table's load runs as its records arrive from the file
// (SD_honbun_load(IndexedHaikuWalk()), CHaikuTable::Load), while the index
// loads. After both, the checks only compare. The walk notes the ids the
// index holds entries for (status 0, 1 or 4), and for each word index i
// what the update added for the haiku of status 0 with an id: whether any
// text t(i) is non-empty, the sum of min(bytes of t(i) / 2, 65534) (a
// character takes at most two bytes; AddText stops at 65534 of them) and
// the highest id with a non-empty t(i); and for a sample of them, the
// haiku whose id is a multiple of k = max(1, record count / 256), the
// characters AddText takes from each t(i). The texts are those the update
// indexes (columnPieces in SearchIndexText.h). Haiku of status 1 and 4 keep
// their old texts there, or their new ones after an update that failed,
// and do not count. The walk notes nothing until it has run.
CHaikuTable::RowWalk* IndexedHaikuWalk();
// The same walk over the open notebook's haiku table as it stands.
void NoteIndexedHaiku();
// 1 when the open notebook's index, as loaded, lacks what the indexed
// haiku the walk last noted leave in it: a word index that has a non-empty
// text to hold but answered 1110/1111, holds fewer entries than the sum,
// or has no length for the highest id; the season bytes cut short while
// haiku texts are indexed; or a word index whose length table holds, at a
// sampled id, other than c - 1 for a text of c >= 2 characters, or other
// than 0 (or nothing) for a shorter one (the lengths of another notebook's
// index, or of an older one of this notebook). The index is damaged and
// must be rebuilt; else 0. Compares only: the sampled lengths are read
// here, 256 or so per word index.
int32_t SearchIndexDamaged();
// 1 when the open notebook's date list, as loaded, holds exactly one entry
// for each haiku the index holds (the ids the walk last noted),
// and its file was a whole number of entries; else 0: the list is damaged,
// and date searches would miss haiku without a word. Compares only.
int32_t SearchIndexDatesFit();

// ---- the data converter ------------------------------------------------------

// Reset of the converter's structures: 0, 160003, 180003, 190003.
int32_t InitIndexBuild();
// Loads "俳句.dat" at bodyPath into a table of its own, gives every record
// of status 0 the status 2 (fresh ids in row order after those the changed
// and deleted records keep), indexes it into the converter's structures and
// saves the table back. 0, the load code, an update code, or the save code
// (5010-5014).
int32_t RebuildIndex(const char* bodyPath);
// Writes the converter's structures into a folder.
int32_t SaveIndexFiles(const char* folder);
