// CToukuInfoInpDlg: enters or changes one gathering/submission entry of the
// haiku in the edit cursor: the destination (picked from the destination
// list), the submission date (required), the publication date, the
// evaluation and a remark. "登録(&S)" writes the entry into the cursor's
// entry list at once (the list stays sorted by submission date); the haiku
// itself is stored later by the haiku input dialog.
//
//   CToukuInfoInpDlg dlg(this);
//   int index = -1;
//   if (dlg.Run(0, -1, &index) == 1) ...   // index: the entry's new place
#pragma once
#include "childdlg/DateEntry.h"
#include "childdlg/KestrinDialog.h"

class CColorButton;
class CColorEdit;
class QLineEdit;

class CToukuInfoInpDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CToukuInfoInpDlg(QWidget* parent = nullptr);
    ~CToukuInfoInpDlg() override;

    // RunMode 0 add (entry index ignored), 1 change the entry at the index.
    // 1 when the entry was stored; the result index is its position in the
    // re-sorted list, else the index passed in (-1 when adding).
    int Run(int runMode, int entryIndex, int* resultIndex);

    // Fills the dialog as Run does, without running it; false when the
    // dialog would not be shown.
    bool Prepare(int runMode, int entryIndex);

    QLineEdit* DestinationEdit() const { return destination_; }
    CColorButton* SelectButton() const { return select_; }
    const DateControls& Submitted() const { return submitted_; }
    const DateControls& Published() const { return published_; }
    CColorButton* SubmittedToday() const { return submittedToday_; }
    CColorButton* PublishedToday() const { return publishedToday_; }
    CColorEdit* EvaluationEdit() const { return evaluation_; }
    CColorEdit* RemarkEdit() const { return remark_; }
    CColorButton* OkButton() const { return ok_; }
    CColorButton* CancelButton() const { return cancel_; }
    int Result() const { return result_; }
    int ResultIndex() const { return resultIndex_; }

    void OnSelectDestination();

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initDialog();
    void showEntry();
    void onChange();
    void updateOk();
    void today(const DateControls& date);

    CColorButton* select_ = nullptr;
    QLineEdit* destination_ = nullptr;
    DateControls submitted_;
    DateControls published_;
    CColorButton* submittedToday_ = nullptr;
    CColorButton* publishedToday_ = nullptr;
    CColorEdit* evaluation_ = nullptr;
    CColorEdit* remark_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;

    int ready_ = 0;
    int changed_ = 0;
    int result_ = 0;
    int runMode_ = 0;
    int entryIndex_ = -1;
    int resultIndex_ = -1;
    int eraFlag_ = 1;
    bool choosing_ = false;
};
