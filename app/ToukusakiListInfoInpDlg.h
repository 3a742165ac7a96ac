// CToukuSakiListInfoInpDlg: adds a gathering/submission destination to the
// shared destination store or renames one. Names are unique (compared byte
// for byte after leading and trailing white space is removed) and the store
// is kept sorted by name.
//
//   CToukuSakiListInfoInpDlg dlg(this);
//   int row = -1;
//   if (dlg.Run(0, -1, &row) == 1) ...   // row: the new destination's row
//
// Run(RunMode 0 add / 1 change, row, result row out) returns 1 when a
// destination was stored; the result row is then its row in the sorted
// store, else the row passed in (-1 when adding).
#pragma once
#include "childdlg/EntryInpDlg.h"

class CColorEdit;
class QLabel;

class CToukuSakiListInfoInpDlg : public CEntryInpDlg {
    Q_OBJECT
public:
    explicit CToukuSakiListInfoInpDlg(QWidget* parent = nullptr);
    ~CToukuSakiListInfoInpDlg() override;

    int Run(int runMode, int row, int* resultRow);

    // Loads and fills the dialog as Run does, without running it; false
    // when the dialog would not be shown (a message was given).
    bool Prepare(int runMode, int row);

    CColorEdit* NameEdit() const { return name_; }
    int ResultRow() const { return resultRow_; }

public slots:
    void accept() override;

private:
    void initDialog();
    void updateOk() override;

    QLabel* prompt_ = nullptr;
    CColorEdit* name_ = nullptr;

    int row_ = -1;
    int resultRow_ = -1;
};
