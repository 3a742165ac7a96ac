// CDbcontDlg: the notebook manager. It lists every notebook of the data
// folder (name, haiku count, creation date) and works in one of three
// modes, set before it is shown:
//   0  open: pick the notebook to open; besides, create, rename, delete,
//      import and export notebooks and make a haiku collection of one;
//   1  copy target, 2 move target: pick the notebook the selected haiku go
//      to (only "新規作成(&N)" besides the pick).
//
//   CDbcontDlg dlg(parent);
//   dlg.SetMode(1);
//   if (dlg.DoModal() == 1) CopyTo(dlg.ChosenNumber());
//
// DoModal returns 1 (OK: ChosenNumber() is the pick; in mode 0 the open
// notebook's changes were saved or discarded at the user's word and its
// changed flag cleared) or 2 (cancel). In mode 0 the caller stores the
// chosen number as the current notebook and opens it. In modes 1 and 2 the
// open notebook and the system notebooks (90000 and above) cannot be
// picked. When an import in this showing replaced the open notebook, every
// way of closing ends with 1 and the open notebook's number, so that the
// caller opens it afresh.
//
// The open notebook's row is drawn in setting 70's colour, the system
// notebooks' rows on setting 71's. The list is the data store's notebook
// list, rebuilt when the dialog opens with the open notebook's live count.
// Enter picks, Esc closes.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class CColorButton;
class CSpreadList;

enum DbcontDlgMode : int {
    kDbcontOpen = 0,
    kDbcontCopyTarget = 1,
    kDbcontMoveTarget = 2,
};

// What the buttons show for the selected row.
struct DbcontButtons {
    bool ok = false;
    bool rename = false;
    bool remove = false;
    bool collection = false;
    bool exportNotebook = false;
    bool importNotebook = false;  // mode 0 only
    bool create = true;           // every mode
    bool toolsShown = true;       // rename, delete, collection, export, import
};

// The button states of a mode for a row (selected false: no row; number
// and count of the selected notebook; open the open notebook's number).
DbcontButtons DbcontButtonStates(int mode, bool selected, int32_t number, int32_t count, int32_t open);

// The name of a new notebook, asked with CDbcontCld in mode 0 until it is
// neither taken nor refused (each refusal told): true with the name, false
// when the user cancelled.
bool AskNewNotebookName(QWidget* parent, std::string& name);
// Tells the user why AddNotebook failed with code (-1 no number left,
// other: the folder could not be made).
void ShowAddNotebookFailure(QWidget* parent, int32_t code);
// Makes a haiku collection of notebook number: writes it as "work.csv" in
// the temporary folder and runs the collection editor on it, waiting over
// runOwner; hide puts the caller's windows out of the way for the run and
// restore brings them back. Failures are told over msgOwner. The work
// folder is removed whatever the editor did.
void MakeCollectionOf(int32_t number, QWidget* msgOwner, QWidget* runOwner,
                      const std::function<void()>& hide, const std::function<void()>& restore);

class CDbcontDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDbcontDlg(QWidget* parent = nullptr);
    ~CDbcontDlg() override;

    void SetMode(int mode) { mode_ = mode; }
    int Mode() const { return mode_; }
    int32_t ChosenNumber() const { return chosen_; }

    int DoModal();

    // The initial update (DoModal runs it; tests call it and drive the
    // handlers below without running the dialog).
    void OnInitDialog();
    void OnNewNotebook();
    void OnRename();
    void OnDelete();
    void OnImport();
    void OnExport();
    void OnMakeCollection();
    void OnColumnClick(int column);
    // A double-click on a grid row: the pick is posted, not run inside the
    // grid's notification.
    void OnDoubleClick(int row);
    // "選択(&S)".
    void OnPick();

    // The notebook of the selected row: list index, -1 none.
    int SelectedIndex() const;
    DbcontButtons Buttons() const;
    bool ReplacedCurrent() const { return replacedCurrent_; }
    CSpreadList* Grid() const { return grid_; }
    CColorButton* Button(int id) const;
    unsigned HelpContext() const;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Q_INVOKABLE void onPostedPick();
    void bindGrid();
    void selectRow(int row, bool scroll);
    void selectNotebook(int32_t number);
    void updateButtons();
    int32_t attrInt(int index, int kind) const;

    int mode_ = kDbcontOpen;
    int32_t chosen_ = -1;
    bool replacedCurrent_ = false;
    CSpreadList* grid_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* close_ = nullptr;
    CColorButton* create_ = nullptr;
    CColorButton* rename_ = nullptr;
    CColorButton* remove_ = nullptr;
    CColorButton* collection_ = nullptr;
    CColorButton* export_ = nullptr;
    CColorButton* import_ = nullptr;
};
