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
#include "childdlg/KestrinDialog.h"

class CColorButton;
class CColorEdit;
class QLabel;

class CToukuSakiListInfoInpDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CToukuSakiListInfoInpDlg(QWidget* parent = nullptr);
    ~CToukuSakiListInfoInpDlg() override;

    int Run(int runMode, int row, int* resultRow);

    // Loads and fills the dialog as Run does, without running it; false
    // when the dialog would not be shown (a message was given).
    bool Prepare(int runMode, int row);

    CColorEdit* NameEdit() const { return name_; }
    CColorButton* OkButton() const { return ok_; }
    CColorButton* CancelButton() const { return cancel_; }
    int ResultRow() const { return resultRow_; }
    int Result() const { return result_; }

public slots:
    void accept() override;

private:
    void initDialog();
    void updateOk();

    QLabel* prompt_ = nullptr;
    CColorEdit* name_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;

    int ready_ = 0;
    int changed_ = 0;
    int result_ = 0;
    int runMode_ = 0;
    int row_ = -1;
    int resultRow_ = -1;
};
