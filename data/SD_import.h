// CSD_import: builds a whole notebook from a file of the own exchange format
// ("kt", written by CSD_export) or from comma-separated text, as a new
// notebook or in place of an existing one. The caller (the import dialogs)
// constructs one object around each import.
//
// Either import builds the notebook in the temporary folder 99999 from a
// haiku table of its own (never the open notebook's), with the ReindexMark,
// so the search index is built when the notebook is first opened; then the
// folder of the target is renamed to its "_$$$" backup name, 99999 renamed
// into its place and the backup removed. When that last rename fails, the
// old folder is renamed back (a notebook added for the import is deleted
// again), so a replaced notebook is never lost. The destination names of
// the imported haiku are added to the shared destination store.
//
// The engines take the file, the name and the target as arguments and read
// the folders from the settings; they never change a setting (the current
// notebook, setting 5, stays as it is: the main window rebuilds its title
// from it while a text import runs on its worker thread).
//
// Own format (ImportOwnFormat): the file is outside input. Before anything
// on disk is touched, the data version (key 1, at most 255 bytes) must be
// the program's (the number after its first 12 bytes equal to 0.12) or
// exactly "ZORIVID Ver 0.11" (imported, then converted); the name to use
// (the argument, else key 2) and a stored key 2 must be 1-127 bytes without
// a byte the notebook names refuse (FindBadNotebookNameChar, "#!"
// included); every haiku of key 0 must be a well-formed record within the
// field limits below, and key 3 a well-formed author list. A refused file
// leaves nothing behind.
//
// Text (Import with type 0 on a worker thread under the progress window, or
// ImportText directly): pass 0 checks every line and writes one message per
// fault into the error list (stopping after 100 faults); only when it found
// none does pass 1 build the notebook. A file without any haiku line is
// answered with "俳句帳に取り込むデータがありません\r\n" and result 1.
// Lines: CP932, LF or CR LF (CR alone in a file without LF, see
// CTextLineReader), fields separated by ","; a field may be quoted (commas
// and line breaks inside, "" for a quote); an optional title line. A line
// of the end mark 0x1A alone is an empty line.
//
// Codes: 0 ok, 1 faults were logged (text import; nothing changed), -999
// another import type; the own format's and the text import's codes are
// listed at ImportOwnFormat and ImportText.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/core/LibString.h"
#include "base/core/TextEncoding.h"
#include "platform/ui/port/UiPort.h"

class CHaikuTable;
class CHaikuRecord;
class CZfvTable;

// Field limits of a haiku record (bytes, without the NUL).
constexpr int32_t kImportTextLimit = 60;     // haiku text
constexpr int32_t kImportFieldLimit = 250;   // author, place, subject
constexpr int32_t kImportMemoLimit = 1000;   // memo
constexpr int32_t kImportEntryLimit = 80;    // entry name, evaluation, remark
constexpr int32_t kImportEntryCount = 10;    // entries of one haiku
constexpr int32_t kImportFaultLimit = 100;   // faults after which pass 0 stops

// The text import's code when the program's end stopped it (see ImportText
// and Import).
constexpr int32_t kImportStopped = -19;

enum ImportType : int32_t {
    kImportText = 0,
    kImportOwnFormat = 1,
};

// One assignment of the field-assignment dialog: the item (ItemCatalog.h)
// and the column of a line it is read from (0 the first field). Pairs of
// ids outside the catalogue are passed over; a column that a line does not
// have reads as empty.
struct ImportPair {
    int32_t item;
    int32_t column;
};

class CSD_import {
public:
    CSD_import() = default;
    virtual ~CSD_import() = default;
    CSD_import(const CSD_import&) = delete;
    CSD_import& operator=(const CSD_import&) = delete;

    // Type 1: ImportOwnFormat at once on the calling thread (pairs, title
    // flag, error list and window unused). Type 0: ImportText on a worker
    // thread under the modal progress window over owner ("取込", no abort
    // button), joined before the return. 0 with *newNumber set, 1 with the
    // messages in errors and *errorFlag 1, or a negative code (-1 when the
    // progress window could not be shown). A text import whose run the
    // program's end cut short is never a success: kImportStopped, whatever
    // its worker got done (a notebook it had written by then stays).
    int32_t Import(const char* path, int32_t type, const char* name, int32_t pairCount, const ImportPair* pairs,
                   int32_t titleLine, int32_t target, int32_t* newNumber, CLibString& errors, int32_t* errorFlag,
                   uiport::WindowHandle owner, int32_t icon);

    // name: the name to use, or empty for key 2's; target: the number of a
    // listed notebook to replace, or -1 for a new one. 0 (NewNumber() the
    // notebook's number) or:
    //   -5000..-5006 the file cannot be loaded as a record table
    //   -2 key 1 (version) missing or longer than 255 bytes
    //   -3 a data version other than 0.12 and "ZORIVID Ver 0.11", or the
    //      conversion of a 0.11 notebook failed
    //   -6 key 0 missing or a haiku that is no well-formed record within
    //      the limits
    //   -10006 key 3 is no well-formed author list
    //   -8 no usable name: none given and no key 2, or a name (argument or
    //      key 2) that the notebook names refuse or longer than 127 bytes
    //   -15 target is not a listed user notebook, or a folder rename failed
    //      (the old state put back)
    //   -4 / -5 folder 99999 cannot be removed / prepared
    //   -5010..-5014 saving "俳句.dat", -15010..-15014 saving "作者.dat"
    //   -998 the saved table cannot be read back, or merging destinations
    //   -7 index folder, -9 "db_title.dat", -10 "db_dtver.dat" not written
    //   -11 no notebook could be added
    //   -16 removing the backup or folder 99999 afterwards failed
    int32_t ImportOwnFormat(const char* path, const char* name, int32_t target);

    // The text import with its checks and both passes (the worker's body).
    // *errorFlag := 1 whenever the result is 1. Codes besides 0 and 1:
    //   -3 the file cannot be opened, -4 no memory for the line buffer,
    //   -5 a read failure or a line longer than 65,000 bytes,
    //   -7 the haiku table cannot be prepared, -8 a field beyond its limit,
    //   -20000 - c / -30000 - c / -40000 - c setting a field / adding an
    //   entry / writing a record failed with c,
    //   -11 / -12 folder 99999 cannot be removed / prepared,
    //   -10000 - c saving "俳句.dat" failed, -13 the index folder,
    //   -14 "db_title.dat" or "作者.dat" not written, -998 destinations,
    //   -15 no notebook could be added (or the name is refused),
    //   -17 a folder rename failed (old state back), -18 clean-up failed,
    //   kImportStopped (-19) stopped as the program ends
    //   (ProgressDlgStopping) before the notebook was written: nothing
    //   changed.
    int32_t ImportText(const char* path, const char* name, int32_t pairCount, const ImportPair* pairs,
                       int32_t titleLine, int32_t target, CLibString& errors, int32_t* errorFlag);
    // One pass: 0 checks (messages into errors), 1 builds. 0 done, 1 faults
    // were logged, or a negative code.
    int32_t ImportTextPass(int32_t pass, const char* path, const char* name, int32_t pairCount,
                           const ImportPair* pairs, int32_t titleLine, int32_t target, CLibString& errors);

    // Adds the destination names of the table's live haiku (status 0-2) to
    // the shared destination store, each name once: an existing destination
    // keeps its parts, of new names the first is added. Names compare by
    // bytes. The store file is backed up first and put back on a failure.
    // cursor may be null. 0; -98 the pending store could not be saved; -99
    // no backup; -2 a record or the store failed (store restored); -97 the
    // restore failed too.
    static int32_t MergeDestinations(CHaikuTable* table, CHaikuRecord* cursor);

    // The notebook name stored in an own-format file (key 2) into name
    // (size bytes, emptied first). 0; -5000..-5006 the file cannot be
    // loaded; -4 no key 2, an empty one, or one that does not fit.
    static int32_t ReadOwnFormatName(const char* path, char* name, size_t size);

    int32_t NewNumber() const { return newNumber_; }
    int32_t IsBusy() const { return busy_.load(); }
    // 2 × the lines of the text file (pass 0 counts them).
    int32_t ProgressTotal() const { return progressTotal_; }

private:
    int32_t CheckLine(const CZfvTable& fields, int32_t lineNumber, int32_t pairCount, const ImportPair* pairs,
                      CLibString& errors);
    int32_t BuildRecord(const CZfvTable& fields, CHaikuRecord& cursor, int32_t pairCount,
                        const ImportPair* pairs);
    int32_t BuildNotebook(CHaikuTable& table, const char* name, int32_t target);
    // Renames folder 99999 in as notebook n. On failure the old folder is
    // put back and a notebook created for the import deleted; failCode is
    // returned. *oldParked tells whether n's old folder still stands under
    // its backup name.
    int32_t SwapIn(int32_t n, bool created, int32_t failCode, bool* oldParked);
    void AddFault(CLibString& errors, const char* message);

    int32_t progressTotal_ = 0;
    int64_t textBytes_ = 0;  // the bytes of the lines pass 0 read
    std::optional<TextFileKind> textKind_;  // the file's kind as pass 0 judged it
    int32_t newNumber_ = -1;
    int32_t faults_ = 0;
    // The lines of the text import's passes so far: one look at the stop
    // every kStopPointItems of them, across both passes.
    int64_t stopSteps_ = 0;
    std::atomic<int32_t> threadResult_{-1};
    std::atomic<int32_t> busy_{0};
};
