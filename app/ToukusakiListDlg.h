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

#include "childdlg/RecordListDlg.h"

class CToukusakiListDlg : public CRecordListDlg {
    Q_OBJECT
public:
    explicit CToukusakiListDlg(QWidget* parent = nullptr);
    ~CToukusakiListDlg() override;

    // Shows the list with the destination of that name selected (when it
    // exists); 1 and the row of the destination picked, else 0 and -1.
    int Run(const char* name, int* pickedRow);

    // Fills the dialog as Run does, without running it.
    void Prepare(const char* name);

    int Picked() const { return picked_; }
    int PickedRow() const { return pickedRecord_; }

    void OnAdd() override;
    void OnChange() override;
    void OnDelete() override;

private:
    void loadList();

    std::string name_;
};
