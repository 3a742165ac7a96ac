#include "app/MainFrm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>
#include <cstdio>
#include <functional>

#include "app/AppIcons.h"
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "base/core/Launcher.h"
#include "base/core/WinFile.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/FramePort.h"
#include "childdlg/SessionEndWrites.h"
#include "childdlg/msgdlg.h"
#include "data/CalendarCaption.h"
#include "data/ListFilter.h"
#include "data/NotebookList.h"
#include "data/RegistryEntries.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/WindowPlacement.h"

namespace {

CMainFrame* g_frame = nullptr;

void countSink(const char* text, void* context)
{
    auto* label = static_cast<QLabel*>(context);
    if (label) label->setText(qFromCp932(text ? text : ""));
}

}  // namespace

namespace {

// Help contexts: a command's is its id above 0x10000, a window's its
// resource number above 0x20000 (the main window is resource 128).
constexpr unsigned kHelpCommandBase = 0x10000;
constexpr unsigned kHelpMainWindow = 0x20000 + 128;

// The Shift+F1 mode: a question-mark cursor until a click or Esc.
class ContextHelpFilter : public QObject {
public:
    ContextHelpFilter(CMainFrame* frame, std::function<void(unsigned)> done)
        : QObject(frame), frame_(frame), done_(std::move(done))
    {
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
        qApp->installEventFilter(this);
    }
    ~ContextHelpFilter() override
    {
        qApp->removeEventFilter(this);
        if (!restored_) QApplication::restoreOverrideCursor();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            finish(0);
            return true;
        }
        if (event->type() != QEvent::MouseButtonPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Menus open as usual; a command in one is the choice.
        if (qobject_cast<QMenuBar*>(widget)) return false;
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            QAction* a = menu->actionAt(at);
            if (!a || a->menu() || a->isSeparator()) return false;
            for (QWidget* popup = QApplication::activePopupWidget(); popup;
                 popup = QApplication::activePopupWidget())
                popup->close();
            finish(kHelpCommandBase + static_cast<unsigned>(a->data().toInt()));
            return true;
        }
        if (widget->window() != frame_) {
            finish(0);
            return false;
        }
        unsigned context = kHelpMainWindow;
        if (auto* button = qobject_cast<QToolButton*>(widget)) {
            if (QAction* a = button->defaultAction(); a && a->data().toInt() > 0)
                context = kHelpCommandBase + static_cast<unsigned>(a->data().toInt());
        }
        finish(context);
        return true;
    }

private:
    // Ends the mode (the filter goes later, out of its own event) and
    // tells the frame; a context of 0 asks for no help.
    void finish(unsigned context)
    {
        qApp->removeEventFilter(this);
        if (!restored_) QApplication::restoreOverrideCursor();
        restored_ = true;
        auto done = done_;
        deleteLater();
        done(context);
    }

    CMainFrame* frame_;
    std::function<void(unsigned)> done_;
    bool restored_ = false;
};

}  // namespace

CMainFrame* CMainFrame::Instance() { return g_frame; }

CMainFrame::CMainFrame() : saver_(this)
{
    g_frame = this;
    setObjectName(QStringLiteral("MainFrame"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    createMenus();
    createToolBar();
    createStatusBar();
    startTimer();
    // F1 and Shift+F1, the framework's help keys of the main window.
    auto* help = new QAction(this);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    connect(help, &QAction::triggered, this, [this] { OnHelp(); });
    addAction(help);
    auto* contextHelp = new QAction(this);
    contextHelp->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    contextHelp->setShortcutContext(Qt::WindowShortcut);
    connect(contextHelp, &QAction::triggered, this, [this] { OnContextHelp(); });
    addAction(contextHelp);
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    idle->start(250);
    // What the dialogs below the program need of this window.
    FramePort port;
    port.saveIfModified = [this](int showErrors, int kind) { return SaveIfModified(showErrors, kind); };
    port.winHelp = [this](unsigned context) { WinHelp(context); };
    port.mainWindow = [this]() -> QWidget* { return this; };
    port.reloadCurrent = [this] {
        SD_honbun_setchanged(0);
        if (!view_) return;
        view_->OpenCurrentNotebook();
        view_->AfterEdit(0);
        OnUpdateTitle();
    };
    SetFramePort(port);
    // An import that takes over folder 99999 ends the undo.
    SetTempNotebookClaimHook([](void* saver) { static_cast<CNotebookSaver*>(saver)->ForgetRevisionSnapshot(); },
                             &saver_);
    // A save point's purge renumbers the table rows the list shows.
    saver_.SetPurgeHook([this](const std::vector<int32_t>& removed) {
        if (view_) view_->AfterPurge(removed);
    });
}

CMainFrame::~CMainFrame()
{
    timer_.Stop();
    SetCountStatusSink(nullptr, nullptr);
    if (g_frame == this) {
        ClearFramePort();
        SetTempNotebookClaimHook(nullptr, nullptr);
        SetCalendarPoster(nullptr);
        g_frame = nullptr;
    }
}

QAction* CMainFrame::makeAction(int id)
{
    auto found = actions_.find(id);
    if (found != actions_.end()) return found->second;
    const CommandInfo* info = FindCommand(id);
    auto* action = new QAction(qFromCp932(info ? info->text : ""), this);
    action->setData(id);
    std::string status, tip;
    SplitPrompt(info ? info->prompt : nullptr, &status, &tip);
    action->setStatusTip(qFromCp932(status));
    if (!tip.empty()) action->setToolTip(qFromCp932(tip));
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] {
        if (view_) view_->OnCommand(id);
    });
    actions_[id] = action;
    return action;
}

QAction* CMainFrame::Action(int id) const
{
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

void CMainFrame::createMenus()
{
    for (const MenuBarEntry* bar = MainMenuLayout(); bar->title; ++bar) {
        QMenu* menu = menuBar()->addMenu(qFromCp932(bar->title));
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
        for (const MenuEntry* e = bar->entries; e->id != -1; ++e) {
            if (e->sub) {
                QMenu* sub = menu->addMenu(qFromCp932(e->text));
                connect(sub, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
                QActionGroup* group = nullptr;
                for (const MenuEntry* s = e->sub; s->id != -1; ++s) {
                    if (s->id == 0) {
                        sub->addSeparator();
                        continue;
                    }
                    QAction* a = makeAction(s->id);
                    sub->addAction(a);
                    // The sort direction and the font size carry radio marks.
                    if (s->id == ID_SORT_ASCENDING || s->id == ID_SORT_DESCENDING ||
                        s->id == ID_FONT_LARGEST || s->id == ID_FONT_LARGE ||
                        s->id == ID_FONT_MEDIUM || s->id == ID_FONT_SMALL) {
                        if (!group) group = new QActionGroup(sub);
                        a->setCheckable(true);
                        group->addAction(a);
                    }
                }
            } else if (e->id == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(makeAction(e->id));
            }
        }
        if (bar->entries == MainMenuLayout()[5].entries) helpMenu_ = menu;
    }
    // The manual folders, each only when its folder exists; inserted at
    // position 2, so the PDF item ends above the Word item.
    std::string dir;
    const int manuals[2] = {ID_MANUAL_WORD, ID_MANUAL_PDF};
    for (int pdf = 0; pdf < 2; ++pdf) {
        if (!GetExistingManualDir(pdf, dir)) continue;
        const QList<QAction*> items = helpMenu_->actions();
        helpMenu_->insertAction(items.size() > 2 ? items[2] : nullptr, makeAction(manuals[pdf]));
    }
}

void CMainFrame::createToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar"));
    toolBar_->setWindowTitle(qFromCp932("ツールバー"));
    toolBar_->setIconSize(QSize(32, 26));
    toolBar_->setMovable(true);
    toolBar_->setFloatable(true);
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int* ids = ToolBarCommands();
    for (int i = 0; ids[i] != 0; ++i) {
        if (i > 0) toolBar_->addSeparator();
        QAction* a = makeAction(ids[i]);
        a->setIcon(ToolBarIcon(ids[i]));
        toolBar_->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);
}

void CMainFrame::createStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    countPane_ = new QLabel(bar);
    countPane_->setObjectName(QStringLiteral("CountPane"));
    countPane_->setFixedWidth(240);
    countPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(countPane_);
    SetCountStatusSink(&countSink, countPane_);
}

void CMainFrame::postToFrame(void* window, int32_t message)
{
    // The calendar's day change: the title is rebuilt as a queued call.
    auto* frame = static_cast<CMainFrame*>(window);
    if (frame && frame == g_frame && message == kCalendarChangedMessage) {
        QMetaObject::invokeMethod(frame, "OnUpdateTitle", Qt::QueuedConnection);
    }
}

void CMainFrame::startTimer()
{
    SetCalendarPoster(&CMainFrame::postToFrame);
    static const MultiTimerCallback callbacks[1] = {&CheckDateChange};
    timer_.Start(this, callbacks, 1, kCalendarCheckPeriodMs);
}

void CMainFrame::CreateView()
{
    view_ = new CKestrinView(this, this);
    setCentralWidget(view_);
    view_->OnInitialUpdate();
    UpdateCommandUI();
}

void CMainFrame::ApplyPlacement()
{
    // The input dialog hides the window and shows it again: its rectangle
    // is taken again once it is framed anew.
    ui::KeepOuterRect(this, [this] { trackGeometry(); });
    resize(1024, 720);
    if (GetSettingInt(kSetWindowMaximized) != 0) return;
    const int32_t* r = GetSettingInts(kSetWindowRect);
    if (!r) return;
    // The stored rectangle is the outer one, frame included.
    if (r[0] >= -9999 && r[1] >= -9999 && r[2] > 0 && r[3] > 0) {
        ui::PlaceOuter(this, QRect(r[0], r[1], r[2], r[3]), QSize(), true);
        rect_[0] = r[0];
        rect_[1] = r[1];
        rect_[2] = r[2];
        rect_[3] = r[3];
    }
}

void CMainFrame::trackGeometry()
{
    if (isMaximized()) {
        state_ = 1;
        return;
    }
    // Minimised: the rectangle of the normal state; between a show and the
    // frame, the last one of a framed window.
    const QRect outer = ui::OuterRect(this);
    rect_[0] = outer.x();
    rect_[1] = outer.y();
    rect_[2] = outer.width();
    rect_[3] = outer.height();
    state_ = isMinimized() ? 2 : 0;
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) trackGeometry();
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (state_ != 2 && !isMaximized() && !isMinimized()) trackGeometry();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    trackGeometry();
}

void CMainFrame::GetPlacement(int rect[4], int* state) const
{
    for (int i = 0; i < 4; ++i) rect[i] = rect_[i];
    if (state) *state = state_;
}

std::string CMainFrame::TitleText() const
{
    char name[kSettingPathBytes] = {};
    GetNotebookAttr(name, IndexOfNotebook(GetSettingInt(kSetCurrentNotebook)), kNotebookAttrName,
                    sizeof name);
    std::string title = GetSettingText(kSetTitle);
    title += " - ";
    title += name;
    title += "  【";
    title += GetCalendarCaption();
    title += "】";
    return title;
}

void CMainFrame::OnUpdateTitle() { setWindowTitle(qFromCp932(TitleText())); }

void CMainFrame::storeSettings(bool askWindow)
{
    // The frame may have come after the last move or resize. Without the
    // display the last rectangle known stands.
    if (askWindow && state_ == 0 && isVisible() && !isMaximized() && !isMinimized()) trackGeometry();
    int32_t r[4] = {rect_[0], rect_[1], rect_[2], rect_[3]};
    SetSetting(kSetWindowRect, r);
    SetSettingInt(kSetWindowMaximized, state_ == 1 ? 1 : 0);
    SaveColumnLayout();
    FlushSettings();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    const int r = SaveIfModified(1, kSaveAtExit);
    if (r == kSaveStay) {
        event->ignore();
        return;
    }
    if (r != kSaveOk && r != kSaveDiscarded) {
        CMsgDlg msg(this);
        if (msg.ShowMessage2(kMsgQuestion, "終了する(&E)", "終了しない(&X)",
                             "データの保存に失敗しました。\nこのままプログラムを終了してもよろしいでしょうか。\n") != 1) {
            event->ignore();
            return;
        }
    }
    RunAutoBackup(1);
    timer_.Stop();
    storeSettings(true);
    ReleaseDiskFreeSpace();
    closing_ = true;
    event->accept();
}

bool CMainFrame::OnQueryEndSession()
{
    if (closing_) return true;
    EndSession(kEndWithDisplay, true);
    // The session manager may still cancel the end: the program then goes
    // on as before, a later close asks as usual, and the open dialogs'
    // writes stay registered for the next end.
    startTimer();
    return true;
}

void CMainFrame::EndSession(EndDisplay display, bool saveNotebook)
{
    if (closing_) return;
    timer_.Stop();
    // The backup comes last: a kill while it copies loses nothing else.
    if (saveNotebook) SaveIfModified(0, kSaveWithoutQuestion);
    RunSessionEndWrites();
    storeSettings(display == kEndWithDisplay);
    if (saveNotebook) RunAutoBackup(0);
    ReleaseDiskFreeSpace();
    sessionEnded_ = true;
}

void CMainFrame::OnHelpFinder() { WinHelp(0); }

void CMainFrame::OnHelp() { WinHelp(kHelpMainWindow); }

void CMainFrame::OnContextHelp()
{
    if (contextHelp_) return;
    contextHelp_ = new ContextHelpFilter(this, [this](unsigned context) {
        contextHelp_ = nullptr;
        if (context) WinHelp(context);
    });
}

void CMainFrame::WinHelp(unsigned context)
{
    // The local help page lies beside the settings in the program folder;
    // it is opened at its start (a local page takes no context).
    lastHelpContext_ = context;
    char folder[kSettingPathBytes];
    GetProgramFolder(folder);
    const std::string page = std::string(folder) + "/Kestrin.html";
    if (!pfs::isFile(page)) {
        // Over the dialog that asked for it, when one is up (the main window
        // may be hidden meanwhile).
        QWidget* modal = QApplication::activeModalWidget();
        CMsgDlg msg(modal ? modal : this);
        msg.ShowMessage1(kMsgExclamation, "確認(&X)",
                         ("ヘルプファイルが見つかりません。\n" + page).c_str());
        return;
    }
    OpenDocument(nullptr, page.c_str());
}

void CMainFrame::OpenManualFolder(int pdf)
{
    std::string dir;
    if (GetExistingManualDir(pdf, dir)) OpenDocument(this, dir.c_str());
}

bool CMainFrame::ToolBarShown() const { return toolBar_ && !toolBar_->isHidden(); }
bool CMainFrame::StatusBarShown() const { return statusBar() && !statusBar()->isHidden(); }
void CMainFrame::ShowToolBar(bool show) { toolBar_->setVisible(show); }
void CMainFrame::ShowStatusBar(bool show) { statusBar()->setVisible(show); }

void CMainFrame::UpdateCommandUI()
{
    if (!view_) return;
    for (auto& [id, action] : actions_) {
        action->setEnabled(view_->IsCommandEnabled(id));
        if (view_->IsCommandCheckable(id)) {
            action->setCheckable(true);
            action->setChecked(view_->IsCommandChecked(id));
        }
    }
}
