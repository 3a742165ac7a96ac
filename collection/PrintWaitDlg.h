// CPrintWaitDlg: the small modeless window "印刷中" that shows how far a
// print job is ("%d/%d枚") and lets the user stop it ("中止" or Esc). It is
// shown at once, with the focus, as a transient window of its owner (the
// program's main window): the window manager keeps it above that window,
// not above other programs, and the modal main window does not block it.
#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

class CPrintWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPrintWaitDlg(QWidget* owner = nullptr);

    // The progress line (CP932), drawn at once.
    void SetProgress(const std::string& text);
    QString Progress() const;
    // Handles every waiting event of the program (so its windows repaint
    // and stay usable) and returns 1 once the user has stopped the job. The
    // first call first waits (at most kShowWaitMs) until the window is on
    // the screen, painted and focused.
    virtual int CheckCancel();

    // The stop button and Esc: the job ends after the current page.
    void reject() override;  // OnCancel
    int Cancelled() const { return cancel_; }
    QPushButton* StopButton() const { return stop_; }

    static constexpr int kShowWaitMs = 2000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void WaitUntilShown();

    int cancel_ = 0;
    bool waited_ = false;
    bool painted_ = false;  // painted while exposed
    QLabel* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
};
