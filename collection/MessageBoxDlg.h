// CMessageBoxDlg: the message box of the collection programs. Every
// message, warning and yes/no question of the editor and the viewer goes
// through it, with the flags of the system message box (PlenarUi.h):
// 0x0F one button "閉じる" (0) or "はい(&Y)" and "いいえ(&N)"; 0xF0 the
// warning (0x30) or question (0x20) icon; 0x100 "いいえ" is the default.
// Caption "俳句集", no close box, one line of text (a longer text is cut).
// Show returns 1 for "はい" or "閉じる", 2 for "いいえ" or Esc. The focus
// starts on the default; Tab, Shift+Tab and the arrow keys move it between
// the two buttons, and Enter and Space press the one that has it. Y and N
// answer "はい(&Y)" and "いいえ(&N)" with or without Alt; a key already held
// when the box shows (Enter, Esc and Space too) answers only once it has
// been released and pressed again (HeldKeys.h).
//
// QtPlenarUi (QtPlenarUi.h) hands the model's messages to it.
#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class PlenarUi;

class CMessageBoxDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMessageBoxDlg(QWidget* parent = nullptr);

    // Shows the box modally; text is CP932.
    int Show(const std::string& text, int flags);

    // Builds the box for the text and flags without running it (Show does
    // this first).
    void OnInitDialog(const std::string& text, int flags);

    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* TextLabel() const { return text_; }
    QLabel* WarningIcon() const { return warning_; }
    QLabel* QuestionIcon() const { return question_; }

    void accept() override { done(1); }
    void reject() override { done(2); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int flags_ = 0;
    QLabel* text_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* question_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Shows a message of a dialog: through ui when one is given (the programs'
// QtPlenarUi, a test's recorder), else in a CMessageBoxDlg over owner.
int ShowPlenarMessage(QWidget* owner, PlenarUi* ui, const std::string& text, int flags);
