// CKestrinView: the only view of the main window. It owns no data: it loads
// the current notebook (setting 5) into the notebook data store, hosts the
// main list (CListDlg), which always fills it, and after every change brings
// the search index and the list up to date (AfterEdit). Every command of the
// menus, the tool bar and the list's pop-up reaches the view (OnCommand);
// each command has an update rule (IsCommandEnabled, IsCommandChecked).
#pragma once
#include <QWidget>
#include <cstdint>

class CListDlg;
class CMainFrame;

class CKestrinView : public QWidget {
    Q_OBJECT
public:
    CKestrinView(CMainFrame* frame, QWidget* parent);
    ~CKestrinView() override;

    // The first update: opens the current notebook (closing the window
    // without saving when it cannot), creates the list and posts the
    // start-up input request.
    void OnInitialUpdate();
    // 1 when the notebook of setting 5 is loaded, 0 when not (a message
    // was shown). After the first update a failed open leaves the store
    // empty and the notebook unsaved.
    int OpenCurrentNotebook();
    // focus: the table row to select after the refill, -1 the last row, 0
    // the first row, -2 no selection.
    void AfterEdit(int focus);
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

    // Notebook commands (KestrinViewCmdNotebook.cpp).
    void OnNewNotebook();
    void OnOpenNotebook();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    bool AreaCommand(int id, bool run);
    void onStartInput();
    void clearNotebookStore();
    // Makes notebook `number` the current one, opens it and refills the list.
    void openNotebook(int32_t number);
    bool listHasRows() const;
    bool rowSelected() const;

    CMainFrame* frame_;
    CListDlg* list_ = nullptr;
    bool initialUpdateDone_ = false;
};
