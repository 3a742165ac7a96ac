/*
 * Sets up the QApplication of GUI tests, renders widgets to images or to lists of painted texts,
 * and checks that dialogs and views show their texts whole. A modal dialog holds a test inside
 * exec(), so timers answer it from within: watchModal() offers it to a callback,
 * answerFileDialogs() fills in file dialogs, and both stamp the widget they took with a time. The
 * watchdog reads that stamp and closes, with a test failure, a dialog left open past its grace.
 * Armed watches and answers are global state that Google Test listeners clear after each test.
 */
#include "support/qt/GuiTestBase.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "support/LoadBounds.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"

namespace testsupport {

QApplication* ensureApplication()
{
    // An application made elsewhere is used as it stands, without a watchdog; GuiTestBase::SetUp()
    // adds one in that case.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    // Qt picks its platform while the application is constructed, so the variable has to be set
    // before. A value from outside is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static,
    // and the name is a writable array.
    static int argc = 1;
    static char name[] = "kestrin-gui-test";
    static char* argv[] = {name, nullptr};
    // Lives until the program ends: Qt objects of the tests may outlive any
    // earlier point of destruction.
    auto* app = new QApplication(argc, argv);
    installModalWatchdog();
    return app;
}

void processEvents(int rounds)
{
    // Handling one event may post others, such as a layout change that asks for a repaint, so
    // there are several rounds. Their fixed number lets the function end even if a widget keeps
    // posting.
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QImage grabImage(QWidget* widget)
{
    if (!widget) return {};
    // Pending layout changes are carried out first, or the picture would show the old geometry.
    processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::string savePng(const QImage& image, const std::string& name)
{
    const std::string path = testOutputDir() + "/" + name + ".png";
    // An empty path tells the caller that nothing was written. The null image that grabImage()
    // gives for a null widget ends here too.
    if (!image.save(QString::fromStdString(path), "PNG")) return {};
    return path;
}

std::string saveGrab(QWidget* widget, const std::string& name)
{
    return savePng(grabImage(widget), name);
}

FileDialogLook fileDialogLook(QWidget* dialog)
{
    FileDialogLook look;
    // These are the object names inside Qt's own file dialog. A child that is missing gives an
    // empty text, so a native dialog leaves the fields at their defaults.
    auto label = [dialog](const char* name) {
        auto* l = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    };
    look.lookIn = label("lookInLabel");
    look.fileName = label("fileNameLabel");
    look.fileType = label("fileTypeLabel");
    if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) look.accept = b->text();
            if (box->buttonRole(b) == QDialogButtonBox::RejectRole) look.reject = b->text();
        }
    }
    if (auto* pane = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
        // The width the first entry asks for beside the width the pane has: the entry is cut when
        // the first is the larger.
        look.firstEntryWidth = pane->sizeHintForIndex(pane->model()->index(0, 0)).width();
        look.paneWidth = pane->viewport()->width();
    }
    return look;
}

std::vector<std::string> textsNotWhole(QWidget* dialog, int* checked)
{
    std::vector<std::string> faults;
    int seen = 0;
    const QRect inside = dialog->rect();
    auto where = [dialog](const QWidget* w) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); };
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show along with the dialog, so the dialog
        // itself need not be on the screen.
        if (!w->isVisibleTo(dialog)) continue;
        QString text;
        QSize need;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            // A wrapping label is judged by the height its text takes at the present width; the
            // width of 0 leaves that side out of the comparison.
            need = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        } else if (auto* push = qobject_cast<QPushButton*>(w)) {
            // The text and the button's margins, without the least width
            // some styles give every push button.
            text = push->text();
            QStyleOptionButton option;
            option.initFrom(push);
            // The style may add room for a default button's frame, so the option has to carry the
            // same flags as the button when it is drawn.
            option.features = push->isDefault() || push->autoDefault() ? QStyleOptionButton::AutoDefaultButton
                                                                       : QStyleOptionButton::None;
            if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
            need = push->style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                                   push->fontMetrics().size(Qt::TextShowMnemonic, text), push);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            need = button->sizeHint();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            // For a group box only the width is compared, hence the height of 0.
            need = QSize(group->minimumSizeHint().width(), 0);
        }
        // Widgets of other classes, such as line edits, arrive here without a text and are passed
        // over.
        if (text.isEmpty()) continue;
        ++seen;
        const QRect at = where(w);
        std::ostringstream fault;
        if (need.width() > w->width() || need.height() > w->height())
            fault << " needs " << need.width() << "x" << need.height() << ", has " << w->width() << "x"
                  << w->height() << ";";
        if (!inside.contains(at)) fault << " lies outside the dialog;";
        // Group boxes are made to enclose other widgets, so they are left out of the overlap test
        // on both sides. A pair of overlapping widgets that both have a text is reported twice,
        // once for each.
        if (!qobject_cast<QGroupBox*>(w)) {
            for (QObject* o : w->parentWidget()->children()) {
                auto* other = qobject_cast<QWidget*>(o);
                auto* picture = qobject_cast<QLabel*>(other);
                if (!other || other == w || other->isWindow() || qobject_cast<QGroupBox*>(other) ||
                    (picture && picture->text().isEmpty()) || !other->isVisibleTo(dialog))
                    continue;
                // Dialog units rounded to pixels may let neighbours share a
                // pixel's edge.
                const QRect common = other->geometry() & w->geometry();
                // Two widgets 51 pixels wide at x 0 and x 50 share one column and pass; from 2 by
                // 2 pixels on it counts as an overlap.
                if (common.width() < 2 || common.height() < 2) continue;
                fault << " overlaps " << other->metaObject()->className() << " \""
                      << other->objectName().toStdString() << "\";";
            }
        }
        if (fault.tellp() > 0) faults.push_back("\"" + text.toStdString() + "\"" + fault.str());
    }
    if (checked) *checked = seen;
    return faults;
}

void expectEveryTextWhole(const std::vector<DialogToCheck>& dialogs, int leastTexts)
{
    for (const DialogToCheck& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        const std::unique_ptr<QDialog> dialog = d.make();
        int texts = 0;
        // Comparing with an empty list, rather than asking for its size, makes Google Test print
        // each fault.
        EXPECT_EQ(textsNotWhole(dialog.get(), &texts), std::vector<std::string>{});
        // Without a least count the check would pass on a dialog in which no text was found at
        // all.
        EXPECT_GE(texts, leastTexts);
    }
}

namespace {

// A paint engine that keeps the texts drawn and ignores everything else.
class TextRecordingEngine final : public QPaintEngine {
public:
    // Claiming all features makes QPainter pass its calls on instead of emulating what an engine
    // lacks.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        // The painter reports just the states that changed, so the transform is kept for the texts
        // drawn after it.
        if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // p is the left end of the baseline. It and the text's right end are mapped to device
        // coordinates, in which the callers compare them with cells and the viewport's edge.
        texts.push_back({transform_.map(p), item.text(), transform_.map(p + QPointF(item.width(), 0)).x()});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<PaintedText> texts;

private:
    QTransform transform_;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(const QSize& size) : size_(size) {}
    ~TextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine; }

    // Mutable because paintEngine() is const yet has to hand out an engine that the painter can
    // write to.
    mutable TextRecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        constexpr int kDpi = 96;
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // This is 25.4 mm per inch over 96 dots, kept in whole numbers: 960 pixels give 960 × 254
        // / 960 = 254 mm.
        case PdmWidthMM: return size_.width() * 254 / (kDpi * 10);
        case PdmHeightMM: return size_.height() * 254 / (kDpi * 10);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return kDpi;
        case PdmDevicePixelRatio: return 1;
        // Qt reads this ratio multiplied by a fixed scale so that fractions fit an int; the scale
        // itself therefore means a ratio of 1.
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
};

}  // namespace

std::vector<PaintedText> paintedTexts(QWidget* widget)
{
    if (!widget) return {};
    processEvents();
    TextRecordingDevice device(widget->size());
    // Rendering draws the widget with its children, so the positions recorded count from the
    // widget's own top left corner.
    widget->render(&device);
    return device.engine.texts;
}

QString paintedTextIn(QWidget* widget, const QRect& area)
{
    std::vector<PaintedText> pieces;
    for (const PaintedText& t : paintedTexts(widget))
        if (area.contains(t.at.toPoint())) pieces.push_back(t);
    // Qt may draw one text in several pieces, for example where a character comes from a fallback
    // font, so they are put back in order from left to right. The stable sort keeps the drawing
    // order of pieces that start at the same x.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const PaintedText& a, const PaintedText& b) { return a.at.x() < b.at.x(); });
    QString text;
    for (const PaintedText& t : pieces) text += t.text;
    return text;
}

QString paintedCellText(QAbstractItemView* view, int column, int row)
{
    if (!view || !view->model()) return {};
    // visualRect() is in viewport coordinates, so the viewport is painted and not the view with
    // its frame and header.
    return paintedTextIn(view->viewport(), view->visualRect(view->model()->index(row, column)));
}

std::vector<std::string> textsCutInSight(QTreeView* view)
{
    std::vector<std::string> cut;
    if (!view || !view->model()) return cut;
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    const int right = view->viewport()->width();
    const std::vector<PaintedText> painted = paintedTexts(view->viewport());
    const auto heading = [&](int c) { return model->headerData(c, Qt::Horizontal).toString().toStdString(); };
    for (int c = 0; c < model->columnCount(root); ++c) {
        if (view->isColumnHidden(c)) continue;
        // The column's right edge is measured in the viewport: a column of 60 at position 250 ends
        // at 310 and is reported when the viewport is 300 wide.
        if (view->header()->sectionViewportPosition(c) + view->columnWidth(c) > right)
            cut.push_back("column: " + heading(c));
    }
    // Walks the rows directly under the view's root; the children of an expanded row are not
    // visited.
    for (int r = 0; r < model->rowCount(root); ++r) {
        for (int c = 0; c < model->columnCount(root); ++c) {
            if (view->isColumnHidden(c)) continue;
            const QModelIndex i = model->index(r, c, root);
            const QRect cell = view->visualRect(i);
            // The cells of a row share its height, so one out of sight ends the row, and the loop
            // goes on with the next.
            if (cell.bottom() < 0 || cell.top() >= view->viewport()->height()) break;  // out of sight
            const QString text = i.data().toString();
            if (text.isEmpty()) continue;
            std::vector<PaintedText> pieces;
            for (const PaintedText& t : painted)
                if (cell.contains(t.at.toPoint())) pieces.push_back(t);
            std::stable_sort(pieces.begin(), pieces.end(),
                             [](const PaintedText& a, const PaintedText& b) { return a.at.x() < b.at.x(); });
            QString shown;
            qreal end = 0;
            for (const PaintedText& t : pieces) {
                shown += t.text;
                end = std::max(end, t.end);
            }
            // An elided text is painted with an ellipsis and so differs from the model's. One that
            // is painted in full but runs past the viewport's edge is caught by its right end.
            if (shown != text || end > right) cut.push_back(heading(c) + ": " + text.toStdString());
        }
    }
    return cut;
}

bool fileDialogTypes(QWidget* dialog, int rows, std::map<QString, FileDialogType>& types)
{
    // Cleared before anything can fail, so a false result leaves no entries of an earlier call.
    types.clear();
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return false;
    QAbstractItemModel* model = tree->model();
    const auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
    // The file system model reads a directory in the background and its rows arrive later, so the
    // count is waited for. A directory with another number of entries ends in false after the
    // wait.
    if (!waitFor([&] { return model->rowCount(tree->rootIndex()) == rows; })) return false;
    processEvents();
    for (int r = 0; r < rows; ++r) {
        // Column 2 of Qt's file system model is the file's type, column 0 its name.
        const QModelIndex type = model->index(r, 2, tree->rootIndex());
        // Keeps the type as the dialog shows it beside the one the source model holds, so a test
        // can see what the proxy changes. Without a proxy both are the same.
        types[model->index(r, 0, tree->rootIndex()).data().toString()] = {
            type.data().toString(), proxy ? proxy->mapToSource(type).data().toString() : type.data().toString()};
    }
    return true;
}

namespace {

// The option a view gives its delegate for an index, filled from the model.
struct ItemOption : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

}  // namespace

bool cellTextWhole(QAbstractItemView* view, const QModelIndex& index)
{
    QStyle* style = view->style();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = view->textElideMode();
    // initStyleOption() is protected in the delegate, and ItemOption makes it public. It fills in
    // text, icon and check mark, which have to be known before the style can tell how much room is
    // left for the text.
    ItemOption().initStyleOption(&option, index);
    option.rect = view->visualRect(index);
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    // Qt's common style keeps this margin free on both sides of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    QTextLayout layout(option.text, option.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A width far beyond any cell keeps the text on one line, so its natural width is that of the
    // whole text.
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    // With a text area of 100 and a margin of 3, a text up to 94 wide counts as whole.
    return width <= text.width() - 2 * margin;
}

unsigned colorRefAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    // Red goes in the lowest byte and blue in the third: red 0x12, green 0x34, blue 0x56 give
    // 0x563412.
    return static_cast<unsigned>(c.red()) | (static_cast<unsigned>(c.green()) << 8) |
           (static_cast<unsigned>(c.blue()) << 16);
}

std::vector<QWidget*> focusChainOrder(const std::vector<QWidget*>& widgets)
{
    std::vector<QWidget*> seen;
    if (widgets.empty()) return seen;
    // The focus chain is a ring that also runs through widgets not asked for. The walk starts at
    // the first of the list and ends when it is back there or has met as many as the list holds.
    QWidget* w = widgets.front();
    do {
        if (std::find(widgets.begin(), widgets.end(), w) != widgets.end()) seen.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != widgets.front() && seen.size() < widgets.size());
    return seen;
}

namespace {

// Set on a modal widget a watcher took, to the moment it took it (on
// watchClock): the watchdog gives the widget its grace from then on.
constexpr char kTakenProperty[] = "kestrinTestWatcherTook";

const QElapsedTimer& watchClock()
{
    // Starts on first use. The stamps of the watchers and the watchdog's readings have to come
    // from this one clock to be comparable.
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

// Kept as a property of the widget, the stamp goes away with it and cannot pass to a later dialog.
void markTaken(QWidget* modal) { modal->setProperty(kTakenProperty, watchClock().elapsed()); }

}  // namespace

namespace {

// The watches still armed, in the order armed, with their serial numbers.
struct ArmedWatch {
    // Turns null once the timer is deleted, which is how a watch that ended on its own is
    // recognised.
    QPointer<QTimer> timer;
    // Serials grow in the order of arming, so "from this number on" means "armed since then".
    unsigned long serial;
};
std::vector<ArmedWatch>& armedWatches()
{
    static std::vector<ArmedWatch> watches;
    return watches;
}
unsigned long g_nextWatchSerial = 0;

// Ends the armed watches from the serial number on.
void endWatchesFrom(unsigned long serial)
{
    auto& watches = armedWatches();
    for (auto it = watches.begin(); it != watches.end();) {
        if (it->serial < serial) {
            ++it;
            continue;
        }
        if (QTimer* timer = it->timer.data()) {
            // deleteLater() takes effect in a later turn of the event loop; stopped now, the timer
            // cannot fire in between.
            timer->stop();
            timer->deleteLater();
        }
        it = watches.erase(it);
    }
}

// A test's watches end with it: a dialog of a later test is never offered
// to a watch whose test is over (its captures gone with it).
class EndWatchesAtTestEnd : public ::testing::EmptyTestEventListener {
    // Serials start at 0, so this ends whatever is still armed.
    void OnTestEnd(const ::testing::TestInfo&) override { endWatchesFrom(0); }
};

}  // namespace

// Remembers the serial the next watch will get: if that is 5, the destructor ends watches 5 and up
// and leaves older ones armed.
ModalWatchScope::ModalWatchScope() : first_(g_nextWatchSerial) {}
ModalWatchScope::~ModalWatchScope() { endWatchesFrom(first_); }

void watchModal(std::function<bool(QWidget*)> take)
{
    // The static's initialiser runs once, so a single listener is appended however many watches
    // are armed. Google Test owns it from then on.
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new EndWatchesAtTestEnd);
        return true;
    }();
    (void)listening;
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto& watches = armedWatches();
    // Watches that ended on their own are dropped from the list.
    watches.erase(std::remove_if(watches.begin(), watches.end(), [](const ArmedWatch& w) { return !w.timer; }),
                  watches.end());
    watches.push_back({timer, g_nextWatchSerial++});
    QObject::connect(timer, &QTimer::timeout, [timer, take = std::move(take)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // Stopped before take runs: take may open a nested modal loop.
        timer->stop();
        // take may close and delete the dialog, so it is stamped afterwards only if it still
        // exists.
        const QPointer<QWidget> offered(modal);
        // True ends the watch. On false the dialog was not the one waited for, and the timer
        // starts again to offer the active modal widget 10 ms later.
        if (take(modal)) {
            if (offered) markTaken(offered);
            timer->deleteLater();
            return;
        }
        timer->start();
    });
    timer->start();
}

namespace {

// The watch of the file dialogs' answers still armed: one at a time.
QPointer<QTimer> g_fileAnswers;

void disarmFileDialogs()
{
    if (QTimer* timer = g_fileAnswers.data()) {
        timer->stop();
        timer->deleteLater();
    }
    g_fileAnswers = nullptr;
}

// A row's answers end with its test: a dialog of a later test is never
// answered by them, nor counted in a counter that is gone.
class DisarmAtTestEnd : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { disarmFileDialogs(); }
};

// Arms the answer for the first name; the rest follow by a call from the handler. names must hold
// at least one entry.
void armFileDialogs(const QStringList& names, int* answered)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    g_fileAnswers = timer;
    QObject::connect(timer, &QTimer::timeout, [timer, names, answered] {
        // Modal widgets that are not file dialogs are left alone, and the timer goes on waiting.
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        // Disarmed before the answer is given, so that this timer cannot act on the dialog twice.
        // deleteLater() keeps the timer and the captured names alive while the handler still uses
        // them.
        disarmFileDialogs();
        markTaken(d);
        if (answered) ++*answered;
        // The next answer waits for the dialog that comes after this one.
        if (names.size() > 1) armFileDialogs(names.mid(1), answered);
        // An empty name stands for cancelling the dialog.
        if (names.front().isEmpty()) {
            d->reject();
            return;
        }
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(names.front());
        // QFileDialog declares accept() protected while QDialog has it public; the call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    timer->start();
}

}  // namespace

void answerFileDialogs(const QStringList& names, int* answered)
{
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new DisarmAtTestEnd);
        return true;
    }();
    (void)listening;
    // What is left of the answers given before (a dialog that never came)
    // is disarmed: each row is answered by its own answers alone, and a
    // fault that keeps a dialog from coming fails that row only.
    disarmFileDialogs();
    // An empty list just disarms what was left.
    if (!names.isEmpty()) armFileDialogs(names, answered);
}

namespace {
// Twice the shared bound: a dialog's answer, or the work a taken dialog
// waits on, may come seconds late on a busy machine.
int g_modalGraceMs = 2 * kLoadedWaitMs;
}  // namespace

int modalGraceMs() { return g_modalGraceMs; }
// The watchdog reads the value at each tick, so a change also holds for a dialog already open.
void setModalGraceMs(int ms) { g_modalGraceMs = ms; }

void installModalWatchdog()
{
    auto* app = QCoreApplication::instance();
    // The object name marks an installed watchdog, so the repeated calls from SetUp() do not add a
    // second timer.
    if (!app || app->findChild<QTimer*>(QStringLiteral("kestrinModalWatchdog"))) return;
    auto* timer = new QTimer(app);
    timer->setObjectName(QStringLiteral("kestrinModalWatchdog"));
    timer->setInterval(100);
    // State kept from tick to tick. The guarded pointer turns null when the dialog is deleted, so
    // a new dialog at the same address gets a grace of its own.
    auto watched = std::make_shared<QPointer<QWidget>>();
    auto seenAt = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, [watched, seenAt] {
        QWidget* modal = QApplication::activeModalWidget();
        // Only a modal widget that holds the test in a nested event loop
        // (a dialog's exec) can block it; one a test shows itself cannot.
        if (!modal || QThread::currentThread()->loopLevel() == 0 || modal->inherits("ui::ProgressDialog")) {
            *watched = nullptr;
            return;
        }
        const qint64 now = watchClock().elapsed();
        // First sight of this dialog: its grace starts now.
        if (*watched != modal) {
            *watched = modal;
            *seenAt = now;
            return;
        }
        // A widget a watcher took has its grace again from its taking: its
        // answer may come later. One its answers did not end (they were used
        // up, or they went to a box it asked) blocks the test all the same.
        const QVariant takenAt = modal->property(kTakenProperty);
        // The later of the two times counts: seen at 1000 and taken at 4000, the dialog has its
        // grace from 4000.
        const qint64 since = takenAt.isValid() ? std::max(*seenAt, takenAt.toLongLong()) : *seenAt;
        if (now - since < g_modalGraceMs) return;
        *watched = nullptr;
        // A non-fatal failure: the test is marked as failed, and closing the dialog lets its
        // exec() return so that the run can go on.
        ADD_FAILURE() << "a modal dialog " << (takenAt.isValid() ? "its watcher took but did not end" : "no watcher took")
                      << " was closed after " << g_modalGraceMs << " ms: \"" << modal->windowTitle().toStdString()
                      << "\" (" << modal->metaObject()->className() << ")";
        // Rejecting ends exec() the way a cancel does; other modal widgets have no such result and
        // are closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
    });
    timer->start();
}

void GuiTestBase::SetUp()
{
    ensureApplication();
    installModalWatchdog();
}

void GuiTestBase::showAt(QWidget* widget, int width, int height)
{
    // Sized before it is shown, so the first layout already has the size asked for. A window that
    // is not exposed in time is no failure here; the wait's result is dropped.
    widget->resize(width, height);
    widget->show();
    (void)QTest::qWaitForWindowExposed(widget, kLoadedWaitMs);
    processEvents();
}

}  // namespace testsupport
