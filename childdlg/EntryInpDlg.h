// CEntryInpDlg: what the dialogs that add or change one stored entry share.
// Run mode 0 adds, 1 changes; "決定(&S)" stores the entry and "中止(&E)"
// cancels. Typing in a watched field after the dialog was filled marks the
// entry changed and has the subclass decide whether "決定(&S)" is enabled.
#pragma once
#include "childdlg/KestrinDialog.h"

class CColorButton;
class CColorEdit;
class QRect;

class CEntryInpDlg : public CKestrinDialog {
    Q_OBJECT
public:
    CColorButton* OkButton() const { return ok_; }
    CColorButton* CancelButton() const { return cancel_; }
    // 1 when the entry was stored by the last run, else 0.
    int Result() const { return result_; }

protected:
    explicit CEntryInpDlg(QWidget* parent = nullptr);

    // "決定(&S)" (accept) and "中止(&E)" (reject) at their rectangles in
    // pixels, neither an auto-default button.
    void MakeOkCancel(const QRect& ok, const QRect& cancel);
    // Typing in the field counts as a change once the dialog is filled.
    void WatchField(CColorEdit* field);
    // The start of a run: nothing stored, nothing typed. false, after a
    // notice naming the dialog's class, for a mode other than 0 or 1.
    bool BeginRun(int runMode, const char* className);
    // The fields are filled: typing counts from now; the ok button is
    // checked once.
    void Filled();
    // Enables "決定(&S)" as the fields stand (called only once filled).
    virtual void updateOk() = 0;

    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    int ready_ = 0;
    int changed_ = 0;
    int result_ = 0;
    int runMode_ = 0;
};
