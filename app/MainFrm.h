// CMainFrame: Kestrin's main window around the main view: the menu bar, the
// tool bar, the status bar (pane 1 carries the haiku count), the window
// placement kept in settings 11 and 12, the title "<title> - <notebook>
// 【<calendar caption>】" (rebuilt every minute when the date changes), help,
// the manual folders, and the save protocol (CNotebookSaver) that every
// save point of the program goes through.
//
// Closing asks the save question, runs the automatic backup and writes the
// settings; the end of the session (the session manager's commit request,
// SIGTERM) saves without a question.
#pragma once
#include <QMainWindow>
#include <map>

#include "app/SaveProtocol.h"
#include "base/core/MultiTimer.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class CKestrinView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // The program's main window (null before it exists).
    static CMainFrame* Instance();

    // Creates the view and runs its first update.
    void CreateView();
    CKestrinView* View() const { return view_; }

    // The save protocol (see SaveProtocol.h).
    CNotebookSaver& Saver() { return saver_; }
    int SaveIfModified(int showErrors, int kind) { return saver_.SaveIfModified(showErrors, kind); }
    int TakeRevisionSnapshot() { return saver_.TakeRevisionSnapshot(); }
    int RestoreRevisionSnapshot() { return saver_.RestoreRevisionSnapshot(); }
    int RunAutoBackup(int showErrors) { return saver_.RunAutoBackup(showErrors); }

    // Applies the stored placement: maximised (setting 12) or the stored
    // rectangle (setting 11) when it is usable; the default size otherwise.
    void ApplyPlacement();
    // Rebuilds the window title.
    Q_INVOKABLE void OnUpdateTitle();
    // The title text of the current notebook (CP932).
    std::string TitleText() const;

    // The session manager's commit request: the session's end (below) with
    // the display. Returns true (the session may end). The session manager
    // may still cancel the end, so the window stays usable.
    bool OnQueryEndSession();
    // The session's end, without a question or a box: the notebook's save
    // (when saveNotebook), the writes that open dialogs keep, the settings,
    // the automatic backup (when saveNotebook), the free-space reserve.
    // Without the display the window's place is the last one known, and
    // nothing asks the display server.
    enum EndDisplay { kEndWithDisplay, kEndWithoutDisplay };
    void EndSession(EndDisplay display, bool saveNotebook);
    // Whether a session-end save ran.
    bool SessionEnded() const { return sessionEnded_; }
    // The close was accepted: the window goes and the program ends.
    bool Closing() const { return closing_; }

    // Commands of the frame.
    void OnHelpFinder();
    // F1: the help of the main window (its context).
    void OnHelp();
    // Shift+F1: the next click chooses the help: a command of a menu or the
    // tool bar gives that command's context, anything else in the window
    // the main window's; Esc leaves the mode.
    void OnContextHelp();
    bool InContextHelpMode() const { return contextHelp_ != nullptr; }
    // Opens the help file at a context (0: its default page); without a
    // help file the user is told so.
    void WinHelp(unsigned context);
    // The context last asked of WinHelp (tests).
    unsigned LastHelpContext() const { return lastHelpContext_; }
    void OpenManualFolder(int pdf);
    bool ToolBarShown() const;
    bool StatusBarShown() const;
    void ShowToolBar(bool show);
    void ShowStatusBar(bool show);

    // Enables, disables and marks every menu and tool-bar action by the
    // view's rules.
    void UpdateCommandUI();
    QAction* Action(int id) const;
    QToolBar* ToolBar() const { return toolBar_; }
    QLabel* CountPane() const { return countPane_; }

    // The window rectangle and state kept for setting 11 and 12.
    void GetPlacement(int rect[4], int* state) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void startTimer();
    // askWindow: the window's rectangle is taken again first (the display
    // is there).
    void storeSettings(bool askWindow);
    QAction* makeAction(int id);
    void trackGeometry();
    static void postToFrame(void* window, int32_t message);

    CNotebookSaver saver_;
    CKestrinView* view_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* countPane_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    std::map<int, QAction*> actions_;
    CMultiTimer timer_;
    int rect_[4] = {0, 0, 0, 0};
    int state_ = 0;  // 0 normal, 1 maximised, 2 minimised
    QObject* contextHelp_ = nullptr;  // the Shift+F1 mode while it runs
    unsigned lastHelpContext_ = 0;
    bool sessionEnded_ = false;
    bool closing_ = false;
};
