// CPlenarVDlg: the viewer's main window. It shows the collection two pages
// at a time as an open Japanese book read from right to left (the right view
// page s - 1, the left view page s, s the even spread index), turns pages by
// its buttons and by clicks on a page, jumps to a page number, changes the
// display settings until the viewer closes, and prints. It edits and saves
// nothing.
#pragma once
#include <QDialog>
#include <QRect>
#include <array>
#include <string>

#include "collection/PlenarWidgets.h"

class CPlenarPageView;
class CPlenarVApp;
class QPushButton;

class CPlenarVDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the template, for the button table.
    enum ButtonId { kLast = kTurnLast, kNext = kTurnNext, kGoTo = 9, kPrev = kTurnPrev,
                    kCover = kTurnCover, kSettings = 12, kPrint = 11, kClose = 2 };

    CPlenarVDlg(CPlenarVApp& app, std::string commandLine, bool pathOk, QWidget* parent = nullptr);
    ~CPlenarVDlg() override;

    void OnCoverPage();
    void OnPrevPage();
    void OnNextPage();
    void OnLastPage();
    void OnGoToPage();
    void OnPrint();
    void OnSettings();
    // The start-up: opens the collection of the command line or the one
    // chosen in the open dialog; runs the close flow when none was loaded.
    void OnLoad();
    // The close flow: asks when pages exist, stores the window rectangle,
    // frees the collection and ends the window. Deferred while printing.
    void OnCancel();

    void ShowSpread(int pageIndex);
    void RefreshSpread();
    int Spread() const { return spread_; }
    QPushButton* Button(ButtonId id) const;
    CPlenarPageView* RightView() const { return views_[0]; }
    CPlenarPageView* LeftView() const { return views_[1]; }
    // A click at a point of the window (client coordinates).
    void OnLButtonDown(const QPoint& point);

    void reject() override { OnCancel(); }

    // The window menu's commands: 16 opens the About box. The menu is the
    // window's context menu (a right click beside the pages), since the
    // window manager's own menu takes no items of a program.
    static constexpr int kSysAbout = 16;
    void OnSysCommand(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    void ArrangeControls(int cx, int cy);
    void UpdateButtons();
    void DrawPageView(int view, QPainter& painter, const QRect& rect);

    CPlenarVApp& app_;
    std::string commandLine_;
    bool pathOk_;
    std::string path_;  // the collection path
    int spread_ = 0;
    int baseWidth_ = 0;   // client size as first created
    int baseHeight_ = 0;
    std::array<QRect, 2> baseViews_{};  // right, left as first created
    std::array<CPlenarPageView*, 2> views_{};  // right 1002, left 1000
    PlenarButtonTable buttons_;
    bool closeAfterPrint_ = false;
    bool closing_ = false;
};
