/*
 * Shows the rows of data_ as a Qt table and lays an edit box or a combo box over a cell. The model
 * supplies counts and header texts, while the delegate sends painting back to PaintCell, which
 * fetches text and colours from data_ at that moment. Changes of rows, size or scroll position
 * lead to checkVisibleRange, which reports a new visible range through the cache-hint callback.
 * The boxes post their end keys to customEvent, which calls the end callback; the box stays open
 * until EndEdit or EndCombo runs. SetData must bind a table before rows can be shown.
 */
#include "base/color/SpreadList.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cstring>

#include "base/color/ImageList.h"
#include "base/color/SpreadCombo.h"
#include "base/color/SpreadEdit.h"
#include "base/color/SpreadHeader.h"
#include "base/core/SjisText.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

namespace {

// The boxes send these numbers back in their messages, and customEvent uses them to tell which box
// is speaking.
constexpr unsigned kEditMessage = 3000;
constexpr unsigned kComboMessage = 3001;
constexpr unsigned kCursorMessage = 3002;
// Drawing and measuring share this margin; a column sized without it would cut its text.
constexpr int kCellPadding = 4;

// A cell's text on one line: every CR and LF painted as a space.
QString oneLine(QString text)
{
    // Each character is replaced singly, so a CR LF pair becomes two spaces and the text keeps its
    // length.
    return text.replace(QChar('\r'), QChar(' ')).replace(QChar('\n'), QChar(' '));
}

Qt::Alignment formatToAlignment(int format)
{
    switch (format) {
    case SpreadRight: return Qt::AlignRight | Qt::AlignVCenter;
    case SpreadCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

// The model over the grid's rows: it only answers counts, header texts and,
// for the rare caller that asks, cell texts. Painting goes through the
// delegate and the grid.
class SpreadItemModel : public QAbstractTableModel {
public:
    explicit SpreadItemModel(CSpreadList* grid) : QAbstractTableModel(grid), grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A table has no child rows, so Qt's model rules ask for 0 under a valid parent.
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return qFromCp932(grid_->data_.GetCellText(index.column(), index.row(), 1));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(formatToAlignment(grid_->data_.ColumnFormat(index.column())));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole) return qFromCp932(grid_->data_.ColumnTitle(section));
        // Passed as a plain int because the header reads the value with toInt and tests its flag
        // bits.
        if (role == Qt::TextAlignmentRole)
            return QVariant(int(formatToAlignment(grid_->data_.ColumnFormat(section))));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
    }

    void beginReset() { beginResetModel(); }
    // The model keeps its own counts because data_ changes between beginReset and here. Qt goes on
    // seeing the old counts until the new ones are taken over, just before the reset is closed.
    void endReset()
    {
        rows_ = grid_->data_.RowCount();
        columns_ = grid_->data_.ColumnCount();
        endResetModel();
    }
    // Runs after data_ has already grown; rows_ still holds the old count, which Qt needs when the
    // insertion is announced. Going from 3 rows to 5 announces rows 3 to 4. A count that is not
    // larger does nothing.
    void appendRows(int newCount)
    {
        if (newCount <= rows_) return;
        beginInsertRows(QModelIndex(), rows_, newCount - 1);
        rows_ = newCount;
        endInsertRows();
    }

private:
    CSpreadList* grid_;
    int rows_ = 0;
    int columns_ = 0;
};

namespace {

class SpreadDelegate : public QStyledItemDelegate {
public:
    explicit SpreadDelegate(CSpreadList* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        grid_->PaintCell(painter, option.rect, index.column(), index.row(),
                         (option.state & QStyle::State_Selected) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return QSize(grid_->GetColumnWidth(index.column()), grid_->RowHeight());
    }

private:
    CSpreadList* grid_;
};

}  // namespace

CSpreadList::CSpreadList(QWidget* parent, unsigned style)
    : QTableView(parent), data_(this), style_(style), face_("ＭＳ ゴシック")
{
    StartFocusTracking();
    data_.SetDefaultColours(GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    model_ = new SpreadItemModel(this);
    header_ = new CSpreadHeader(this);
    setHorizontalHeader(header_);
    // Setting the model also gives the view its selection model, so the connection to
    // selectionChanged further down has to come later. Another setModel call would replace that
    // selection model and leave the connection behind on the old one.
    setModel(model_);
    setItemDelegate(new SpreadDelegate(this));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode((style & StyleSingleSel) ? QAbstractItemView::SingleSelection
                                              : QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setShowGrid(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The scroll bar then counts rows, not pixels. SetTopIndex and EnsureVisible pass row numbers
    // straight to it and depend on this mode.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // With this policy Qt delivers right clicks to the mouse handlers instead of turning them into
    // a context menu, which the right-button callbacks need.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAutoScroll(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without this the style's own least height could keep rows taller than applyFont wants for a
    // small font.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight_);
    header_->setSectionsClickable(!(style & StyleNoSortHeader));
    setFocusPolicy(Qt::StrongFocus);

    connect(header_, &QHeaderView::sectionClicked, this, [this](int c) { emit columnClicked(c); });
    // A box lies over the cell as a separate widget, so it has to be placed anew when a column
    // changes its width or its position.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        placeEdit();
        placeCombo();
    });
    connect(header_, &QHeaderView::sectionMoved, this, [this] {
        placeEdit();
        placeCombo();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onSelectionChanged(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkVisibleRange(); });
}

CSpreadList::~CSpreadList()
{
    // The callbacks go first, so that focus or selection changes set off by deleting the boxes
    // cannot call into an owner that may itself be closing down.
    CacheHintCallback = nullptr;
    SelChangeCallback = nullptr;
    editEnd_ = nullptr;
    comboEnd_ = nullptr;
    delete combo_;
    combo_ = nullptr;
    delete edit_;
    edit_ = nullptr;
    delete[] fonts_;
}

// ---- fonts ----------------------------------------------------------------------

void CSpreadList::createFonts()
{
    // Made once and then refilled in place: the header keeps a pointer to
    // the array.
    if (!fonts_) fonts_ = new QFont[10];
    const QString family = textqt::resolveFace(std::string_view(face_)).family;
    for (int i = 0; i < 10; ++i) {
        fonts_[i] = QFont(family);
        // Slot 0 is 6 pixels high, slot 3 is 12 and slot 9 is 24.
        fonts_[i].setPixelSize(6 + 2 * i);
        fonts_[i].setWeight(QFont::Normal);
    }
}

// Returns null for a slot outside 0-9 and as long as the fonts have not been made, which happens
// at the first size choice or binding. The pointer stays good after a change of face, because the
// array is refilled in place.
const QFont* CSpreadList::GetSlotFont(int slot) const
{
    if (!fonts_ || slot < 0 || slot > 9) return nullptr;
    return &fonts_[slot];
}

// Derives everything that hangs on the current font: row height, header height, scroll ranges and
// the visible range. It does nothing until a slot has been chosen.
void CSpreadList::applyFont()
{
    if (!fonts_ || fontSlot_ < 0) return;
    setFont(fonts_[fontSlot_]);
    const QFontMetrics fm(fonts_[fontSlot_]);
    // The row fits the taller of text and image. A 16 pixel font gives 19; with 20 pixel images
    // the row becomes 21.
    int h = fm.height() + 3;
    if (images_ && images_->GetImageSize().height() > 0)
        h = std::max(h, images_->GetImageSize().height() + 1);
    rowHeight_ = h;
    {
        // Every row takes the new height at once, without the header's one
        // signal per row (100,000 of them for a large notebook): the whole
        // view is laid out and repainted below anyway.
        const QSignalBlocker quiet(verticalHeader());
        verticalHeader()->setDefaultSectionSize(h);
    }
    // The header follows the grid's font only until SetHeaderFontSize has given it a slot of its
    // own.
    if (header_->IsAttached() && headerFontSlot_ < 0) header_->SetHeaderFont(fonts_[fontSlot_]);
    header_->viewport()->update();
    // The blocked signals would otherwise have told the view about the new heights, so the layout
    // has to be requested by hand.
    updateGeometries();
    viewport()->update();
    checkVisibleRange();
}

void CSpreadList::SetFontFace(const char* face)
{
    if (!face) return;
    // At most 255 bytes, cut at a whole character.
    size_t n = 0;
    // With 254 bytes taken, a two-byte character would reach 256 and is dropped whole, so no half
    // character gets into the face name.
    while (face[n]) {
        const size_t c = static_cast<size_t>(std::max(1, SjisCharLen(face + n)));
        if (n + c > 255) break;
        n += c;
    }
    std::string wanted(face, n);
    if (wanted == face_) return;
    face_ = wanted;
    // Before the fonts exist the name is only remembered; createFonts picks it up later.
    if (!fonts_) return;
    createFonts();
    if (headerFontSlot_ >= 0) header_->SetHeaderFont(fonts_[headerFontSlot_]);
    applyFont();
}

void CSpreadList::SetFontSize(int slot)
{
    if (slot < 0 || slot > 9) return;
    if (!fonts_) createFonts();
    fontSlot_ = slot;
    applyFont();
}

void CSpreadList::SetHeaderFontSize(int slot)
{
    if (slot < 0 || slot > 9) return;
    if (!fonts_) createFonts();
    headerFontSlot_ = slot;
    header_->SetHeaderFont(fonts_[slot]);
    updateGeometries();
}

// ---- binding ----------------------------------------------------------------------

int CSpreadList::SetData(CZfvTable* table, const SpreadColumnDef* columns, SpreadTextFn text,
                         const CBitSet* records, std::uint32_t exStyle, ColorRef textColour,
                         ColorRef background)
{
    // A null columns pointer means a new table under the columns already bound, so it is refused
    // when there are none yet.
    if (!table) return 0;
    if (!columns && data_.ColumnCount() == 0) return 0;
    // Both boxes refer to a cell by column and row, which may mean another record or nothing at
    // all after the binding.
    EndEdit();
    EndCombo();

    // Widths and order the user gave the columns survive a rebinding that
    // keeps the columns.
    std::vector<int> widths, order;
    if (!columns) {
        // Widths are saved by logical column and the order by display position, so the two can be
        // put back independently of each other.
        for (int c = 0; c < data_.ColumnCount(); ++c) widths.push_back(header_->sectionSize(c));
        order.resize(static_cast<size_t>(data_.ColumnCount()));
        GetColumnOrderArray(order.data(), static_cast<int>(order.size()));
    }

    model_->beginReset();
    const int ok = data_.SetData(table, columns, std::move(text), records, textColour, background);
    model_->endReset();

    // Bits are added to those of earlier calls, so a later call with fewer bits switches none off.
    // Full-row selection is set at every binding.
    exStyle_ |= exStyle | kSpreadExFullRowSelect;
    setShowGrid((exStyle_ & kSpreadExGridLines) != 0);
    header_->setSectionsMovable((exStyle_ & kSpreadExHeaderDragDrop) != 0);

    if (fontSlot_ < 0) {
        if (!fonts_) createFonts();
        // A grid that was given no size before its first binding starts with the 12 pixel font.
        fontSlot_ = 3;
    }
    if (!header_->IsAttached()) {
        // The header gets the address of fontSlot_ itself, so later size changes reach it without
        // another call. This has to follow createFonts, as the array must exist.
        header_->Attach(fonts_, &fontSlot_);
        header_->SetHeaderFont(fonts_[fontSlot_]);
    }
    if (columns) {
        // The remembered fits belong to the former columns and could match a new column's width by
        // chance.
        fits_.clear();
        for (int c = 0; c < data_.ColumnCount(); ++c)
            header_->resizeSection(c, std::max(0, data_.ColumnWidth(c)));
    } else {
        for (int c = 0; c < static_cast<int>(widths.size()) && c < data_.ColumnCount(); ++c)
            header_->resizeSection(c, widths[static_cast<size_t>(c)]);
        SetColumnOrderArray(static_cast<int>(order.size()), order.data());
    }
    // The cursor and the selection mark hold row numbers of the old content, so they are dropped
    // with it.
    cursorShown_ = false;
    selectionMark_ = -1;
    applyFont();
    afterRowsChanged();
    return ok;
}

void CSpreadList::afterRowsChanged()
{
    updateGeometries();
    viewport()->update();
    checkVisibleRange();
}

// Only the rows change: columns, widths and order stay as they are. It returns 0 when no table is
// bound or no set is given, otherwise the result from data_.
int CSpreadList::RebuildFromSet(const CBitSet* records)
{
    if (!records || !data_.Table()) return 0;
    EndEdit();
    EndCombo();
    model_->beginReset();
    const int ok = data_.RebuildFromSet(records);
    model_->endReset();
    afterRowsChanged();
    return ok;
}

// The rows are added to the model as an insertion, not a reset, so the selection and an open box
// survive. With scroll set to 1, the last row is brought into view if at least one row was added.
int CSpreadList::AppendNewRecords(ColorRef textColour, ColorRef background, int imageField,
                                  int scroll)
{
    if (!data_.Table()) return 0;
    const int before = data_.RowCount();
    const int ok = data_.AppendNewRecords(textColour, background, imageField);
    model_->appendRows(data_.RowCount());
    // The scroll bar must know the longer range first, or its value would be capped at the old end
    // and EnsureVisible would stop short of the new row.
    updateGeometries();
    if (ok && scroll == 1 && data_.RowCount() > before) EnsureVisible(data_.RowCount() - 1, false);
    afterRowsChanged();
    return ok;
}

int CSpreadList::AppendNewRecordsFromArray(ColorRef textColour, ColorRef background,
                                           const int* images, int scroll)
{
    if (!data_.Table()) return 0;
    const int before = data_.RowCount();
    const int ok = data_.AppendNewRecordsFromArray(textColour, background, images);
    model_->appendRows(data_.RowCount());
    updateGeometries();
    if (ok && scroll == 1 && data_.RowCount() > before) EnsureVisible(data_.RowCount() - 1, false);
    afterRowsChanged();
    return ok;
}

// ---- images ---------------------------------------------------------------------------

void CSpreadList::SetImageList(const CImageList* list)
{
    // The list is kept by pointer and stays in the caller's hands, so it must live as long as the
    // grid draws from it. Null removes the images and gives the text of column 0 its normal
    // margin.
    images_ = list;
    applyFont();
}

int CSpreadList::SetRowImage(int row, int image)
{
    const int ok = data_.SetRowImage(row, image);
    // The image is drawn in column 0, so repainting that one cell is enough.
    if (ok && rowVisible(row)) viewport()->update(cellRect(0, row));
    return ok;
}

void CSpreadList::LoadRowImagesFromField(int field)
{
    data_.LoadRowWordFromField(1, field);
    viewport()->update();
}

void CSpreadList::LoadRowImagesFromArray(const int* values)
{
    data_.LoadRowWordFromArray(1, values);
    viewport()->update();
}

// ---- header and columns -----------------------------------------------------------------

void CSpreadList::SetHeaderColors(int column, ColorRef text, ColorRef background)
{
    if (column < -1 || column >= data_.ColumnCount()) return;
    const int first = column == -1 ? 0 : column;
    const int last = column == -1 ? kSpreadMaxColumns - 1 : column;
    for (int c = first; c <= last; ++c) {
        if (text != kNoColor) header_->textColours[c] = text;
        if (background != kNoColor) header_->backgrounds[c] = background;
    }
    header_->viewport()->update();
}

void CSpreadList::SetHeaderAlign(int column, int alignment)
{
    if (column < -1 || column >= data_.ColumnCount()) return;
    const int first = column == -1 ? 0 : column;
    const int last = column == -1 ? kSpreadMaxColumns - 1 : column;
    for (int c = first; c <= last; ++c) header_->alignments[c] = alignment;
    header_->viewport()->update();
}

int CSpreadList::GetColumnWidth(int column) const
{
    if (column < 0 || column >= data_.ColumnCount()) return 0;
    return header_->sectionSize(column);
}

// Gives the part of a cell that text may use. In column 0 with images 16 pixels wide the text
// starts 2 + 16 + 2 = 20 pixels in, instead of the usual 4.
QRect CSpreadList::cellTextRect(const QRect& cell, int column) const
{
    QRect t = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
    if (column == 0 && images_) t.setLeft(cell.left() + 2 + images_->GetImageSize().width() + 2);
    return t;
}

// Painting, the tooltip test and the fitting of columns all cut text here, so they agree on what
// the user sees.
QString CSpreadList::shownText(const QString& text, int width) const
{
    return QFontMetrics(font()).elidedText(text, Qt::ElideRight, width);
}

int CSpreadList::textWidthOfColumn(int column, int width) const
{
    // The view paints a cell one pixel narrower when it draws the grid lines.
    const int painted = width - (showGrid() ? 1 : 0);
    return cellTextRect(QRect(0, 0, painted, 1), column).width();
}

// Returns what is really drawn, including the ellipsis. A cell with no room gives an empty string,
// which makes viewportEvent offer the full text as a tip.
QString CSpreadList::GetShownCellText(int column, int row)
{
    if (column < 0 || column >= data_.ColumnCount()) return QString();
    const QString text = oneLine(qFromCp932(data_.GetCellText(column, row, 1)));
    const int width = textWidthOfColumn(column, GetColumnWidth(column));
    return text.isEmpty() || width <= 0 ? QString() : shownText(text, width);
}

int CSpreadList::GetWidthToShow(int column, const char* text) const
{
    const QString t = qFromCp932(text ? text : "");
    constexpr int kProbe = 1000;
    // The probe finds the fixed space around the text without repeating the layout rules. With
    // grid lines and no image, a width of 1000 leaves 991 for text, so the surplus is 9 and a text
    // 50 pixels wide needs 59.
    int width = QFontMetrics(font()).horizontalAdvance(t) + kProbe - textWidthOfColumn(column, kProbe);
    // The elision counts the text's own extent, which may pass its advance
    // by a pixel or two.
    for (int more = 0; more < 16 && shownText(t, textWidthOfColumn(column, width)) != t; ++more) ++width;
    return width;
}

// Widens a column for a text unless the user has set its width. With default 80 and a text needing
// 120, the column becomes 120 and the fit {80, 120} is kept. The next call with default 80 sees
// 120 as untouched and may fit again, even back to 80. If the user drags it to 100, neither 120
// nor 80 matches and the call returns false.
bool CSpreadList::FitDefaultColumn(int column, int defaultWidth, const char* text)
{
    if (column < 0 || column >= data_.ColumnCount()) return false;
    if (fits_.size() < static_cast<size_t>(data_.ColumnCount())) fits_.resize(static_cast<size_t>(data_.ColumnCount()));
    ColumnFit& fit = fits_[static_cast<size_t>(column)];
    const int width = GetColumnWidth(column);
    // A column that keeps the width its last fit gave it still counts as
    // being at that fit's default; any other width but the default is the
    // user's.
    const bool atDefault = fit.fitted == width ? fit.defaultWidth == defaultWidth : width == defaultWidth;
    if (!atDefault) return false;
    const int wanted = std::max(defaultWidth, GetWidthToShow(column, text));
    // Recorded before the width is set, so the column and its fit match as soon as the resize
    // signals go out.
    fit = {defaultWidth, wanted};
    if (wanted != width) SetColumnWidth(column, wanted);
    return true;
}

// Gives the width worth saving. A column still at its fitted width reports the default it was
// fitted from, 80 rather than 120 in the example above, so a passing text does not become a
// lasting width.
int CSpreadList::GetStoredColumnWidth(int column) const
{
    const int width = GetColumnWidth(column);
    if (column < 0 || static_cast<size_t>(column) >= fits_.size()) return width;
    const ColumnFit& fit = fits_[static_cast<size_t>(column)];
    return fit.fitted == width ? fit.defaultWidth : width;
}

void CSpreadList::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= data_.ColumnCount()) return;
    header_->resizeSection(column, std::max(0, width));
}

// Entry v is the logical column shown at position v. At most count entries are written, and the
// number written is returned.
int CSpreadList::GetColumnOrderArray(int* order, int count) const
{
    const int n = std::min(count, data_.ColumnCount());
    for (int v = 0; v < n; ++v) order[v] = header_->logicalIndex(v);
    return n;
}

// Accepts only a complete order in which each bound column occurs once. The whole array is checked
// before the first move, so a refused order leaves the header untouched.
int CSpreadList::SetColumnOrderArray(int count, const int* order)
{
    const int n = data_.ColumnCount();
    if (!order || count != n) return 0;
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (int v = 0; v < n; ++v) {
        if (order[v] < 0 || order[v] >= n || seen[static_cast<size_t>(order[v])]) return 0;
        seen[static_cast<size_t>(order[v])] = 1;
    }
    // Positions are filled from the left. The wanted column is then at v or further right, so
    // moving it cannot disturb those already placed. From 0, 1, 2 to {2, 0, 1}, the single move of
    // column 2 to the front is enough.
    for (int v = 0; v < n; ++v) {
        const int from = header_->visualIndex(order[v]);
        if (from != v) header_->moveSection(from, v);
    }
    return 1;
}

void CSpreadList::AutoSizeColumns(int first, int last)
{
    const int rows = data_.RowCount();
    const int cols = data_.ColumnCount();
    if (rows == 0 || cols == 0) return;
    last = std::min(last, cols - 1);
    first = std::max(first, 0);
    const QFontMetrics fm(font());
    const int top = GetTopIndex();
    // One row more than a full page, to take in a row that is cut off at the lower edge.
    const int bottom = std::min(rows - 1, top + GetCountPerPage());
    for (int c = first; c <= last; ++c) {
        // Only the rows on screen are measured.
        int width = 0;
        for (int r = top; r <= bottom; ++r) {
            const QString t = qFromCp932(data_.GetCellText(c, r, 1));
            width = std::max(width, fm.horizontalAdvance(t));
        }
        // A text 50 pixels wide gives 50 + 8 + 2 = 60, to which column 0 adds the image width and
        // 2 more. The result is raised to minAutoWidth_ if it is smaller.
        width += 2 * kCellPadding + 2;
        if (c == 0 && images_) width += images_->GetImageSize().width() + 2;
        header_->resizeSection(c, std::max(width, minAutoWidth_));
    }
}

// ---- geometry -------------------------------------------------------------------------------

QRect CSpreadList::cellRect(int column, int row) const
{
    const int x = columnViewportPosition(column);
    const int y = rowViewportPosition(row);
    QRect r(x, y, header_->sectionSize(column), rowHeight(row));
    // Moving the left edge keeps the right one in place. A first column 100 wide and scrolled to
    // -30 becomes 0 with width 70, so that a box or frame over it begins at the edge of the view.
    if (column == 0 && r.left() < 0) r.setLeft(0);
    return r;
}

int CSpreadList::GetTopIndex() const
{
    if (data_.RowCount() == 0) return 0;
    const int r = rowAt(0);
    // rowAt gives -1 when no row lies at the top; callers get 0 and can go on counting from there.
    return r < 0 ? 0 : r;
}

int CSpreadList::GetCountPerPage() const
{
    const int h = std::max(1, rowHeight_);
    // Counts whole rows and gives at least 1, so paging and visible ranges work even in a very low
    // window.
    return std::max(1, viewport()->height() / h);
}

bool CSpreadList::rowVisible(int row) const
{
    if (row < 0 || row >= data_.RowCount()) return false;
    const int top = GetTopIndex();
    // The last comparison includes top + count, which is the partly shown row. With 205 pixels, 20
    // pixel rows and row 5 on top, rows 5 to 15 count as visible.
    return row >= top && row <= top + GetCountPerPage();
}

// Mode 0 gives one cell, mode 1 a row across the whole view, mode 2 a column from the top row down
// to the lower edge of the view. The right and bottom values lie one past the area. Anything out
// of view, and any other mode, returns 0 with a zero rectangle.
int CSpreadList::GetCellRect(int column, int row, int mode, SpreadRect* out) const
{
    if (!out) return 0;
    *out = SpreadRect{0, 0, 0, 0};
    const int p = horizontalScrollBar()->value();
    const int w = viewport()->width();
    // Works in header coordinates, with p as the scroll offset. At p = 200 and a view 300 wide, a
    // column from 150 to 210 counts as shown and one starting at 510 does not; merely touching an
    // edge is enough.
    auto columnShown = [&](int c) {
        if (c < 0 || c >= data_.ColumnCount()) return false;
        const int left = header_->sectionPosition(c);
        const int right = left + header_->sectionSize(c);
        return right >= p && left <= p + w;
    };
    auto put = [&](const QRect& r) {
        *out = SpreadRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    switch (mode) {
    case 0:
        if (!rowVisible(row) || !columnShown(column)) return 0;
        put(cellRect(column, row));
        return 1;
    case 1:
        if (!rowVisible(row)) return 0;
        put(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
        return 1;
    case 2: {
        if (!columnShown(column) || data_.RowCount() == 0) return 0;
        QRect r = cellRect(column, GetTopIndex());
        r.setBottom(viewport()->height() - 1);
        put(r);
        return 1;
    }
    default: return 0;
    }
}

// The colours go to data_ even if the cell is scrolled out of view; out is then zero, as it is
// when data_ refuses the change. No repaint is requested here, so a caller can use out to limit
// its own.
void CSpreadList::SetCellColors(int column, int row, ColorRef text, ColorRef background,
                                SpreadRect* out)
{
    if (!data_.SetCellColors(column, row, text, background)) {
        if (out) *out = SpreadRect{0, 0, 0, 0};
        return;
    }
    if (out) GetCellRect(column, row, 0, out);
}

void CSpreadList::SetRowColors(int row, ColorRef text, ColorRef background, SpreadRect* out)
{
    if (!data_.SetRowColors(row, text, background)) {
        if (out) *out = SpreadRect{0, 0, 0, 0};
        return;
    }
    if (out) GetCellRect(0, row, 1, out);
}

void CSpreadList::SetColumnColors(int column, ColorRef text, ColorRef background, SpreadRect* out)
{
    if (!data_.SetColumnColors(column, text, background)) {
        if (out) *out = SpreadRect{0, 0, 0, 0};
        return;
    }
    if (out) {
        *out = SpreadRect{0, 0, 0, 0};
        // Mode 2 ignores the row, so 0 serves as a filler.
        if (data_.RowCount() > 0) GetCellRect(column, 0, 2, out);
    }
}

// The range is clamped to existing rows and filtered by visibility, so a caller may pass a much
// larger one.
void CSpreadList::RedrawItems(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, data_.RowCount() - 1);
    for (int r = first; r <= last; ++r)
        if (rowVisible(r))
            viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
}

// ---- painting -------------------------------------------------------------------------------

void CSpreadList::PaintCell(QPainter* painter, const QRect& rect, int column, int row, bool selected)
{
    // The text first: the owner's callback may colour the row it paints.
    const char* raw = data_.GetCellText(column, row, 0);
    QString text = qFromCp932(raw);
    ColorRef fg, bg;
    // The text callback has already run, so the row is checked against the current count before
    // its colours are read; past the end the column's background is used.
    if (row < data_.RowCount())
        data_.GetCellColors(column, row, &fg, &bg);
    else {
        fg = GetSysColor(SysColor::WindowText);
        bg = data_.ColumnDefaultBack(column);
    }
    if (selected) {
        // The focus of the edit box counts as the grid's own, so the selected row does not lose
        // its highlight while a cell is being edited.
        if (hasFocus() || (edit_ && edit_->EditWidget()->hasFocus())) {
            fg = GetSysColor(SysColor::HighlightText);
            bg = GetSysColor(SysColor::Highlight);
        } else if (style_ & StyleShowSelAlways) {
            // Without focus the row keeps its own text colour on a grey face. Without this style
            // it looks unselected until the focus returns.
            bg = GetSysColor(SysColor::BtnFace);
        }
    }
    FillSolid(*painter, rect, bg);
    const QRect t = cellTextRect(rect, column);
    if (column == 0 && images_) {
        const int image = data_.GetRowImage(row);
        const QSize s = images_->GetImageSize();
        // A negative image number means no picture, but the text keeps its indent so that the rows
        // line up.
        if (image >= 0)
            images_->Draw(*painter, image,
                          QPoint(rect.left() + 2, rect.top() + (rect.height() - s.height()) / 2));
    }
    if (text.isEmpty() || t.width() <= 0) return;
    text = oneLine(text);
    painter->setFont(font());
    painter->setPen(ToQColor(fg));
    const QString shown = shownText(text, t.width());
    painter->drawText(t, formatToAlignment(data_.ColumnFormat(column)) | Qt::TextSingleLine, shown);
}

void CSpreadList::paintEvent(QPaintEvent* e)
{
    // The cells have to be painted first, as they would cover both frames otherwise.
    QTableView::paintEvent(e);
    QPainter p(viewport());
    // The focused row's dotted frame, as a list shows it.
    const QModelIndex cur = currentIndex();
    if (hasFocus() && cur.isValid() && rowVisible(cur.row()))
        DrawFocusFrame(p, QRect(0, rowViewportPosition(cur.row()), viewport()->width(),
                                rowHeight(cur.row())));
    // The cell cursor: a black frame, one pixel in on the left and bottom.
    if (cursorShown_ && rowVisible(cursorRow_) && cursorCol_ < data_.ColumnCount()) {
        const QRect c = cellRect(cursorCol_, cursorRow_);
        FrameRect(p, QRect(c.left() + 1, c.top(), c.width() - 1, c.height() - 1), 0x000000);
    }
}

// ---- selection and the display callback -----------------------------------------------------

int CSpreadList::GetSelectedCount() const
{
    int n = 0;
    for (const QItemSelectionRange& r : selectionModel()->selection()) n += r.height();
    return n;
}

std::vector<int> CSpreadList::GetSelectedRows() const
{
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        ranges.emplace_back(r.top(), r.bottom());
    // Sorting lets last remove overlaps. Ranges 5-7 and 6-9 give 5, 6, 7 from the first and 8, 9
    // from the second, so the result is ascending and without duplicates.
    std::sort(ranges.begin(), ranges.end());
    std::vector<int> rows;
    int last = -1;
    for (auto [a, b] : ranges)
        for (int i = std::max(a, last + 1); i <= b; ++i) {
            rows.push_back(i);
            last = i;
        }
    return rows;
}

// Finds the first selected row after the given one, or -1. Start with -1 and pass each result back
// in to walk the selection. With ranges 2-4 and 8-9, after 3 comes 4 and after 4 comes 8. The
// ranges need no order, because the smallest candidate wins.
int CSpreadList::GetNextSelected(int after) const
{
    int best = -1;
    for (const QItemSelectionRange& r : selectionModel()->selection()) {
        if (r.bottom() <= after) continue;
        const int candidate = std::max(r.top(), after + 1);
        if (best < 0 || candidate < best) best = candidate;
    }
    return best;
}

int CSpreadList::RowRecord(int row) const
{
    if (row < 0) return -1;
    int record = -1;
    GetCellInfo(0, row, &record, nullptr, nullptr);
    return record;
}

bool CSpreadList::IsRowSelected(int row) const
{
    if (row < 0 || row >= data_.RowCount()) return false;
    return selectionModel()->isRowSelected(row, QModelIndex());
}

int CSpreadList::GetFocusedRow() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

unsigned CSpreadList::GetItemState(int row, unsigned mask) const
{
    unsigned state = 0;
    if ((mask & kSpreadSelected) && IsRowSelected(row)) state |= kSpreadSelected;
    if ((mask & kSpreadFocused) && row >= 0 && GetFocusedRow() == row) state |= kSpreadFocused;
    return state;
}

// The mask names the states to change and state gives their new values. Row -1 addresses all rows;
// for it, focus can be taken away but not given, since one row at most can hold it.
void CSpreadList::SetItemState(int row, unsigned state, unsigned mask)
{
    const int rows = data_.RowCount();
    const int cols = std::max(1, data_.ColumnCount());
    if (rows == 0 || row < -1 || row >= rows) return;
    QItemSelectionModel* sm = selectionModel();
    if (row == -1) {
        if (mask & kSpreadSelected) {
            const QItemSelection all(model_->index(0, 0), model_->index(rows - 1, cols - 1));
            if (state & kSpreadSelected) {
                // The selection model does not enforce the view's single-selection mode for calls
                // from code, so the limit is applied here by selecting the first row alone.
                if (selectionMode() == QAbstractItemView::SingleSelection)
                    sm->select(model_->index(0, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                else
                    sm->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            } else {
                sm->clearSelection();
            }
        }
        if ((mask & kSpreadFocused) && !(state & kSpreadFocused))
            sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        viewport()->update();
        return;
    }
    const QModelIndex idx = model_->index(row, 0);
    // NoUpdate moves the focus without touching the selection, which has its own mask bit.
    if (mask & kSpreadFocused) {
        if (state & kSpreadFocused)
            sm->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        else if (GetFocusedRow() == row)
            sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    if (mask & kSpreadSelected) {
        if (state & kSpreadSelected) {
            // In single-selection mode the old row must be cleared along with the new choice, or
            // two rows would end up selected.
            const auto how = selectionMode() == QAbstractItemView::SingleSelection
                                 ? QItemSelectionModel::ClearAndSelect
                                 : QItemSelectionModel::Select;
            sm->select(idx, how | QItemSelectionModel::Rows);
        } else {
            sm->select(idx, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    }
    viewport()->update();
}

// Builds the complement as ranges and applies it in one call, so the change arrives as one
// selection signal. With 6 rows and rows 1 and 4 selected, the new ranges are 0-0, 2-3 and 5-5.
// Neighbouring selected rows give an empty gap, which add skips.
void CSpreadList::InvertSelection()
{
    const int rows = data_.RowCount();
    if (rows == 0) return;
    const int cols = std::max(1, data_.ColumnCount());
    std::vector<int> selected = GetSelectedRows();
    QItemSelection inverse;
    int from = 0;
    auto add = [&](int a, int b) {
        if (a <= b) inverse.select(model_->index(a, 0), model_->index(b, cols - 1));
    };
    // Runs of unselected rows between the selected ones.
    for (int r : selected) {
        add(from, r - 1);
        from = r + 1;
    }
    add(from, rows - 1);
    selectionModel()->select(inverse, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Replaces the selection with the given rows. Ascending input is joined best: {2, 3, 4, 7} becomes
// the ranges 2-4 and 7-7. A run is taken whole or not at all, so one that reaches outside the
// existing rows adds nothing, and an empty list clears the selection.
void CSpreadList::SetSelectedRows(const std::vector<int>& rows)
{
    const int count = data_.RowCount();
    const int cols = std::max(1, data_.ColumnCount());
    QItemSelection selection;
    // Runs of consecutive rows as one range each.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (rows[i] >= 0 && rows[j] < count)
            selection.select(model_->index(rows[i], 0), model_->index(rows[j], cols - 1));
        i = j + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CSpreadList::SetTopIndex(int row)
{
    if (row >= 0 && row < data_.RowCount()) verticalScrollBar()->setValue(row);
}

// Scrolls as little as needed. A row above the view becomes the top row. A row below becomes the
// last whole one: with 10 rows per page, row 25 sets the top to 16. With partialOK a row that
// shows at least one pixel is left where it is.
void CSpreadList::EnsureVisible(int row, bool partialOK)
{
    if (row < 0 || row >= data_.RowCount()) return;
    const int y = rowViewportPosition(row);
    const int h = rowHeight(row);
    const int vh = viewport()->height();
    if (y >= 0 && y + h <= vh) return;
    if (partialOK && y < vh && y + h > 0) return;
    const int top = GetTopIndex();
    QScrollBar* bar = verticalScrollBar();
    if (row < top)
        bar->setValue(row);
    else
        bar->setValue(std::max(0, row - GetCountPerPage() + 1));
}

// The cache hint is sent on each selection change, even when the visible range is the same;
// scrolling and resizing go through checkVisibleRange, which compares first.
void CSpreadList::onSelectionChanged()
{
    if (SelChangeCallback) SelChangeCallback(this);
    fireCacheHint();
}

// Called freely from layout, scrolling and row changes. The comparison with the last reported
// range keeps these overlapping calls from repeating the callback. An empty grid is reported as 0
// to -1.
void CSpreadList::checkVisibleRange()
{
    const int rows = data_.RowCount();
    SpreadCacheHint h;
    if (rows == 0) {
        h = SpreadCacheHint{0, -1};
    } else {
        h.from = GetTopIndex();
        h.to = std::min(rows - 1, h.from + GetCountPerPage());
    }
    if (h.from == lastHint_.from && h.to == lastHint_.to) return;
    fireCacheHint();
}

void CSpreadList::fireCacheHint()
{
    if (hintDepth_ > 0) {
        // Asked again from inside the callback: run once more after it.
        hintPending_ = true;
        return;
    }
    ++hintDepth_;
    // A callback that changes the selection asks for another round each time; the limit of four
    // keeps that from running forever.
    for (int round = 0; round < 4; ++round) {
        hintPending_ = false;
        const int rows = data_.RowCount();
        SpreadCacheHint h{0, -1};
        if (rows > 0) {
            h.from = GetTopIndex();
            h.to = std::min(rows - 1, h.from + GetCountPerPage());
        }
        // Stored before the callback runs, so that a layout change inside it with the same range
        // is not reported again.
        lastHint_ = h;
        if (cursorShown_ && rowVisible(cursorRow_)) viewport()->update(cellRect(cursorCol_, cursorRow_));
        placeEdit();
        placeCombo();
        if (CacheHintCallback) CacheHintCallback(this, h);
        if (!hintPending_) break;
    }
    --hintDepth_;
}

void CSpreadList::updateGeometries()
{
    // Qt also calls this override itself when the layout changes, so the visible range is checked
    // in those cases too.
    QTableView::updateGeometries();
    checkVisibleRange();
}

void CSpreadList::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    checkVisibleRange();
}

void CSpreadList::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The cell's place has changed, and placing the box again also hides it when its row has left
    // the view or shows it when the row is back.
    placeEdit();
    placeCombo();
}

void CSpreadList::focusInEvent(QFocusEvent* e)
{
    QTableView::focusInEvent(e);
    // Selected rows and the dotted frame look different with and without the focus, so the whole
    // view is repainted, here and in focusOutEvent.
    viewport()->update();
}

void CSpreadList::focusOutEvent(QFocusEvent* e)
{
    QTableView::focusOutEvent(e);
    viewport()->update();
}

// ---- input ------------------------------------------------------------------------------------

void CSpreadList::SetCallbacks(SpreadMouseFn leftDown, SpreadMouseFn leftDouble,
                               SpreadMouseFn rightDown, SpreadMouseFn rightDouble, SpreadKeyFn key,
                               std::uint32_t keyMask)
{
    leftDown_ = std::move(leftDown);
    leftDouble_ = std::move(leftDouble);
    rightDown_ = std::move(rightDown);
    rightDouble_ = std::move(rightDouble);
    key_ = std::move(key);
    keyMask_ = keyMask;
    updateFocusPolicy();
}

// Replaces all callbacks set before. A double click or Enter opens the record. Esc is in the mask
// too and gets the answer 1, so it is swallowed without effect. Other keys are filtered out by the
// mask and reach the table.
void CSpreadList::SetOpenRecord(std::function<void(int record)> open)
{
    SetCallbacks(
        nullptr,
        [open](CSpreadList* grid, int, int, SpreadRect, int, int row) {
            if (row < 0 || row >= grid->GetItemCount()) return;
            open(grid->RowRecord(row));
        },
        nullptr, nullptr,
        [open](CSpreadList* grid, std::uint32_t key) {
            if (key & spreadkey::Enter) {
                const int record = grid->SelectedRecord();
                if (record >= 0) open(record);
            }
            return 1;
        },
        spreadkey::Esc | spreadkey::Enter);
}

void CSpreadList::updateFocusPolicy()
{
    // A click that a callback takes does not move the focus (the list never
    // sees it); the others focus the list when they reach it.
    const bool any = leftDown_ || leftDouble_ || rightDown_ || rightDouble_;
    setFocusPolicy(any ? Qt::TabFocus : Qt::StrongFocus);
}

void CSpreadList::SetHint(QWidget* window, const char* text)
{
    hintWindow_ = window;
    hintText_ = text;
}

// Returns true when the key is used up. With the mask All, each key is swallowed without asking
// the callback. Otherwise the key and its modifiers are gathered into one code, and only an answer
// of 1 from the callback keeps the key from the table.
bool CSpreadList::filterKey(QKeyEvent* e)
{
    if (!key_) return false;
    if (keyMask_ == spreadkey::All) return true;
    std::uint32_t code = 0;
    switch (e->key()) {
    case Qt::Key_Up: code = spreadkey::Up; break;
    case Qt::Key_Down: code = spreadkey::Down; break;
    case Qt::Key_Left: code = spreadkey::Left; break;
    case Qt::Key_Right: code = spreadkey::Right; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: code = spreadkey::Tab; break;
    case Qt::Key_Escape: code = spreadkey::Esc; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: code = spreadkey::Enter; break;
    case Qt::Key_Home: code = spreadkey::Home; break;
    case Qt::Key_End: code = spreadkey::End; break;
    case Qt::Key_PageUp: code = spreadkey::PageUp; break;
    case Qt::Key_PageDown: code = spreadkey::PageDown; break;
    case Qt::Key_Delete: code = spreadkey::Del; break;
    case Qt::Key_Insert: code = spreadkey::Ins; break;
    default: break;
    }
    const Qt::KeyboardModifiers m = e->modifiers();
    // Backtab is Shift+Tab, so it carries the Shift bit even if the event's modifiers lack it.
    if (m & Qt::ShiftModifier || e->key() == Qt::Key_Backtab) code |= spreadkey::Shift;
    if (m & Qt::ControlModifier) code |= spreadkey::Ctrl;
    if (m & Qt::AltModifier) code |= spreadkey::Alt;
    // The virtual key goes into bits 16 to 23, beside the named key bits: 0x41 becomes 0x410000.
    if (keyMask_ & spreadkey::AnyKey)
        code |= (static_cast<std::uint32_t>(VirtualKeyFromQt(e)) & 0xFF) << 16;
    // Keys and modifiers that were not asked for vanish here. If nothing is left, the callback is
    // not called and the table gets the key.
    code &= keyMask_;
    return code != 0 && key_(this, code) == 1;
}

QModelIndex CSpreadList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A report list: Home and End go to the first and last row, staying in
    // the current column (so the view scrolls only up or down).
    if ((action == MoveHome || action == MoveEnd) && model() && model()->rowCount() > 0) {
        const QModelIndex current = currentIndex();
        const int column = current.isValid() ? current.column() : 0;
        return model()->index(action == MoveHome ? 0 : model()->rowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

bool CSpreadList::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
        // The filter sees a key before the list and before focus moves.
        if (filterKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        break;
    case QEvent::ShortcutOverride: {
        // A key the filter consumes is not a shortcut of the window.
        auto* k = static_cast<QKeyEvent*>(e);
        if (key_ && keyMask_ == spreadkey::All) {
            k->accept();
            return true;
        }
        break;
    }
    case QEvent::Enter: ShowHoverHint(this, hintWindow_, hintText_); break;
    default: break;
    }
    return QTableView::event(e);
}

bool CSpreadList::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QModelIndex idx = indexAt(h->pos());
        if (!(exStyle_ & kSpreadExInfoTip) || !idx.isValid()) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        // The tip carries the whole text of a cell that does not fit; the
        // cell shows line breaks as spaces, which cut nothing.
        const QString t = qFromCp932(data_.GetCellText(idx.column(), idx.row(), 1));
        const QRect r = cellRect(idx.column(), idx.row());
        if (!t.isEmpty() && GetShownCellText(idx.column(), idx.row()) != oneLine(t))
            QToolTip::showText(h->globalPos(), t, viewport(), r);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(e);
}

// Returns true when the button has a callback, even for a click beside the cells, so the table
// then neither selects nor moves the focus. False leaves the click to the table.
bool CSpreadList::handleMouse(QMouseEvent* e, const SpreadMouseFn& fn)
{
    if (!fn) return false;
    const QPoint pos = e->position().toPoint();
    const QModelIndex idx = indexAt(pos);
    e->accept();
    if (!idx.isValid()) return true;  // beside the cells nothing happens
    const int col = idx.column(), row = idx.row();
    const QRect r = cellRect(col, row);
    // A click on another cell first reports the end of the open edit or combo, so its callback can
    // store the value before the click's own callback runs. A click on the box's own cell does not
    // end it.
    if (editActive_ && (editCol_ != col || editRow_ != row)) editEnded(kSpreadEndClick);
    if (comboActive_ && (comboCol_ != col || comboRow_ != row)) comboEnded(kSpreadEndClick);
    fn(this, pos.x(), pos.y(), SpreadRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
       col, row);
    viewport()->update(r);
    return true;
}

void CSpreadList::mousePressEvent(QMouseEvent* e)
{
    const SpreadMouseFn* fn = nullptr;
    if (e->button() == Qt::LeftButton) fn = &leftDown_;
    if (e->button() == Qt::RightButton) fn = &rightDown_;
    if (fn && handleMouse(e, *fn)) return;
    // With callbacks set, the focus policy no longer accepts clicks, so a click that the table
    // handles itself has to fetch the focus here.
    if (focusPolicy() != Qt::StrongFocus) setFocus(Qt::MouseFocusReason);
    QTableView::mousePressEvent(e);
}

void CSpreadList::mouseDoubleClickEvent(QMouseEvent* e)
{
    const SpreadMouseFn* fn = nullptr;
    if (e->button() == Qt::LeftButton) fn = &leftDouble_;
    if (e->button() == Qt::RightButton) fn = &rightDouble_;
    if (fn && handleMouse(e, *fn)) return;
    if (focusPolicy() != Qt::StrongFocus) setFocus(Qt::MouseFocusReason);
    QTableView::mouseDoubleClickEvent(e);
}

void CSpreadList::customEvent(QEvent* e)
{
    if (e->type() != CControlMessage::messageType()) {
        QTableView::customEvent(e);
        return;
    }
    auto* m = static_cast<CControlMessage*>(e);
    // The reason is what the box posted: the code of the key that ended the edit, or 1 for the
    // loss of the focus.
    const int reason = static_cast<int>(m->wParam);
    switch (m->message) {
    case kEditMessage:
        // Messages are posted and may arrive after their box was closed. The comparison with the
        // current box drops such late ones.
        if (m->from == edit_) editEnded(reason);
        break;
    case kComboMessage:
        if (m->from == combo_) comboEnded(reason);
        break;
    case kCursorMessage:
        if (cursorShown_) viewport()->update(cellRect(cursorCol_, cursorRow_));
        break;
    default: break;
    }
}

// ---- cell cursor --------------------------------------------------------------------------

int CSpreadList::SetCursor(int column, int row)
{
    if (column < 0 || column >= data_.ColumnCount() || row < 0 || row >= data_.RowCount()) return 0;
    if (cursorShown_) {
        if (rowVisible(cursorRow_)) viewport()->update(cellRect(cursorCol_, cursorRow_));
        cursorCol_ = column;
        cursorRow_ = row;
        ScrollCellIntoView(column, row);
    } else {
        EndEdit();
        EndCombo();
        ScrollCellIntoView(column, row);
        cursorCol_ = column;
        cursorRow_ = row;
        cursorShown_ = true;
    }
    viewport()->update(cellRect(column, row));
    return 1;
}

void CSpreadList::HideCursor()
{
    if (!cursorShown_) return;
    cursorShown_ = false;
    // The rows may have become fewer since the cursor was set, so its cell is checked before it is
    // repainted.
    if (cursorRow_ < data_.RowCount() && cursorCol_ < data_.ColumnCount())
        viewport()->update(cellRect(cursorCol_, cursorRow_));
}

void CSpreadList::ScrollCellIntoView(int column, int row)
{
    if (column < 0 || column >= data_.ColumnCount() || row < 0 || row >= data_.RowCount()) return;
    EnsureVisible(row, true);
    QScrollBar* bar = horizontalScrollBar();
    const int p = bar->value();
    const int w = viewport()->width();
    const int left = header_->sectionPosition(column);
    const int right = left + header_->sectionSize(column);
    // A column counts as in view if 8 pixels of it reach inside. With offset 200 and width 300, a
    // column from 100 to 205 is scrolled to its left edge, 100, while one from 495 to 560 moves
    // the offset to 260, so that it ends at the right edge.
    if (right < p + 8)
        bar->setValue(left);
    else if (p + w - 8 < left)
        bar->setValue(std::max(0, right - w));
}

void CSpreadList::GetTopLeftCell(int* column, int* topRow) const
{
    // Looks one pixel inside the corner. Both results are -1 when no cell lies there, and either
    // pointer may be null.
    const QModelIndex idx = indexAt(QPoint(1, 1));
    if (column) *column = idx.isValid() ? idx.column() : -1;
    if (topRow) *topRow = idx.isValid() ? GetTopIndex() : -1;
}

// ---- in-cell edit box --------------------------------------------------------------------

int CSpreadList::BeginEdit(int column, int row, SpreadEditEndFn end, const char* text)
{
    if (column < 0 || column >= data_.ColumnCount() || row < 0 || row >= data_.RowCount()) return 0;
    if (editActive_) {
        HideCursor();
        editCol_ = column;
        editRow_ = row;
        placeEdit();
        ScrollCellIntoView(column, row);
        // Scrolling may have shifted the cell, so the box is placed a second time.
        placeEdit();
    } else {
        HideCursor();
        EndCombo();
        // Scrolled before the box is made, so that cellRect already gives its final place.
        ScrollCellIntoView(column, row);
        editCol_ = column;
        editRow_ = row;
        edit_ = new CSpreadEdit(viewport());
        edit_->setGeometry(cellRect(column, row));
        edit_->SetLimitText(editLimit_);
        edit_->setFont(font());
        edit_->SetOwner(this, kEditMessage);
        edit_->show();
        edit_->setFocus(Qt::OtherFocusReason);
        // Set last: until then placeEdit and editEnded ignore the half-prepared box, whatever the
        // calls above set off.
        editActive_ = true;
    }
    editEnd_ = std::move(end);
    // A null text loads the cell's current content, while an empty string opens an empty box.
    edit_->SetWindowText(text ? std::string(text) : std::string(data_.GetCellText(column, row, 1)));
    edit_->SetSel(0, -1);
    return 1;
}

// Keeps the box on its cell after layout changes and scrolling. If the row leaves the view, the
// box is only hidden and the edit stays active, so it returns with the text typed so far and takes
// the focus again.
void CSpreadList::placeEdit()
{
    if (!editActive_ || !edit_) return;
    if (!rowVisible(editRow_)) {
        edit_->hide();
        return;
    }
    edit_->SetLimitText(editLimit_);
    edit_->setGeometry(cellRect(editCol_, editRow_));
    edit_->show();
    edit_->update();
    if (!edit_->EditWidget()->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);
}

void CSpreadList::editEnded(int reason)
{
    if (!editActive_ || !edit_) return;
    // Kept in a member, so the pointer given to the callback stays valid even if the callback
    // closes the box.
    editText_ = edit_->GetWindowText();
    // The callback may end the edit, move it or leave it open.
    SpreadEditEndFn fn = editEnd_;
    // Called through the copy because EndEdit inside the callback clears editEnd_, which would
    // destroy the function while it is running.
    if (fn) fn(this, reason, editCol_, editRow_, editText_.c_str());
}

// Closes the box without storing its text or calling the end callback; whoever wants the text must
// take it before. The members are cleared first, so calls set off by the rest find no active edit.
void CSpreadList::EndEdit()
{
    if (!editActive_) return;
    editEnd_ = nullptr;
    editActive_ = false;
    CSpreadEdit* box = edit_;
    edit_ = nullptr;
    // Has to be asked before the box is hidden, since hiding takes the focus away from it.
    const bool hadFocus = box->EditWidget()->hasFocus();
    // Without an owner the box posts nothing when hiding makes it lose the focus.
    box->SetOwner(nullptr, 0);
    box->hide();
    // Deletion waits for the event loop, because this may run while the box is still handling an
    // event of its own.
    box->deleteLater();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    if (editRow_ < data_.RowCount() && editCol_ < data_.ColumnCount())
        viewport()->update(cellRect(editCol_, editRow_));
}

// ---- in-cell combo box --------------------------------------------------------------------

int CSpreadList::openCombo(int column, int row, SpreadComboEndFn end, const char* const* items,
                           int type)
{
    if (type != 1 && type != 2) return 0;
    if (column < 0 || column >= data_.ColumnCount() || row < 0 || row >= data_.RowCount()) return 0;
    // The style is fixed when the box is created, so a box of the other type has to be closed and
    // made anew.
    if (comboActive_ && comboActive_ != type) EndCombo();
    if (comboActive_) {
        HideCursor();
        comboCol_ = column;
        comboRow_ = row;
        placeCombo();
        ScrollCellIntoView(column, row);
        placeCombo();
    } else {
        HideCursor();
        EndEdit();
        ScrollCellIntoView(column, row);
        comboCol_ = column;
        comboRow_ = row;
        combo_ = new CSpreadCombo(viewport(), type == 1 ? unsigned(CColorCombo::StyleDropDown) : 0u);
        const QRect r = cellRect(column, row);
        // The box begins 2 pixels above the cell and ends level with it: a row at 40 with height
        // 19 gives a box at 38 with height 21. placeCombo uses the same figures and must stay in
        // step.
        combo_->setGeometry(r.left(), r.top() - 2, r.width(), r.height() + 2);
        combo_->LimitText(comboLimit_);
        // One font slot smaller than the grid, but not below slot 0: a grid at slot 3, 12 pixels,
        // gets a combo at 10 pixels.
        const int slot = std::max(0, fontSlot_ - 1);
        if (const QFont* f = GetSlotFont(slot)) combo_->setFont(*f);
        combo_->SetOwner(this, kComboMessage);
        combo_->show();
        combo_->setFocus(Qt::OtherFocusReason);
        comboActive_ = type;
    }
    comboEnd_ = std::move(end);
    // A moved box still holds the items of its former cell, so the list is emptied before it is
    // filled.
    combo_->ResetContent();
    if (items)
        for (const char* const* p = items; *p; ++p) combo_->AddString(*p);
    return 1;
}

int CSpreadList::BeginCombo(int column, int row, SpreadComboEndFn end, const char* const* items,
                            int selected, int type)
{
    if (!openCombo(column, row, std::move(end), items, type)) return 0;
    combo_->SetCurSel(selected);
    return 1;
}

// Chooses the item equal to text. If there is none, type 1 shows the text in its field all the
// same, while type 2 stays without a selection. A null or empty text selects nothing.
int CSpreadList::BeginComboWithText(int column, int row, SpreadComboEndFn end,
                                    const char* const* items, const char* text, int type)
{
    if (!openCombo(column, row, std::move(end), items, type)) return 0;
    combo_->SetCurSel(-1);
    if (text && *text) {
        const int i = combo_->FindStringExact(-1, text);
        if (i >= 0)
            combo_->SetCurSel(i);
        else if (type == 1)
            combo_->SetWindowText(text);
    }
    return 1;
}

// Works like placeEdit: the box is hidden while its row is out of view and comes back, with the
// focus, when the row does.
void CSpreadList::placeCombo()
{
    if (!comboActive_ || !combo_) return;
    if (!rowVisible(comboRow_)) {
        combo_->hide();
        return;
    }
    const QRect r = cellRect(comboCol_, comboRow_);
    combo_->LimitText(comboLimit_);
    combo_->setGeometry(r.left(), r.top() - 2, r.width(), r.height() + 2);
    combo_->show();
    combo_->update();
    if (!combo_->hasFocus()) combo_->setFocus(Qt::OtherFocusReason);
}

void CSpreadList::comboEnded(int reason)
{
    if (!comboActive_ || !combo_) return;
    const int index = combo_->GetCurSel();
    // The text is kept in a member and the callback is called through a copy, for the same reasons
    // as in editEnded.
    comboText_ = combo_->GetWindowText();
    SpreadComboEndFn fn = comboEnd_;
    if (fn) fn(this, reason, comboCol_, comboRow_, comboText_.c_str(), index);
}

// Same order as in EndEdit: clear the members, note the focus, cut the owner off, then hide, and
// leave deletion to the event loop. Cutting the owner off after hiding would let the box post a
// loss of focus for an edit already closed.
void CSpreadList::EndCombo()
{
    if (!comboActive_) return;
    comboEnd_ = nullptr;
    comboActive_ = 0;
    CSpreadCombo* box = combo_;
    combo_ = nullptr;
    const bool hadFocus = box->hasFocus();
    box->SetOwner(nullptr, 0);
    box->hide();
    box->deleteLater();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    if (comboRow_ < data_.RowCount() && comboCol_ < data_.ColumnCount())
        viewport()->update(cellRect(comboCol_, comboRow_));
}
