/*
 * Drives the viewer's window, with spread_ as the state that the display turns on. The
 * page-turning slots and clicks compute a page index and hand it to ShowSpread, which settles the
 * new spread and calls RefreshSpread to load pictures, set the buttons and repaint; the views then
 * call back into DrawPageView. Loading waits for the event loop, and the ways of closing meet in
 * OnCancel, which asks, stores the window rectangle and frees the model. A running print job holds
 * back settings, a second job and closing until it ends.
 */
#include "viewer/PlenarVDlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "collection/ConfigDlg.h"
#include "collection/PageNumberDlg.h"
#include "collection/PageView.h"
#include "collection/PlenarWidgets.h"
#include "collection/WaitDlg.h"
#include "platform/text/qt/QtText.h"
#include "collection/AboutDlg.h"
#include "viewer/PlenarVApp.h"

namespace {

// The buttons stand in one row at the top, laid out for right-to-left
// reading: the cover at the right, the last spread at the left.
const PlenarButtonSpec kButtons[] = {
    {CPlenarVDlg::kLast, "最終頁(&L)", 5, 4, 40, 14},
    {CPlenarVDlg::kNext, "次頁(&N)", 47, 4, 32, 14},
    {CPlenarVDlg::kGoTo, "頁番号(&G)", 81, 4, 40, 14},
    {CPlenarVDlg::kPrev, "前頁(&B)", 123, 4, 32, 14},
    {CPlenarVDlg::kCover, "表紙頁(&T)", 157, 4, 40, 14},
    {CPlenarVDlg::kSettings, "設定(&C)", 199, 4, 32, 14},
    {CPlenarVDlg::kPrint, "印刷(&P)", 233, 4, 32, 14},
    {CPlenarVDlg::kClose, "閉じる(&E)", 267, 4, 40, 14},
};

// The file name of a path without its folder and extension.
std::string BaseName(const std::string& path)
{
    // A plain byte search suits CP932: the second byte of a double-byte character is 0x40 or
    // higher, so it cannot be taken for '/' or '.'.
    size_t from = path.find_last_of('/');
    from = from == std::string::npos ? 0 : from + 1;
    std::string name = path.substr(from);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes, so "/a/b.c.pld" gives "b.c". A name whose sole dot comes
    // first, such as ".pld", stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

CPlenarVDlg::CPlenarVDlg(CPlenarVApp& app, std::string commandLine, bool pathOk, QWidget* parent)
    : QDialog(parent), app_(app), commandLine_(std::move(commandLine)), pathOk_(pathOk)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("俳句集"));
    setWindowIcon(PlenarIcon(PlenarProgram::Viewer));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    buttons_.Make(this, du, kButtons);
    connect(Button(kCover), &QPushButton::clicked, this, &CPlenarVDlg::OnCoverPage);
    connect(Button(kPrev), &QPushButton::clicked, this, &CPlenarVDlg::OnPrevPage);
    connect(Button(kNext), &QPushButton::clicked, this, &CPlenarVDlg::OnNextPage);
    connect(Button(kLast), &QPushButton::clicked, this, &CPlenarVDlg::OnLastPage);
    connect(Button(kGoTo), &QPushButton::clicked, this, &CPlenarVDlg::OnGoToPage);
    connect(Button(kSettings), &QPushButton::clicked, this, &CPlenarVDlg::OnSettings);
    connect(Button(kPrint), &QPushButton::clicked, this, &CPlenarVDlg::OnPrint);
    connect(Button(kClose), &QPushButton::clicked, this, &CPlenarVDlg::OnCancel);

    for (int v = 0; v < 2; ++v) {
        auto* view = new CPlenarPageView(this);
        // Clicks on a page reach the window, which turns the pages.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        // v is captured by value, so each view keeps its own number (0 right, 1 left) after the
        // loop has ended.
        view->SetDraw([this, v](QPainter& p, const QRect& r) { DrawPageView(v, p, r); });
        views_[static_cast<size_t>(v)] = view;
    }
    baseViews_[0] = du.rect(157, 21, 142, 211);  // right view 1002
    baseViews_[1] = du.rect(12, 21, 142, 211);   // left view 1000
    baseWidth_ = du.x(312);
    baseHeight_ = du.y(232);
    resize(baseWidth_, baseHeight_);
    // Comes last, since it needs the buttons, both views and the base sizes set above.
    OnInitDialog();
}

CPlenarVDlg::~CPlenarVDlg() = default;

QPushButton* CPlenarVDlg::Button(ButtonId id) const { return buttons_.Button(id); }

void CPlenarVDlg::OnInitDialog()
{
    setMinimumSize(baseWidth_, baseHeight_);
    // Takes minimumSize() as an argument, so the minimum has to be set before this call.
    StoredWindowRect::Apply(this, app_.Profile(), kPlenarViewSection, minimumSize());
    ArrangeControls(width(), height());
    app_.Renderer().SetSettings(CollectionSettings());
    // No collection yet: no page shown, no page to turn to.
    UpdateButtons();
    // Runs once the event loop of exec() turns. By then InitInstance has given the Qt message
    // boxes this window as their parent, and a failed load can end a dialog that is already
    // running.
    QTimer::singleShot(0, this, &CPlenarVDlg::OnLoad);
}

void CPlenarVDlg::OnLoad()
{
    CPlenarData& model = app_.Model();
    // Stays 1 unless Load returns 0, so an unusable path, an empty choice and a failed load all
    // take the same way out.
    int failed = 1;
    if (!pathOk_) {
        app_.Ui().Show("ファイルがオープンできません", kMbWarnClose);
    } else if (!commandLine_.empty()) {
        path_ = commandLine_;
        failed = model.Load(path_);
    } else {
        bool unreadable = false;
        const std::string chosen = ChooseCollectionFile(this, &unreadable);
        if (unreadable) {
            app_.Ui().Show("ファイルがオープンできません", kMbWarnClose);
        } else if (!chosen.empty()) {
            path_ = chosen;
            failed = model.Load(path_);
        }
    }
    // Queued, so the rest of this function finishes first. With no pages in the model, OnCancel
    // then closes without asking.
    if (failed) QTimer::singleShot(0, this, &CPlenarVDlg::OnCancel);
    model.LoadPictures(0, 1);
    app_.Renderer().SetSettings(model.settings);
    if (!failed) {
        char caption[600];
        // The cover is not counted: 9 pages read as 8, and an empty collection reads 0, not -1.
        std::snprintf(caption, sizeof caption, "俳句集 【 %s 】 全%d頁", BaseName(path_).c_str(),
                      std::max(0, model.PageCount() - 1));
        setWindowTitle(qFromCp932(caption));
    }
    RefreshSpread();
}

void CPlenarVDlg::ShowSpread(int pageIndex)
{
    CPlenarData& model = app_.Model();
    // Must come before spread_ changes: the 0 call is for the spread being left, the 1 call in
    // RefreshSpread for the one then shown. If the spread stays the same, the second call still
    // follows the first.
    model.LoadSpreadPictures(spread_, 0);
    spread_ = model.SpreadOfPage(pageIndex, spread_);
    RefreshSpread();
}

void CPlenarVDlg::RefreshSpread()
{
    app_.Model().LoadSpreadPictures(spread_, 1);
    UpdateButtons();
    for (CPlenarPageView* view : views_) view->update();
}

void CPlenarVDlg::UpdateButtons()
{
    const int count = app_.Model().PageCount();
    const bool printing = app_.Renderer().IsPrinting();
    buttons_.ShowSpreadState(views_, spread_, count);
    // Nothing that changes the collection or its settings while a job runs.
    Button(kSettings)->setEnabled(!printing);
    Button(kPrint)->setEnabled(!printing);
}

void CPlenarVDlg::DrawPageView(int view, QPainter& painter, const QRect& rect)
{
    // At spread 4 the right view draws page 3 and the left page 4. At spread 0 the right index is
    // -1, and past the last page the left index equals the count; both draw nothing.
    const int index = spread_ + view - 1;
    if (index < 0 || index >= app_.Model().PageCount()) return;
    app_.Renderer().RenderPage(app_.Model().Pages(), index, &painter, rect);
}

void CPlenarVDlg::OnCoverPage() { ShowSpread(0); }
void CPlenarVDlg::OnPrevPage() { ShowSpread(spread_ - 2); }
void CPlenarVDlg::OnNextPage() { ShowSpread(spread_ + 2); }
// Clearing the lowest bit gives an even spread: 7 pages give 6, showing pages 5 and 6; 8 pages
// give 8, showing page 7 with the left side blank.
void CPlenarVDlg::OnLastPage() { ShowSpread(app_.Model().PageCount() & ~1); }

void CPlenarVDlg::OnGoToPage()
{
    CPageNumberDlg dialog(this, &app_.Ui());
    dialog.minimum = 0;
    dialog.count = app_.Model().PageCount();
    dialog.number = 0;
    // Rounds an odd number up to the spread that holds it: 3 and 4 both give 4, while 0 stays at
    // the cover.
    if (dialog.exec() == QDialog::Accepted) ShowSpread((dialog.number + 1) & ~1);
}

void CPlenarVDlg::OnPrint()
{
    CPlenarPage& renderer = app_.Renderer();
    if (renderer.IsPrinting()) return;
    CPlenarData& model = app_.Model();
    // Set by hand, since the renderer does not count as printing yet and UpdateButtons would leave
    // both enabled. The RefreshSpread below sets them again from the renderer's state.
    Button(kSettings)->setEnabled(false);
    Button(kPrint)->setEnabled(false);
    renderer.Print(model, spread_, model.GetTitle(), this);
    // Printing a shown page may have released its pictures.
    RefreshSpread();
    // A close asked for during the job was only noted by OnCancel. It is queued here so that
    // OnPrint returns first, and the closing question is still asked.
    if (closeAfterPrint_) {
        closeAfterPrint_ = false;
        QTimer::singleShot(0, this, &CPlenarVDlg::OnCancel);
    }
}

void CPlenarVDlg::OnSettings()
{
    if (app_.Renderer().IsPrinting()) return;
    CollectionSettings& s = app_.Model().settings;
    CConfigDlg dialog(this, CConfigDlg::Program::Viewer, &app_.Ui());
    // The dialog's faces 0 to 4 stand for the settings' faces 1 to 5; s.faces[0] is neither
    // offered nor changed. The dialog works on copies, so cancelling leaves the model's settings
    // as they were.
    for (int i = 0; i < 5; ++i) dialog.faces[static_cast<size_t>(i)] = s.faces[static_cast<size_t>(i + 1)];
    dialog.coverColor = s.coverColor;
    dialog.pageColor = s.pageColor;
    dialog.numberPosition = s.numberPosition;
    dialog.marginLeft = s.margins[0];
    dialog.marginTop = s.margins[1];
    dialog.marginRight = s.margins[2];
    dialog.marginBottom = s.margins[3];
    if (dialog.exec() != QDialog::Accepted) return;
    // For this run only: nothing is written and the collection stays as it
    // was loaded.
    for (int i = 0; i < 5; ++i) s.faces[static_cast<size_t>(i + 1)] = dialog.faces[static_cast<size_t>(i)];
    s.coverColor = dialog.coverColor;
    s.pageColor = dialog.pageColor;
    s.numberPosition = dialog.numberPosition;
    s.margins = {dialog.marginLeft, dialog.marginTop, dialog.marginRight, dialog.marginBottom};
    app_.Renderer().SetSettings(s);
    RefreshSpread();
}

void CPlenarVDlg::OnCancel()
{
    if (closing_) return;
    if (app_.Renderer().IsPrinting()) {
        // The job draws from the collection: the window closes after it.
        closeAfterPrint_ = true;
        return;
    }
    CPlenarData& model = app_.Model();
    if (model.PageCount() > 0 &&
        app_.Ui().Show("俳句集を閉じますか？", kMbAskDefaultNo) != kMbResultYes)
        return;
    // Set only after the question, so that answering no leaves the window able to close later.
    // From here on, further close requests return at the top.
    closing_ = true;
    CWaitDlg wait;
    wait.ShowNow();
    StoredWindowRect::Store(this, app_.Profile(), kPlenarViewSection);
    model.FreeAll();
    done(0);
}

void CPlenarVDlg::OnLButtonDown(const QPoint& point)
{
    // Edges included; a hidden view keeps its place, so a click where a
    // missing page would be asks for a spread that does not exist.
    auto hit = [&](const CPlenarPageView* view) {
        return view->geometry().adjusted(0, 0, 1, 1).contains(point);
    };
    // The right view leads back and the left one forward, following the reading direction. The
    // right is tested first and wins where the widened edges meet.
    if (hit(views_[0]))
        ShowSpread(spread_ - 2);
    else if (hit(views_[1]))
        ShowSpread(spread_ + 2);
}

void CPlenarVDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void CPlenarVDlg::OnSysCommand(int id)
{
    if (id != kSysAbout) return;
    CAboutDlg about(PlenarProgram::Viewer, this);
    about.exec();
}

void CPlenarVDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(qFromCp932(AboutMenuText(PlenarProgram::Viewer)), this, [this] { OnSysCommand(kSysAbout); });
    menu.exec(event->globalPos());
}

void CPlenarVDlg::closeEvent(QCloseEvent* event)
{
    // The event is refused even when the window will close, because the user may say no or a job
    // may be running; done() in OnCancel is what ends the dialog.
    event->ignore();
    OnCancel();
}

void CPlenarVDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ArrangeControls(width(), height());
}

void CPlenarVDlg::ArrangeControls(int cx, int cy)
{
    QRect left, right;
    // Works from the first layout each time, not the present one, so rounding does not build up
    // over repeated resizes. The left view is passed first here, though it has index 1 in both
    // arrays.
    ArrangeSpreadViews(baseViews_[1], baseViews_[0], baseWidth_, baseHeight_, cx, cy, &left, &right);
    views_[1]->setGeometry(left);
    views_[0]->setGeometry(right);
}
