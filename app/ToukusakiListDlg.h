// CToukusakiListDlg: the shared list of gathering/submission destinations
// ("投句先.dat"), where the user adds, renames and deletes destinations and
// picks one. Changes go into the store in memory at once (and stay when the
// choice is cancelled); the store is written at the next save point.
//
//   CToukusakiListDlg dlg(this);
//   int row = -1;
//   if (dlg.Run(currentName, &row) == 1) ...   // row: the destination picked
#pragma once
#include <string>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CSpreadList;

class CToukusakiListDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CToukusakiListDlg(QWidget* parent = nullptr);
    ~CToukusakiListDlg() override;

    // Shows the list with the destination of that name selected (when it
    // exists); 1 and the row of the destination picked, else 0 and -1.
    int Run(const char* name, int* pickedRow);

    // Fills the dialog as Run does, without running it.
    void Prepare(const char* name);

    CSpreadList* List() const { return list_; }
    CColorButton* AddButton() const { return add_; }
    CColorButton* ChangeButton() const { return change_; }
    CColorButton* DeleteButton() const { return delete_; }
    CColorButton* PickButton() const { return pick_; }
    int Picked() const { return picked_; }
    int PickedRow() const { return pickedRow_; }

    void OnAdd();
    void OnChange();
    void OnDelete();

public slots:
    void accept() override;

private:
    void loadList();
    void selectRow(int record);
    int selectedRecord() const;
    void updateButtons();

    CSpreadList* list_ = nullptr;
    CColorButton* add_ = nullptr;
    CColorButton* change_ = nullptr;
    CColorButton* delete_ = nullptr;
    CColorButton* pick_ = nullptr;
    CColorButton* cancel_ = nullptr;

    int ready_ = 0;
    int picked_ = 0;
    int pickedRow_ = -1;
    std::string name_;
};
