// How the open notebook, held in memory by the data store, goes back to its
// folder: the save point with its questions, the atomic swap through the
// temporary notebook folder 99999, the revision snapshot that makes the
// last creation or revision undoable, and the automatic backup.
//
// A save writes the notebook into folder 99999 (prepared with the notebook's
// "db_dtver.dat" and "db_title.dat"), renames the notebook folder n to
// n + "_$$$", renames 99999 to n and removes n + "_$$$". Until the second
// rename the notebook folder is untouched; a failed second rename gives the
// "_$$$" folder its name back. A folder that should have been removed is
// checked to be gone, so a removal that left files behind is reported.
//
// Destinations changed without a haiku change are written on their own at
// every save point (no swap, no question), since the store is shared by all
// notebooks and lives outside the notebook folder.
//
// The save-enable flag, once cleared, stays cleared for the run. A notebook
// that could not be opened is not saved either ("unloaded"), until another
// one is opened.
//
// Messages go through CMsgDlg over the owner window.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

// The second argument of SaveIfModified: what the save point is for.
enum SaveQueryKind : int {
    kSaveWithoutQuestion = 0,  // session end; after a re-index on opening, or the
                               // update of haiku saved awaiting the index
    kSaveAtExit = 1,           // the program is closed
    kSaveBeforeOperation = 2,  // an operation on the notebook's files
    kSaveBeforeReplace = 3,    // an operation that may replace the notebook
};

// Results of SaveIfModified.
enum SaveResult : int {
    kSaveOk = 0,
    kSaveBodyFailed = 1,
    kSaveIndexFailed = 2,
    kSaveDestinationsFailed = 3,
    kSaveAuthorsFailed = 4,
    kSaveStay = 8,
    kSaveDiscarded = 9,
    kSaveRemoveTempFailed = 10,
    kSavePrepareTempFailed = 11,
    kSaveRemoveLeftoverFailed = 12,
    kSaveMoveAsideFailed = 13,
    kSaveMoveInFailed = 14,
    kSaveRemoveOldFailed = 15,
};

class CNotebookSaver {
public:
    explicit CNotebookSaver(QWidget* owner = nullptr) : owner_(owner) {}

    void SetOwner(QWidget* owner) { owner_ = owner; }
    // Called after a write purged deleted haiku from the table, with the
    // table rows they held (ascending, as numbered before the purge): every
    // row after them moved up, so whatever holds table rows (the list) must
    // be refilled.
    using PurgeHook = std::function<void(const std::vector<int32_t>& removedRows)>;
    void SetPurgeHook(PurgeHook hook) { purged_ = std::move(hook); }

    int SaveIfModified(int showErrors, int kind);
    // Writes the in-memory notebook into the folder that settings 6-8 name
    // now: 0, or 1 body, 2 search index, 3 destinations, 4 authors. Haiku
    // awaiting the index are indexed first, without a window; when that
    // update fails they are written awaiting it, for the next open.
    int SaveNotebookFiles(int showErrors, int32_t number);
    // 0; 1-4 from SaveNotebookFiles; 5 folder 99999 could not be removed;
    // 6 it could not be prepared. The snapshot belongs to the current
    // notebook (setting 5) of this moment.
    int TakeRevisionSnapshot();
    // 0; 6 the notebook folder could not be moved aside, or the snapshot is
    // not the current notebook's (nothing is touched then); 7 folder 99999
    // could not be moved in; 8 the old folder could not be removed.
    int RestoreRevisionSnapshot();
    // The snapshot dropped: flag off, its folder 99999 removed. Every load
    // of a notebook from disk starts with it, since the state the snapshot
    // was taken from is gone then.
    void DropRevisionSnapshot();
    // Flag off only: folder 99999 has been taken over by another writer
    // (an import). Safe on any thread.
    void ForgetRevisionSnapshot() { snapshot_ = 0; }
    // 0 done or not due; 1 failed.
    int RunAutoBackup(int showErrors);

    int SaveEnabled() const { return saveEnabled_; }
    void DisableSaving() { saveEnabled_ = 0; }
    // 1 while folder 99999 holds a snapshot of the current notebook.
    int HasSnapshot() const;
    void SetNotebookUnloaded(bool unloaded) { unloaded_ = unloaded; }
    bool NotebookUnloaded() const { return unloaded_; }

private:
    void notice(const char* text) const;
    void noticeCode(const char* format, int code) const;

    QWidget* owner_ = nullptr;
    PurgeHook purged_;
    int saveEnabled_ = 1;
    std::atomic<int> snapshot_{0};
    int32_t snapshotNumber_ = -1;  // the notebook the snapshot was taken of
    bool unloaded_ = false;
};

// The folder of a notebook number ("%s/%05d" of the data folder) and the
// same with "_$$$".
std::string NotebookFolderOf(int32_t number);

// When the open notebook's files were last written, in seconds since the
// epoch (0: unknown, no notebook open): its last save in this run, else the
// time of its haiku file when it was loaded. Any thread.
int64_t NotebookLastSavedAt();
// The same moment on the local clock: NotebookLastSavedAt shifted by the
// time zone's offset at that moment (0: unknown). For a thread that must
// take no lock of the C library's time zone.
int64_t NotebookLastSavedLocal();
// Called by the notebook's load with its haiku file (null: none open).
void NoteNotebookLoaded(const char* haikuFile);
