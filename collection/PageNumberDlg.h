// CPageNumberDlg: asks for the number of a page to show ("指定のページを表示
// します。"). The caller sets the minimum (0), the count (the number of
// pages) and the proposed number, runs it, and reads the number after OK.
// OK accepts minimum <= number < count; a text that is not an integer,
// a number below the minimum or at the count and above keep the dialog
// open with their messages.
#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;
class PlenarUi;

class CPageNumberDlg : public QDialog {
    Q_OBJECT
public:
    // ui shows the messages (CMessageBoxDlg when none is given).
    explicit CPageNumberDlg(QWidget* parent = nullptr, PlenarUi* ui = nullptr);

    int minimum = 0;
    int count = 0;
    int number = 0;

    int exec() override;
    void accept() override;  // OnOK

    QLineEdit* Edit() const { return edit_; }
    QPushButton* ShowButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    int Message(const char* text);

    PlenarUi* ui_;
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
