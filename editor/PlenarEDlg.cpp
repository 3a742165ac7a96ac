#include "editor/PlenarEDlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>

#include "collection/AboutDlg.h"
#include "collection/PageView.h"
#include "collection/PlenarData.h"
#include "collection/PlenarPage.h"
#include "collection/PlenarProfile.h"
#include "editor/EditorPrompts.h"
#include "editor/PlenarEApp.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

// Anchor kinds of the layout.
constexpr int kFixed = 0;
constexpr int kBottom = 4;       // keeps its distance to the bottom edge
constexpr int kBottomRight = 5;  // keeps its distances to the bottom and right edges

// Template 102 in dialog units. The navigation row is laid out for reading
// from right to left: the cover at the right end, the last spread at the
// left end.
const PlenarButtonSpec kButtons[] = {
    {CPlenarEDlg::kLast, "最終頁(&L)", 14, 15, 40, 14, kFixed},
    {CPlenarEDlg::kNext, "次頁(&N)", 61, 15, 40, 14, kFixed},
    {CPlenarEDlg::kGoTo, "頁番号(&G)", 108, 15, 40, 14, kFixed},
    {CPlenarEDlg::kPrev, "前頁(&B)", 155, 15, 40, 14, kFixed},
    {CPlenarEDlg::kCover, "表紙頁(&T)", 202, 15, 40, 14, kFixed},
    {CPlenarEDlg::kUndo, "元に戻す(&U)", 258, 36, 49, 14, kBottomRight},
    {CPlenarEDlg::kNewText, "新規文章(&A)", 258, 55, 49, 14, kBottomRight},
    {CPlenarEDlg::kPaste, "ﾌｧｲﾙ貼付(&F)", 258, 74, 49, 14, kBottomRight},
    {CPlenarEDlg::kInsertPage, "頁の挿入(&I)", 258, 93, 49, 14, kBottomRight},
    {CPlenarEDlg::kDeletePage, "頁の削除(&D)", 258, 112, 49, 14, kBottomRight},
    {CPlenarEDlg::kSettings, "設定(&C)", 258, 145, 49, 14, kBottomRight},
    {CPlenarEDlg::kPrint, "印刷(&P)", 258, 164, 49, 14, kBottomRight},
    {CPlenarEDlg::kSave, "保存(&S)", 258, 183, 49, 14, kBottomRight},
    {CPlenarEDlg::kClose, "閉じる(&E)", 258, 202, 49, 14, kBottomRight},
};

// The page count label as the template has it: what it shows until a
// collection is loaded.
const char kPageCountTemplate[] = "[全XXXX頁]";

}  // namespace

CPlenarEDlg::CPlenarEDlg(CPlenarEApp& app, std::string commandLine, bool pathOk, QWidget* parent)
    : QDialog(parent), app_(app), commandLine_(std::move(commandLine)), pathOk_(pathOk)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("俳句集エディタ"));
    // The program icon: the window's own, also shown for it when minimised.
    setWindowIcon(PlenarIcon(PlenarProgram::Editor));
    setFont(PlenarDialogFont());
    setAcceptDrops(true);
    ReadEditorSettings(app_.Profile(), app_.Model(), &settings_);

    const ui::DialogUnits du(font());
    auto* group = new QGroupBox(qFromCp932("表示頁の移動"), this);
    PlaceAt(group, du, 5, 4, 246, 28);
    buttons_.Make(this, du, kButtons);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        QPushButton* button = buttons_.All()[i].second;
        if (kButtons[i].anchor != kFixed)
            controls_.push_back({button, button->geometry(), kButtons[i].anchor});
    }
    Button(kSave)->setDefault(true);
    connect(Button(kCover), &QPushButton::clicked, this, &CPlenarEDlg::OnCoverPage);
    connect(Button(kPrev), &QPushButton::clicked, this, &CPlenarEDlg::OnPrevPage);
    connect(Button(kNext), &QPushButton::clicked, this, &CPlenarEDlg::OnNextPage);
    connect(Button(kLast), &QPushButton::clicked, this, &CPlenarEDlg::OnLastPage);
    connect(Button(kGoTo), &QPushButton::clicked, this, &CPlenarEDlg::OnGoToPage);
    connect(Button(kUndo), &QPushButton::clicked, this, &CPlenarEDlg::OnUndo);
    connect(Button(kNewText), &QPushButton::clicked, this, &CPlenarEDlg::OnNewText);
    connect(Button(kPaste), &QPushButton::clicked, this, &CPlenarEDlg::OnPasteFile);
    connect(Button(kInsertPage), &QPushButton::clicked, this, &CPlenarEDlg::OnInsertPage);
    connect(Button(kDeletePage), &QPushButton::clicked, this, &CPlenarEDlg::OnDeletePage);
    connect(Button(kSettings), &QPushButton::clicked, this, &CPlenarEDlg::OnSettings);
    connect(Button(kPrint), &QPushButton::clicked, this, &CPlenarEDlg::OnPrint);
    connect(Button(kSave), &QPushButton::clicked, this, &CPlenarEDlg::OnOK);
    connect(Button(kClose), &QPushButton::clicked, this, &CPlenarEDlg::OnCancel);

    hint_ = MakeLabel(this, "文章の追加や修正は、頁画面上でマウスの右ボタンを押して下さい。", du, 6, 219,
                      263, 8);
    controls_.push_back({hint_, hint_->geometry(), kBottom});
    pageCount_ = MakeLabel(this, kPageCountTemplate, du, 264, 219, 51, 8);
    pageCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls_.push_back({pageCount_, pageCount_->geometry(), kBottomRight});

    for (int v = 0; v < 2; ++v) {
        auto* view = new CPlenarPageView(this);
        // The mouse work on the pages is the window's.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->SetDraw([this, v](QPainter& p, const QRect& r) { DrawPageView(v, p, r); });
        views_[static_cast<size_t>(v)] = view;
    }
    baseViews_[0] = du.rect(129, 35, 122, 181);  // right view 1002
    baseViews_[1] = du.rect(5, 35, 122, 181);    // left view 1000
    baseWidth_ = du.x(316);
    baseHeight_ = du.y(231);
    resize(baseWidth_, baseHeight_);

    auto* undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(undoKey, &QShortcut::activated, this, [this] {
        QMetaObject::invokeMethod(this, &CPlenarEDlg::OnUndo, Qt::QueuedConnection);
    });
    OnInitDialog();
}

CPlenarEDlg::~CPlenarEDlg()
{
    WriteEditorSettings(app_.Profile(), app_.Model(), settings_, commandLine_, pldPath_);
}

QPushButton* CPlenarEDlg::Button(ButtonId id) const { return buttons_.Button(id); }

void CPlenarEDlg::OnInitDialog()
{
    setMinimumSize(baseWidth_, baseHeight_);
    StoredWindowRect::Apply(this, app_.Profile(), kPlenarEditSection, minimumSize());
    ArrangeControls(width(), height());
    app_.Renderer().SetSettings(app_.Model().settings);
    UpdateButtons();
    QTimer::singleShot(0, this, &CPlenarEDlg::OnLoad);
}

// ---- start-up, save and close ---------------------------------------------

void CPlenarEDlg::OnLoad()
{
    CPlenarData& model = app_.Model();
    int failed = 1;
    if (!pathOk_) {
        app_.Ui().Show("ファイルがオープンできません", kMbWarnClose);
    } else if (commandLine_.empty()) {
        bool unreadable = false;
        const std::string chosen = app_.Prompts().OpenCollection(this, &unreadable);
        if (unreadable) {
            app_.Ui().Show("ファイルがオープンできません", kMbWarnClose);
        } else if (!chosen.empty()) {
            pldPath_ = chosen;
            failed = model.Load(pldPath_);
        }
    } else {
        ImportOptions options = settings_.import;
        if (app_.Prompts().NewCollection(this, &options)) {
            // The first layout needs at least one haiku a page.
            if (options.perPage < 1 || options.perPage > 10) options.perPage = 10;
            settings_.import = options;
            const int flags[3] = {options.preface, options.contents, options.afterword};
            if (model.ImportTabFile(commandLine_, options.perPage, options.authors, flags) > 0)
                failed = 0;
        }
    }
    if (failed) QTimer::singleShot(0, this, &CPlenarEDlg::OnCancel);
    model.LoadPictures(0, 1);
    app_.Renderer().SetSettings(model.settings);
    RefreshSpread();
    app_.AfterLoad(this);
}

void CPlenarEDlg::OnOK()
{
    if (app_.Renderer().IsPrinting()) return;
    SaveAs();
}

int CPlenarEDlg::SaveAs()
{
    CPlenarData& model = app_.Model();
    std::string path = pldPath_;
    if (path.empty()) {
        std::string folder = model.StartFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        folder += "俳句集";
        pfs::setCurrentDir(model.StartFolder());
        if (!pfs::isDir(folder)) pfs::makeDir(folder);
        path = folder + "/" + model.GetTitle() + ".pld";
    }
    for (;;) {
        std::string chosen;
        if (!app_.Prompts().SaveCollection(this, path, &chosen)) return 1;
        pldPath_ = chosen;
        path = chosen;
        if (model.Save(chosen) == 0) return 0;
    }
}

void CPlenarEDlg::OnCancel()
{
    if (closing_) return;
    if (app_.Renderer().IsPrinting()) {
        // The job draws from the collection: the window closes after it.
        closeAfterPrint_ = true;
        return;
    }
    CPlenarData& model = app_.Model();
    if (model.PageCount() > 0 &&
        app_.Ui().Show("俳句集の作成を終わりますか？", kMbAskDefaultNo) != kMbResultYes)
        return;
    if (model.Modified() &&
        app_.Ui().Show("俳句集を保存しますか？", kMbAskDefaultNo) == kMbResultYes &&
        SaveAs() != 0)
        return;
    closing_ = true;
    drag_.active = false;
    {
        PlenarWait wait(&app_.Ui());
        StoredWindowRect::Store(this, app_.Profile(), kPlenarEditSection);
        model.FreeAll();
    }
    done(0);
}

// ---- spreads --------------------------------------------------------------

void CPlenarEDlg::ReleaseShownPictures()
{
    app_.Model().LoadSpreadPictures(spread_, 0);
}

void CPlenarEDlg::ShowSpread(int pageIndex)
{
    ReleaseShownPictures();
    spread_ = app_.Model().SpreadOfPage(pageIndex, spread_);
    RefreshSpread();
}

void CPlenarEDlg::RefreshSpread()
{
    app_.Model().LoadSpreadPictures(spread_, 1);
    UpdateButtons();
    for (CPlenarPageView* view : views_) view->update();
}

void CPlenarEDlg::UpdateButtons()
{
    const CPlenarData& model = app_.Model();
    const int count = model.PageCount();
    // While a job prints from the collection nothing may change it.
    const bool idle = !app_.Renderer().IsPrinting();
    buttons_.ShowSpreadState(views_, spread_, count);
    Button(kUndo)->setEnabled(idle && model.UndoSteps() != 0);
    Button(kDeletePage)->setEnabled(idle && spread_ > 0);
    for (ButtonId id : {kNewText, kPaste, kInsertPage, kSettings, kPrint, kSave})
        Button(id)->setEnabled(idle);
    // A loaded collection has at least its cover.
    if (count < 1) {
        pageCount_->setText(qFromCp932(kPageCountTemplate));
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "[全%ld頁]", static_cast<long>(count - 1));
    pageCount_->setText(qFromCp932(text));
}

void CPlenarEDlg::DrawPageView(int view, QPainter& painter, const QRect& rect)
{
    const int index = spread_ + view - 1;
    if (index < 0 || index >= app_.Model().PageCount()) return;
    QPixmap& image = pageImages_[static_cast<size_t>(view)];
    if (drag_.active && drag_.view == view && image.size() == rect.size()) {
        // During a drag only the frame changes.
        painter.drawPixmap(rect.topLeft(), image);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(QColor(0, 255, 255), 1));
        painter.drawPolyline(drag_.frame);
        return;
    }
    image = QPixmap(rect.size());
    {
        QPainter pagePainter(&image);
        app_.Renderer().RenderPage(app_.Model().Pages(), index, &pagePainter,
                                   QRect(QPoint(0, 0), rect.size()));
    }
    painter.drawPixmap(rect.topLeft(), image);
}

void CPlenarEDlg::RedrawView(int view) { views_[static_cast<size_t>(view)]->update(); }

void CPlenarEDlg::OnCoverPage() { ShowSpread(0); }
void CPlenarEDlg::OnPrevPage() { ShowSpread(spread_ - 2); }
void CPlenarEDlg::OnNextPage() { ShowSpread(spread_ + 2); }
void CPlenarEDlg::OnLastPage() { ShowSpread(app_.Model().PageCount() & ~1); }

void CPlenarEDlg::OnGoToPage()
{
    int number = lastPageNumber_;
    if (!app_.Prompts().PageNumber(this, app_.Model().PageCount(), &number)) return;
    lastPageNumber_ = number;
    ShowSpread((number + 1) & ~1);
}

int CPlenarEDlg::GetTargetSide(int* restriction) const
{
    const int count = app_.Model().PageCount();
    if (spread_ >= count) {
        *restriction = 1;
        return 0;
    }
    if (spread_ == 0) {
        *restriction = 2;
        return 1;
    }
    if (target_.valid && target_.page == spread_ - 1) return 0;
    return 1;
}

// ---- page and collection commands -------------------------------------------

void CPlenarEDlg::OnUndo()
{
    CPlenarData& model = app_.Model();
    if (app_.Renderer().IsPrinting() || closing_ || model.UndoSteps() == 0) return;
    drag_.active = false;
    ReleaseShownPictures();
    model.Undo();
    RefreshSpread();
}

void CPlenarEDlg::OnInsertPage()
{
    if (app_.Renderer().IsPrinting()) return;
    SideChoice choice;
    choice.side = GetTargetSide(&choice.restriction);
    if (app_.Prompts().PageInsDel(this, 0, &choice)) {
        ReleaseShownPictures();
        app_.Model().InsertPage(choice.side == 0 ? spread_ - 1 : spread_);
    }
    RefreshSpread();
}

void CPlenarEDlg::OnDeletePage()
{
    if (app_.Renderer().IsPrinting()) return;
    SideChoice choice;
    choice.side = GetTargetSide(&choice.restriction);
    if (app_.Prompts().PageInsDel(this, 1, &choice)) {
        ReleaseShownPictures();
        app_.Model().DeletePage(choice.side == 0 ? spread_ - 1 : spread_);
        if (app_.Model().PageCount() < spread_) OnLastPage();
    }
    RefreshSpread();
}

void CPlenarEDlg::OnSettings()
{
    if (app_.Renderer().IsPrinting()) return;
    CPlenarData& model = app_.Model();
    CollectionSettings settings = model.settings;
    if (!app_.Prompts().Settings(this, &settings)) return;
    // Settings are no undo step: they take no snapshot.
    model.settings = settings;
    model.SetModified(1);
    app_.Renderer().SetSettings(model.settings);
    RefreshSpread();
}

void CPlenarEDlg::OnPrint()
{
    CPlenarPage& renderer = app_.Renderer();
    if (renderer.IsPrinting()) return;
    CPlenarData& model = app_.Model();
    drag_.active = false;
    renderer.Print(model, spread_, model.GetTitle(), this);
    // Printing a shown page may have released its pictures.
    RefreshSpread();
    if (closeAfterPrint_) {
        closeAfterPrint_ = false;
        QTimer::singleShot(0, this, &CPlenarEDlg::OnCancel);
    }
}

// ---- mouse editing ------------------------------------------------------------

QRect CPlenarEDlg::ViewScreenRect(int view) const
{
    const CPlenarPageView* w = views_[static_cast<size_t>(view)];
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

PageViewMetrics CPlenarEDlg::ViewMetrics(int view) const
{
    const CPlenarPageView* w = views_[static_cast<size_t>(view)];
    PageViewMetrics m;
    m.clientWidth = w->width();
    m.clientHeight = w->height();
    m.dpiX = w->logicalDpiX();
    m.dpiY = w->logicalDpiY();
    return m;
}

CollectionPage* CPlenarEDlg::TargetPagePtr()
{
    return target_.valid ? app_.Model().Page(target_.page) : nullptr;
}

int CPlenarEDlg::HitPage(const QPoint& screen)
{
    for (int view = 0; view < 2; ++view) {
        const QRect r = ViewScreenRect(view);
        // Edges included.
        if (screen.x() < r.left() || screen.x() > r.left() + r.width() || screen.y() < r.top() ||
            screen.y() > r.top() + r.height())
            continue;
        const double cw = std::max(1, r.width());
        const double ch = std::max(1, r.height());
        const auto x = static_cast<float>((screen.x() - r.left()) * 100.0 / cw);
        const auto y = static_cast<float>((screen.y() - r.top()) * 100.0 / ch * 1415.0 / 1000.0);
        return SelectTarget(screen, x, y, view) ? view + 1 : 0;
    }
    return 0;
}

bool CPlenarEDlg::SelectTarget(const QPoint& screen, float x, float y, int view)
{
    const int index = spread_ + view - 1;
    if (!app_.Model().Page(index)) return false;
    target_ = {true, index, view, screen, x, y};
    return true;
}

bool CPlenarEDlg::BeginDrag(const QPoint& screen)
{
    CollectionPage* page = TargetPagePtr();
    if (!page) return false;
    const float px = target_.x, py = target_.y;
    // Texts lie over pictures and are hit first; the item added last first.
    for (uint8_t kind : {kItemText, kItemPicture}) {
        for (int i = static_cast<int>(page->items.size()) - 1; i >= 0; --i) {
            const CollectionItem& item = *page->items[static_cast<size_t>(i)];
            if (item.kind != kind) continue;
            if (item.x - 1 <= px && px <= item.x + item.w && item.y - 1 <= py &&
                py <= item.y + item.h) {
                drag_.active = true;
                drag_.page = target_.page;
                drag_.item = i;
                drag_.x = item.x;
                drag_.y = item.y;
                drag_.w = item.w;
                drag_.h = item.h;
                drag_.dx = 0;
                drag_.dy = 0;
                drag_.start = screen;
                drag_.view = target_.view;
                UpdateDragFrame(screen);
                return true;
            }
        }
    }
    return false;
}

void CPlenarEDlg::UpdateDragFrame(const QPoint& screen)
{
    if (!drag_.active) return;
    const CPlenarPageView* view = views_[static_cast<size_t>(drag_.view)];
    const int W = std::max(1, view->width());
    const int H = std::max(1, view->height());
    int dx = screen.x() - drag_.start.x();
    int dy = screen.y() - drag_.start.y();
    // The item's box in view pixels, both axes scaled by the width.
    auto px = [W](double units) { return static_cast<int>(std::trunc(W * units / 100.0)); };
    int L = static_cast<int>(std::trunc(W * drag_.x / 100.0 + 0.5)) - 1;
    int R = L + px(drag_.w);
    int T = static_cast<int>(std::trunc(W * drag_.y / 100.0 + 0.5)) - 1;
    int B = T + px(drag_.h);
    if (T <= 0) T = 1;
    if (L <= 0) L = 1;
    if (B >= H) B = H - 1;
    if (R >= W) R = W - 1;
    // On each axis the frame stops where it last lay inside the view.
    if (0 < L + dx && R + dx < W)
        drag_.dx = static_cast<float>(dx * 100.0 / W);
    else
        dx = static_cast<int>(std::trunc(W * drag_.dx / 100.0));
    if (0 < T + dy && B + dy < H)
        drag_.dy = static_cast<float>(dy * 100.0 / H * 1415.0 / 1000.0);
    else
        dy = static_cast<int>(std::trunc(drag_.dy * 1000.0 / 1415.0 * H / 100.0));
    drag_.frame = QPolygon({QPoint(L + dx, T + dy), QPoint(R + dx, T + dy), QPoint(R + dx, B + dy),
                            QPoint(L + dx, B + dy), QPoint(L + dx, T + dy)});
}

int CPlenarEDlg::EndDrag()
{
    if (!drag_.active) return 0;
    drag_.active = false;
    if (app_.Model().MoveItem(app_.Model().Page(drag_.page), drag_.item, drag_.dx, drag_.dy)) {
        UpdateButtons();
        RedrawView(target_.view);
    }
    return 1;
}

void CPlenarEDlg::OnLButtonDown(const QPoint& screen)
{
    if (drag_.active) {
        // Its button-up was lost: the item moves as on a button-up.
        EndDrag();
        RedrawView(target_.view);
        return;
    }
    if (app_.Renderer().IsPrinting() || !HitPage(screen)) return;
    BeginDrag(screen);
    RedrawView(target_.view);
}

void CPlenarEDlg::OnMouseMove(const QPoint& screen)
{
    if (!drag_.active) return;
    const QRect r = ViewScreenRect(drag_.view);
    // Strictly inside the view shrunk by 2 pixels on every side.
    if (screen.x() > r.left() + 2 && screen.x() < r.left() + r.width() - 2 &&
        screen.y() > r.top() + 2 && screen.y() < r.top() + r.height() - 2)
        UpdateDragFrame(screen);
    else
        drag_.active = false;
    RedrawView(drag_.view);
}

void CPlenarEDlg::OnLButtonUp(const QPoint&)
{
    if (EndDrag()) RedrawView(target_.view);
}

void CPlenarEDlg::OnPageRightClick(const QPoint& screen)
{
    if (app_.Renderer().IsPrinting() || drag_.active || !HitPage(screen)) return;
    CPlenarData& model = app_.Model();
    EditorPrompts& prompts = app_.Prompts();
    if (BeginDrag(screen)) {
        // The item stays outlined while its dialog is open.
        RedrawView(drag_.view);
        CollectionPage* page = model.Page(drag_.page);
        CollectionItem& item = *page->items[static_cast<size_t>(drag_.item)];
        if (item.kind == kItemText) {
            std::string text = item.Text();
            int size = item.size;
            const int result = prompts.EditText(this, item.fontSlot == kSlotCoverTitle ? 3 : 1,
                                                &text, &size);
            if (result == kItemOk)
                model.ReplaceText(page, drag_.item, text, size);
            else if (result == kItemDelete)
                model.DeleteItem(page, drag_.item);
        } else {
            float w = item.w, h = item.h;
            const int result = prompts.EditImage(this, &w, &h);
            if (result == kItemOk)
                model.SetItemSize(page, drag_.item, w, h);
            else if (result == kItemDelete)
                model.DeleteItem(page, drag_.item);
        }
    } else {
        const int view = target_.view;
        SideChoice choice;
        choice.side = view;
        choice.restriction = view == 1 ? 2 : 1;
        std::string text;
        int size = 6;
        if (prompts.NewText(this, 1, &choice, &text, &size) && !text.empty()) {
            const QRect r = ViewScreenRect(view);
            const double cw = std::max(1, r.width());
            const double ch = std::max(1, r.height());
            const auto x = static_cast<float>((screen.x() - r.left()) * 100.0 / cw);
            const auto y =
                static_cast<float>((screen.y() - r.top()) * 100.0 / ch * 1415.0 / 1000.0);
            model.AddTextItem(TargetPagePtr(), text, size, x, y);
        }
    }
    drag_.active = false;
    RefreshSpread();
}

void CPlenarEDlg::OnNewText()
{
    if (app_.Renderer().IsPrinting()) return;
    SideChoice choice;
    choice.side = GetTargetSide(&choice.restriction);
    std::string text;
    int size = 6;
    if (app_.Prompts().NewText(this, 0, &choice, &text, &size) && !text.empty() &&
        choice.side >= 0 && SelectTarget(target_.screen, 0, 0, choice.side))
        app_.Model().AddTextItem(TargetPagePtr(), text, size, 0, 0);
    drag_.active = false;
    RefreshSpread();
}

void CPlenarEDlg::OnPasteFile()
{
    if (app_.Renderer().IsPrinting()) return;
    SideChoice choice;
    choice.side = GetTargetSide(&choice.restriction);
    std::string folder = settings_.pasteFolder;
    // After a refusal the dialog comes back with the path the user gave.
    std::string path;
    for (;;) {
        const bool ok = app_.Prompts().PasteFile(this, &choice, &folder, &path);
        settings_.pasteFolder = folder;
        if (!ok || choice.side < 0) break;
        int again = 0;
        if (SelectTarget(target_.screen, 0, 0, choice.side)) again = PasteFile(path, 0, 0);
        if (!again) break;
    }
}

int CPlenarEDlg::PasteFile(const std::string& path, float x, float y)
{
    CollectionPage* page = TargetPagePtr();
    if (!page) return 0;
    const int result = app_.Model().PasteFile(page, path, x, y, ViewMetrics(target_.view));
    UpdateButtons();
    RedrawView(target_.view);
    return result;
}

void CPlenarEDlg::OnDropFiles(const std::vector<std::string>& paths, const QPoint& screen)
{
    if (paths.empty() || app_.Renderer().IsPrinting() || drag_.active || !HitPage(screen)) return;
    PasteFile(paths.front(), target_.x, target_.y);
}

// ---- events -------------------------------------------------------------------

void CPlenarEDlg::mousePressEvent(QMouseEvent* event)
{
    const QPoint screen = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(screen);
    else if (event->button() == Qt::RightButton)
        OnPageRightClick(screen);
    QDialog::mousePressEvent(event);
}

void CPlenarEDlg::OnSysCommand(int id)
{
    if (id != kSysAbout) return;
    CAboutDlg about(PlenarProgram::Editor, this);
    about.exec();
}

bool CPlenarEDlg::OnPageView(const QPoint& screen) const
{
    for (int view = 0; view < 2; ++view) {
        const QRect r = ViewScreenRect(view);
        // Edges included, as for page editing.
        if (views_[static_cast<size_t>(view)]->isVisible() && screen.x() >= r.left() &&
            screen.x() <= r.left() + r.width() && screen.y() >= r.top() && screen.y() <= r.top() + r.height())
            return true;
    }
    return false;
}

void CPlenarEDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // On a page the right button edits the page (mousePressEvent); the
    // window menu is for the rest of the window and the menu key.
    if (event->reason() == QContextMenuEvent::Mouse && OnPageView(event->globalPos())) return;
    QMenu menu(this);
    menu.addAction(qFromCp932(AboutMenuText(PlenarProgram::Editor)), this, [this] { OnSysCommand(kSysAbout); });
    menu.exec(event->globalPos());
}

void CPlenarEDlg::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void CPlenarEDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonUp(event->globalPosition().toPoint());
    QDialog::mouseReleaseEvent(event);
}

void CPlenarEDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CPlenarEDlg::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CPlenarEDlg::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first file is pasted.
    if (!urls.isEmpty() && urls.front().isLocalFile()) {
        const QByteArray native = QFile::encodeName(urls.front().toLocalFile());
        std::string path;
        if (pfs::fromNative(std::string_view(native.constData(), static_cast<size_t>(native.size())),
                            path))
            paths.push_back(path);
        else
            app_.Ui().Show("ファイルがオープンできません", kMbWarnClose);
    }
    event->acceptProposedAction();
    OnDropFiles(paths, mapToGlobal(event->position().toPoint()));
}

void CPlenarEDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

void CPlenarEDlg::paintEvent(QPaintEvent* event) { QDialog::paintEvent(event); }

void CPlenarEDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ArrangeControls(width(), height());
}

void CPlenarEDlg::ArrangeControls(int cx, int cy)
{
    const int W0 = baseWidth_, H0 = baseHeight_;
    for (const Control& c : controls_) {
        QRect r = c.base;
        if (c.kind == kBottom) {
            r.moveTop(cy - (H0 - c.base.y()));
        } else if (c.kind == kBottomRight) {
            r.moveTo(cx - (W0 - c.base.x()), cy - (H0 - c.base.y()));
        }
        c.widget->setGeometry(r);
    }
    QRect left, right;
    ArrangeSpreadViews(baseViews_[1], baseViews_[0], W0, H0, cx, cy, &left, &right);
    views_[1]->setGeometry(left);
    views_[0]->setGeometry(right);
    pageImages_ = {};
}
