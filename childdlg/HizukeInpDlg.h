// CHizukeInpDlg: asks for one exact date (calendar combo, year, month and
// day, see DateEntry.h), under a caption "<title text> - <caption part>" and
// a caller's explanation.
//
//   CHizukeInpDlg dlg(this);
//   CDateTime upTo;
//   if (dlg.Run("メール送信履歴削除日付入力", "…まで削除します。", today, &upTo) == 1) ...
//
// Run returns 1 with the confirmed date (precision 0, 00:00:00), or 0 with
// the date given when the user cancelled ("中止(&E)" or the close box). The
// given date is shown in the era form of the options; "決定(&X)" is enabled
// once a calendar is chosen and the three fields hold something; a date that
// does not read is reported ("日が１～２９の範囲外です。" and the like) and
// the dialog stays open.
#pragma once
#include <string>

#include "base/core/DateTime.h"
#include "childdlg/DateEntry.h"
#include "childdlg/KestrinDialog.h"

class CColorButton;
class QLabel;

class CHizukeInpDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CHizukeInpDlg(QWidget* parent = nullptr);
    ~CHizukeInpDlg() override;

    int Run(const char* captionPart, const char* explanation, const CDateTime& dateIn,
            CDateTime* dateOut);

    // The controls (object names "calendar", "year", "month", "day", "ok",
    // "cancel", "explanation"), for tests.
    const DateControls& Controls() const { return date_; }
    CColorButton* OkButton() const { return ok_; }
    CColorButton* CancelButton() const { return cancel_; }

    // Fills the dialog as Run does, without running it (for pictures).
    void Prepare(const char* captionPart, const char* explanation, const CDateTime& dateIn);

public slots:
    void accept() override;
    void reject() override;

private:
    void initDialog();
    void onChange();
    void updateOk();

    DateControls date_;
    QLabel* explanationLabel_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;

    int ready_ = 0;
    int changed_ = 0;
    int result_ = 0;
    std::string captionPart_;
    std::string explanation_;
    CDateTime dateGiven_;
    CDateTime dateConfirmed_;
};
