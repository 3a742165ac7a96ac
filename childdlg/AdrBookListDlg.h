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

#include "childdlg/RecordListDlg.h"

class CSD_AdrBook;

class CAdrBookListDlg : public CRecordListDlg {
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

    int Chosen() const { return picked_; }
    int32_t ChosenRecord() const { return pickedRecord_; }

    void OnAdd() override;
    void OnChange() override;
    void OnDelete() override;
    // A click on the header of column 0 (name) or 1 (address).
    void OnColumnClick(int column);

private:
    void fillList();
    void emptyCursors();

    std::string current_;
    CSD_AdrBook* store_ = nullptr;
    int sortDirection_ = -1;
    int sortField_ = -1;
};
