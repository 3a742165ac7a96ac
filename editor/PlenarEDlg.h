// CPlenarEDlg: the collection editor's one window. It shows the collection
// two pages at a time as an open Japanese book read from right to left (the
// right view page s - 1, the left view page s, s the even spread index),
// turns pages, and carries the editing commands: undo, new text, paste a
// file, insert and delete pages, settings, print, save and close. On the
// pages the left button drags an item, the right button edits the item
// under the cursor or writes a new text there, and a dropped file is pasted
// at the cursor. Every change goes through a model operation that first
// takes an undo snapshot.
//
// At start it opens a collection file (no command line) or builds a new
// collection from the "work.csv" named on the command line; when neither
// gives a collection it closes itself.
#pragma once
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <array>
#include <string>
#include <vector>

#include "collection/PlenarWidgets.h"
#include "editor/PlenarESettings.h"

class CPlenarEApp;
class CPlenarPageView;
class QLabel;
class QPushButton;
struct CollectionPage;
struct PageViewMetrics;

class CPlenarEDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the window.
    enum ButtonId {
        kCover = kTurnCover, kLast = kTurnLast, kNext = kTurnNext, kPrev = kTurnPrev, kGoTo = 9,
        kSettings = 10, kPrint = 11, kUndo = 12, kPaste = 13, kNewText = 14, kInsertPage = 15,
        kDeletePage = 16, kSave = 1, kClose = 2,
    };

    // Reads the settings of PLENAR_EDIT into the window and the model.
    CPlenarEDlg(CPlenarEApp& app, std::string commandLine, bool pathOk, QWidget* parent = nullptr);
    // Writes the settings back.
    ~CPlenarEDlg() override;

    // ---- commands -------------------------------------------------------
    void OnCoverPage();
    void OnPrevPage();
    void OnNextPage();
    void OnLastPage();
    void OnGoToPage();
    void OnUndo();
    void OnNewText();
    void OnPasteFile();
    void OnInsertPage();
    void OnDeletePage();
    void OnSettings();
    void OnPrint();
    // Save; the window stays open whatever the result.
    void OnOK();
    // The close flow: its questions, the window rectangle, the collection
    // freed, the window ended. It may return to editing.
    void OnCancel();
    // The start-up: opens or builds the collection; closes when neither.
    void OnLoad();
    // 0 saved, 1 not saved.
    int SaveAs();

    void ShowSpread(int pageIndex);
    void RefreshSpread();
    void UpdateButtons();
    // The side the page dialogs offer (0 right, 1 left); sets the
    // restriction when only one page of the spread exists.
    int GetTargetSide(int* restriction) const;

    // ---- mouse editing (screen coordinates) -------------------------------
    // 0 no page, 1 right view, 2 left view; selects the target there.
    int HitPage(const QPoint& screen);
    bool SelectTarget(const QPoint& screen, float x, float y, int view);
    bool BeginDrag(const QPoint& screen);
    void UpdateDragFrame(const QPoint& screen);
    int EndDrag();
    void OnLButtonDown(const QPoint& screen);
    void OnMouseMove(const QPoint& screen);
    void OnLButtonUp(const QPoint& screen);
    void OnPageRightClick(const QPoint& screen);
    // Pastes the file onto the target page at x, y: 0 done, 1 refused.
    int PasteFile(const std::string& path, float x, float y);
    // The first of the dropped files (CP932 paths) at the screen point.
    void OnDropFiles(const std::vector<std::string>& paths, const QPoint& screen);

    // ---- state the tests read -------------------------------------------
    int Spread() const { return spread_; }
    QPushButton* Button(ButtonId id) const;
    QLabel* PageCountLabel() const { return pageCount_; }
    QLabel* HintLabel() const { return hint_; }
    CPlenarPageView* RightView() const { return views_[0]; }
    CPlenarPageView* LeftView() const { return views_[1]; }
    CPlenarPageView* View(int view) const { return views_[static_cast<size_t>(view)]; }
    bool Dragging() const { return drag_.active; }
    int DragItem() const { return drag_.item; }
    float DragDx() const { return drag_.dx; }
    float DragDy() const { return drag_.dy; }
    const QPolygon& DragFrame() const { return drag_.frame; }
    int TargetPage() const { return target_.valid ? target_.page : -1; }
    const std::string& CollectionPath() const { return pldPath_; }
    const EditorSettings& Settings() const { return settings_; }

    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

    // The window menu's commands: 16 opens the About box. The menu is the
    // window's context menu (a right click beside the pages, or the menu
    // key), since the window manager's own menu takes no items of a program.
    static constexpr int kSysAbout = 16;
    void OnSysCommand(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Control {
        QWidget* widget;
        QRect base;  // as first created
        int kind;    // anchor kind (4 hint, 5 bottom right)
    };
    struct Target {
        bool valid = false;
        int page = 0;
        int view = 0;
        QPoint screen;
        float x = 0, y = 0;
    };
    struct Drag {
        bool active = false;
        int page = 0;
        int item = 0;
        float x = 0, y = 0, w = 0, h = 0;
        float dx = 0, dy = 0;
        QPoint start;
        int view = 0;
        QPolygon frame;
    };

    void OnInitDialog();
    void ArrangeControls(int cx, int cy);
    void DrawPageView(int view, QPainter& painter, const QRect& rect);
    void RedrawView(int view);
    void ReleaseShownPictures();
    QRect ViewScreenRect(int view) const;
    // Whether the screen point is on a shown page view.
    bool OnPageView(const QPoint& screen) const;
    PageViewMetrics ViewMetrics(int view) const;
    CollectionPage* TargetPagePtr();

    CPlenarEApp& app_;
    std::string commandLine_;
    bool pathOk_;
    std::string pldPath_;
    EditorSettings settings_;
    int spread_ = 0;
    int lastPageNumber_ = 0;
    int baseWidth_ = 0;
    int baseHeight_ = 0;
    std::array<QRect, 2> baseViews_{};          // right, left as first created
    std::array<CPlenarPageView*, 2> views_{};   // right 1002, left 1000
    std::array<QPixmap, 2> pageImages_{};       // the pages as last drawn
    PlenarButtonTable buttons_;
    std::vector<Control> controls_;
    QLabel* pageCount_ = nullptr;
    QLabel* hint_ = nullptr;
    Target target_;
    Drag drag_;
    bool closing_ = false;
    bool closeAfterPrint_ = false;
};
