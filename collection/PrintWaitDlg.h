// CPrintWaitDlg: the small modeless window "印刷中" that shows how far a
// print job is ("%d/%d枚") and lets the user stop it ("中止" or Esc). It is
// made without an owner and shown at once.
#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

class CPrintWaitDlg : public QDialog {
    Q_OBJECT
public:
    CPrintWaitDlg();

    // The progress line (CP932).
    void SetProgress(const std::string& text);
    QString Progress() const;
    // Handles every waiting event of the program (so its windows repaint
    // and stay usable) and returns 1 once the user has stopped the job.
    virtual int CheckCancel();

    // The stop button and Esc: the job ends after the current page.
    void reject() override;  // OnCancel
    int Cancelled() const { return cancel_; }
    QPushButton* StopButton() const { return stop_; }

private:
    int cancel_ = 0;
    QLabel* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
};
