// The progress window on Qt Widgets: the ProgressWindow port of
// platform/ui/port/UiPort.h (installed by InstallQtUiPorts), and the dialog
// it shows.
//
// The dialog is modal, has a title bar without a close button, and is laid
// out in dialog units of its font (9 pt "ＭＳ ゴシック" unless the session
// says otherwise, drawn with the nearest installed face): the icon and two
// lines at the top, a third line above the bar, the abort button "中断(&X)"
// centred below. Esc and Enter end nothing; what a close request of the
// window manager or a click of the button does is the session's rule. The
// worker's updates arrive as queued calls on the user-interface thread.
//
// Object names for tests: "line1", "line2", "line3", "bar", "abort", "icon".
#pragma once
#include <QDialog>

#include "platform/ui/port/UiPort.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class ProgressDialog final : public QDialog, public uiport::ProgressView {
    Q_OBJECT
public:
    ProgressDialog(QWidget* parent, uiport::ProgressSession& session);
    ~ProgressDialog() override;

    // Places the window, frame included, in the middle of the screen.
    void centreOnScreen();

    // ProgressView: any thread, never waits.
    void post(uiport::ProgressUpdate what) override;

    // The end code the session gave (0 while running).
    int endCode() const { return endCode_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void apply(uiport::ProgressUpdate what);
    void deliver(uiport::ProgressEvent event);
    void setIcon(int icon);

    uiport::ProgressSession& session_;
    uiport::ProgressState state_;
    QLabel* lines_[3] = {};
    QLabel* icon_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* abort_ = nullptr;
    bool attached_ = false;
    int endCode_ = 0;
};

// The port: shows a ProgressDialog for each run.
class QtProgressWindow final : public uiport::ProgressWindow {
public:
    // -1 when called off the user-interface thread or without a
    // QApplication.
    int exec(uiport::WindowHandle parent, uiport::ProgressSession& session) override;
};

}  // namespace ui
