// CKestrinView: the only view of the main window. It owns no data: it loads
// the current notebook (setting 5) into the notebook data store, hosts the
// main list (CListDlg), which always fills it, and after every change brings
// the search index and the list up to date (AfterEdit). Every command of the
// menus, the tool bar and the list's pop-up reaches the view (OnCommand);
// each command has an update rule (IsCommandEnabled, IsCommandChecked).
#pragma once
#include <QWidget>
#include <cstdint>
#include <vector>

class CBitSet;
class CKigoDlg;
class CListDlg;
class CMainFrame;

class CKestrinView : public QWidget {
    Q_OBJECT
public:
    CKestrinView(CMainFrame* frame, QWidget* parent);
    ~CKestrinView() override;

    // The first update: opens the current notebook, or when it cannot be
    // read the first other notebook of the list; when neither opens, the
    // data restore is offered and the window closes without saving (at once
    // when the user stopped at the low-space question); creates the list
    // and, when the current notebook opened, posts the start-up input
    // request.
    void OnInitialUpdate();
    // 1 when the notebook of setting 5 is loaded, 0 when not (a message
    // was shown; *stopped tells whether the user stopped at the low-space
    // question or the program's end stopped the index update, which shows
    // none). Drops the revision snapshot first, whatever the outcome.
    // A search index or date list that does not read is rebuilt from the
    // haiku and saved while saving is on (otherwise the read message). A
    // failed open leaves the store empty and the notebook unsaved.
    int OpenCurrentNotebook(bool* stopped = nullptr);
    // focus: the table row to select after the refill, -1 the last row, 0
    // the first row, -2 no selection.
    void AfterEdit(int focus);
    // A save point purged the deleted haiku at these table rows (numbered as
    // before): the list is refilled with the same rows selected, focused and
    // at the top (the purged haiku were not shown), and the last moved block
    // and the followed rows (FollowPurges) follow their haiku.
    void AfterPurge(const std::vector<int32_t>& removedRows);
    // Purges the deleted haiku from the table (a delete or a move to
    // another notebook); the last moved block and the followed rows follow
    // their haiku.
    void PurgeTable();
    // While set (not owned), these table rows follow every purge, this
    // view's and a save point's, as the last moved block does: a purged row
    // drops out, the others move up over the purged rows before them.
    void FollowPurges(CBitSet* rows) { followedRows_ = rows; }
    // The table row shown after / before the haiku in the edit cursor,
    // wrapping around; -1 when the cursor holds no row or nothing is shown.
    int GetNextDisplayedRecord() const;
    int GetPrevDisplayedRecord() const;

    CListDlg* List() const { return list_; }
    CMainFrame* Frame() const { return frame_; }

    // Commands.
    bool IsCommandAvailable(int id) const;  // its handler exists
    bool IsCommandEnabled(int id) const;
    bool IsCommandCheckable(int id) const;
    bool IsCommandChecked(int id) const;
    void OnCommand(int id);
    // A double click or Enter on a grid row.
    void ReviseListRow(int gridRow);

    // The table rows of the selected grid rows in set (made with room for
    // every record), widened over revision chains as a move or copy takes
    // them (unless widenChains is false); the number of records in the set,
    // 0 when nothing is selected.
    int GetSelectedRecords(CBitSet* set, bool widenChains = true);
    // Moves the selection (chains whole) as one block in front of table row
    // position (0 the top, kMoveToEnd the end) and selects it.
    void MoveSelectedRows(int position);
    static constexpr int kMoveToEnd = 0x7FFFFFFF;
    // The last moved block: its first table row and the row just after it.
    int LastMovedFirst() const { return lastMovedFirst_; }
    int LastMovedEnd() const { return lastMovedEnd_; }
    // Copies (move: moves) the selection, chains whole, into notebook
    // target; the haiku the target already holds are listed afterwards.
    void CopySelectionToNotebook(int target, bool move);
    // Moves the selection in front of the haiku shown at grid line n
    // (1-based); false when n is outside 1..rows.
    bool MoveToGridLine(int line);
    // index 0-3: small, medium, large, largest.
    void SetListFontSize(int index);
    // The season-word dialog, once created (null before).
    CKigoDlg* KigoDialog() const { return kigoDlg_; }

    // The commands of one area, each area in its own source file. With run
    // false: whether the area handles id; with run true: runs it and returns
    // whether it did.
    bool HaikuCommand(int id, bool run);       // KestrinViewCmdHaiku.cpp
    bool ViewCommand(int id, bool run);        // KestrinViewCmdView.cpp
    bool NotebookCommand(int id, bool run);    // KestrinViewCmdNotebook.cpp
    bool BackupCommand(int id, bool run);      // KestrinViewCmdBackup.cpp
    bool SearchCommand(int id, bool run);      // KestrinViewCmdSearch.cpp
    bool PrintCommand(int id, bool run);       // KestrinViewCmdPrint.cpp
    bool OnlineCommand(int id, bool run);      // KestrinViewCmdOnline.cpp
    bool CollectionCommand(int id, bool run);  // KestrinViewCmdCollection.cpp

    // Print command (KestrinViewCmdPrint.cpp).
    void OnPrintHaiku();
    // Notebook commands (KestrinViewCmdNotebook.cpp).
    void OnNewNotebook();
    void OnOpenNotebook();
    void OnImportNotebook();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    // Moves the remembered block and the followed rows up over the purged
    // rows before them.
    void ShiftOverPurged(const std::vector<int32_t>& removedRows);
    bool AreaCommand(int id, bool run);
    void onStartInput();
    void clearNotebookStore();
    // The steps of OpenCurrentNotebook.
    // The notebook's files into the store (the low-space question first):
    // false once a file did not read (its message shown) or the writer
    // stopped at the question (*stopped). *indexUnread: the search index
    // did not read and is to be built anew (only while saving is on).
    bool loadNotebookFiles(bool* indexUnread, bool* stopped);
    // What the search index needs at the open, once the files are loaded.
    enum class IndexWork { None, Rebuild, UpdateMarked, UpdateAwaiting };
    IndexWork indexWorkAtOpen(bool indexUnread);
    // Does that work and saves the notebook; false when it failed and the
    // notebook is not to be opened (its message shown), or when the
    // program's end stopped it (*stopped, no message). An update of haiku
    // that were only awaiting the index may fail: the notebook opens with
    // them unindexed.
    bool bringIndexUpToDate(IndexWork work, bool* stopped);
    // A failed open: the store emptied, nothing to save.
    void dropFailedNotebook();
    // After the current notebook failed to open at start: opens the first
    // other notebook of the list as the current one; false when there is
    // none or it does not open either (setting 5 is then as it was).
    // *stopped as OpenCurrentNotebook gives it.
    bool openOtherNotebookAtStart(bool* stopped);
    // The data restore (CRestoreDlg) over parent; after a restore nothing
    // is saved and the close is queued (the restart program, started by
    // the dialog, brings the program up again). Whether it restored.
    bool runRestore(QWidget* parent);
    // Makes notebook `number` the current one, opens it and refills the list.
    void openNotebook(int32_t number);
    bool listHasRows() const;
    bool rowSelected() const;

    // Haiku commands (KestrinViewCmdHaiku.cpp).
    void OnReviseHaiku();
    void OnUndoRevision();
    void OnDeleteHaiku();
    void OnUndeleteHaiku();
    void OnMoveToLine();
    void OnCopyOrMoveToNotebook(bool move);
    void SelectRows(int how);
    // View commands (KestrinViewCmdView.cpp).
    void OnKigoDictionary();
    void OnSocietyList();
    void OnRebuildIndex();
    // Online commands (KestrinViewCmdOnline.cpp).
    void OnProgramUpdate();
    void OnWebLink();
    // Collection commands (KestrinViewCmdCollection.cpp).
    void OnMakeCollection();
    void RunCollectionProgram(int setting, const char* workFile, const char* failure);

    CMainFrame* frame_;
    CListDlg* list_ = nullptr;
    int lastMovedFirst_ = 0;
    int lastMovedEnd_ = kMoveToEnd;
    CBitSet* followedRows_ = nullptr;
    CKigoDlg* kigoDlg_ = nullptr;
};
