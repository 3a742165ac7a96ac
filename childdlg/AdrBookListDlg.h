// CAdrBookListDlg: the address-book picker of the mail dialog. Lists the
// entries of the store the caller owns (name, mail address), sorts them by a
// click on a column header, adds, changes and deletes entries (each change
// goes into the store in memory at once; the caller writes the file) and
// lets the user pick one.
//
//   CAdrBookListDlg dlg(this);
//   int32_t record = -1;
//   if (dlg.Run(&book, currentAddress, &record) == 1) ...  // record picked
#pragma once
#include <cstdint>
#include <string>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CSD_AdrBook;
class CSpreadList;

class CAdrBookListDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CAdrBookListDlg(QWidget* parent = nullptr);
    ~CAdrBookListDlg() override;

    // 1 when the user picked an entry (chosenRecord: its record), else 0
    // (chosenRecord -1). The entry whose address equals currentAddress is
    // selected at the start.
    int Run(CSD_AdrBook* store, const char* currentAddress, int32_t* chosenRecord);

    // Fills the dialog as Run does, without running it.
    void Prepare(CSD_AdrBook* store, const char* currentAddress);

    CSpreadList* List() const { return list_; }
    CColorButton* AddButton() const { return add_; }
    CColorButton* ChangeButton() const { return change_; }
    CColorButton* DeleteButton() const { return delete_; }
    CColorButton* PickButton() const { return pick_; }
    int Chosen() const { return chosen_; }
    int32_t ChosenRecord() const { return chosenRecord_; }

    void OnAdd();
    void OnChange();
    void OnDelete();
    // A click on the header of column 0 (name) or 1 (address).
    void OnColumnClick(int column);

public slots:
    void accept() override;

private:
    void fillList();
    void emptyCursors();
    void selectRecord(int32_t record);
    int32_t selectedRecord() const;
    void updateButtons();

    CSpreadList* list_ = nullptr;
    CColorButton* add_ = nullptr;
    CColorButton* change_ = nullptr;
    CColorButton* delete_ = nullptr;
    CColorButton* pick_ = nullptr;
    CColorButton* cancel_ = nullptr;

    int ready_ = 0;
    int chosen_ = 0;
    int32_t chosenRecord_ = -1;
    std::string current_;
    CSD_AdrBook* store_ = nullptr;
    int sortDirection_ = -1;
    int sortField_ = -1;
};
