/*
 * Shows the displayed haiku in a grid, with an optional vertical preview of the selected one
 * beside it. Cell texts are not stored here: the grid asks for them by record and column, and they
 * are read through the shared SD_honbun cursor. Whatever changes the rows or their order ends in a
 * refill, which saves the column layout, clears the preview and binds the grid again from the
 * column table and the settings. InitialUpdate has to run first, since it makes the first binding
 * and registers the list for SaveColumnLayout. Selection changes feed the preview, while keys,
 * double clicks and the pop-up menu are passed on to the main view as commands.
 */
#include "app/ListDlg.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QResizeEvent>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "base/color/ColorShared.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "ph/PH_TateCtl.h"
#include "platform/text/qt/QtText.h"

namespace {

// The index in this table is the column number used everywhere else: in ListCellText,
// sortKeyOfColumn, the stored widths and the stored order. Moving an entry means changing all of
// them.
constexpr ListColumn kDefaultColumns[kListColumnCount] = {
    {"番号", 60, 1},      {"俳句", 360, 0},      {"季節", 50, 0},       {"作者", 180, 0},
    {"詠んだ日", 180, 0}, {"詠んだ場所", 260, 0}, {"句の対象", 260, 0}, {"メモ", 360, 0},
    {"句会", 120, 0},     {"投句１", 120, 0},     {"投句２", 120, 0},    {"投句３", 120, 0},
    {"投句４", 120, 0},   {"評価", 120, 0},       {"評価１", 120, 0},    {"評価２", 120, 0},
    {"評価３", 120, 0},   {"評価４", 120, 0},
};

// The working copy, shared by the whole program. Loading and saving change the widths alone; bind
// builds the grid's header from it.
ListColumn g_columns[kListColumnCount] = {
    kDefaultColumns[0],  kDefaultColumns[1],  kDefaultColumns[2],  kDefaultColumns[3],
    kDefaultColumns[4],  kDefaultColumns[5],  kDefaultColumns[6],  kDefaultColumns[7],
    kDefaultColumns[8],  kDefaultColumns[9],  kDefaultColumns[10], kDefaultColumns[11],
    kDefaultColumns[12], kDefaultColumns[13], kDefaultColumns[14], kDefaultColumns[15],
    kDefaultColumns[16], kDefaultColumns[17],
};

// Set by InitialUpdate and cleared by the destructor. While it is null, SaveColumnLayout does
// nothing, so stored widths are not overwritten before a list exists.
CListDlg* g_list = nullptr;

// Posted to the list: put the focus into the grid.
const QEvent::Type kFocusGridEvent = static_cast<QEvent::Type>(QEvent::User + 200);

// Header click -> sort key; -1 for the columns that do not sort.
int sortKeyOfColumn(int column)
{
    // Sort keys are not column numbers: column 1 gives key 0 and column 4 key 3, but columns 5 and
    // 6 give 10 and 11.
    switch (column) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 10;
    case 6: return 11;
    default: return -1;
    }
}

// In such a notebook the Del key does nothing and some pop-up entries are disabled.
bool isSpecialNotebook() { return GetSettingInt(kSetSystemNotebook) == 1; }

}  // namespace

ListColumn* ListColumns() { return g_columns; }

void ResetListColumns()
{
    for (int i = 0; i < kListColumnCount; ++i) g_columns[i] = kDefaultColumns[i];
}

void LoadColumnWidths()
{
    const int32_t* widths = GetSettingInts(kSetListColumns);
    if (!widths || widths[0] == 0) return;
    for (int i = 0; i < kListColumnCount; ++i) g_columns[i].width = widths[i];
}

void SaveColumnLayout()
{
    if (!g_list || !g_list->Grid()) return;
    CSpreadList* grid = g_list->Grid();
    // A grid without the full set of columns has no layout that fits the table, and saving it
    // would spoil the stored one.
    if (grid->GetColumnCount() != kListColumnCount) return;
    // The setting takes an array of its full room; entries past the 18 columns stay 0.
    int32_t widths[kSettingColumnRoom] = {};
    // A column the writer has not resized keeps its default: it is fitted
    // again to the font at the next binding.
    for (int i = 0; i < kListColumnCount; ++i) {
        g_columns[i].width = grid->GetStoredColumnWidth(i);
        widths[i] = g_columns[i].width;
    }
    SetSetting(kSetListColumns, widths);
    // Indexed by position on screen, holding column numbers: with column 3 dragged to the front
    // the array begins 3, 0, 1, 2, 4.
    int order[kListColumnCount];
    grid->GetColumnOrderArray(order, kListColumnCount);
    int32_t stored[kSettingColumnRoom] = {};
    for (int i = 0; i < kListColumnCount; ++i) stored[i] = order[i];
    SetSetting(kSetListColumnOrder, stored);
}

// Moves the shared cursor to the record and leaves it there, so a caller must not count on an
// earlier position afterwards. The text is ended before anything can fail, which needs a size of
// at least 1.
int ListCellText(int record, int column, int row, char* text, int size, bool* derived)
{
    text[0] = '\0';
    if (derived) *derived = false;
    if (SD_honbun_get2(record) != 0) return 1;
    // The mark is read as text: an empty string means an ordinary haiku, anything else a derived
    // one.
    char flag[8] = {};
    SD_honbun_text2(flag, sizeof flag, kColumnIsDerived);
    const bool isDerived = flag[0] != 0;
    if (derived) *derived = isDerived;
    switch (column) {
    // The number is the place in the list, not the record: row 4 reads "5*" for a derived haiku
    // and "5 " for another, and changes with sorting and narrowing.
    case 0: std::snprintf(text, static_cast<size_t>(size), "%d%s", row + 1, isDerived ? "*" : " "); break;
    case 1:
        if (isDerived) {
            // A derived haiku is indented by one full-width space. Its length in bytes is taken
            // off the room left for the text, so the two together stay within size.
            std::snprintf(text, static_cast<size_t>(size), "%s", "　");
            const int used = static_cast<int>(std::strlen(text));
            SD_honbun_text2(text + used, size - used, kColumnText);
        } else {
            SD_honbun_text2(text, size, kColumnText);
        }
        break;
    case 2: SD_honbun_text2(text, size, kColumnSeasonName); break;
    case 3: SD_honbun_text2(text, size, kColumnAuthor); break;
    case 4: SD_honbun_text2(text, size, kColumnDateText); break;
    case 5: SD_honbun_text2(text, size, kColumnPlace); break;
    case 6: SD_honbun_text2(text, size, kColumnSubject); break;
    case 7: {
        SD_honbun_text2(text, size, kColumnMemo);
        // One line: every CR and LF out (neither is ever a trail byte).
        char* out = text;
        // Works in place, since out never gets ahead of in: "a", CR, LF, "b" becomes "ab".
        for (const char* in = text; *in; ++in) {
            if (*in != '\r' && *in != '\n') *out++ = *in;
        }
        *out = '\0';
        break;
    }
    default:
        // Five names and then five evaluations, both counted from 0: column 10 is name 2 and
        // column 15 is evaluation 2. A column outside both ranges leaves the text empty and still
        // returns 0.
        if (column >= 8 && column <= 12) {
            SD_honbun_to9text2(text, size, column - 8, kEntryColumnName);
        } else if (column >= 13 && column <= 17) {
            SD_honbun_to9text2(text, size, column - 13, kEntryColumnEvaluation);
        }
        break;
    }
    return 0;
}

// Creates the widgets without any data; the grid has no columns or rows until InitialUpdate binds
// it, and the preview stays hidden until Layout shows it.
CListDlg::CListDlg(CKestrinView* view, QWidget* parent) : QWidget(parent), view_(view)
{
    setObjectName(QStringLiteral("ListDlg"));
    setFont(DialogFont("ＭＳ ゴシック"));
    grid_ = new CSpreadList(this);
    grid_->setObjectName(QStringLiteral("grid"));
    preview_ = new CHaikuPreview(this);
    preview_->hide();
    connect(grid_, &CSpreadList::columnClicked, this, [this](int c) { onColumnClicked(c); });
}

CListDlg::~CListDlg()
{
    if (g_list == this) g_list = nullptr;
}

CListDlg* CListDlg::Instance() { return g_list; }

// Sets the grid up afresh from g_columns, the settings and the current display set. Layout changes
// made in the grid are lost here unless SaveColumnLayout ran before, as Refill sees to.
void CListDlg::bind()
{
    grid_->SetFontFace(GetSettingText(kSetListFontName));
    SpreadColumnDef defs[kListColumnCount + 1];
    for (int i = 0; i < kListColumnCount; ++i) {
        // The column's own number travels with the flag and comes back to cellText as column, so a
        // cell finds its text wherever the column has been dragged.
        defs[i] = {g_columns[i].title, g_columns[i].width, g_columns[i].format,
                   kSpreadCallbackFlag | static_cast<uint32_t>(i)};
    }
    // The entry without a title ends the list, hence the one extra place in defs.
    defs[kListColumnCount] = {nullptr, 0, 0, 0};
    // Captured by value because the callback outlives this function. A new colour therefore shows
    // from the next binding on.
    const ColorRef derivedBack = GetSettingColor(kSetDerivedRowColor);
    auto cellText = [derivedBack](CSpreadList* grid, int record, uint32_t column, int textOnly, int row,
                                  char* text) {
        bool derived = false;
        const int code = ListCellText(record, static_cast<int>(column), row, text, kSpreadTextBytes, &derived);
        // Rows get their colour as a side effect of fetching a cell; a request for the text alone
        // leaves the colours as they are.
        if (code == 0 && derived && !textOnly) grid->SetRowColors(row, kNoColor, derivedBack);
        return code;
    };
    auto* table = reinterpret_cast<CHaikuTable*>(SD_honbun_info2(0));
    grid_->SetData(table->Records(), defs, cellText, GetDisplaySet(),
                   kSpreadExGridLines | kSpreadExHeaderDragDrop | kSpreadExInfoTip,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    // Applied after SetData, because the order refers to the columns just set up.
    const int32_t* order = GetSettingInts(kSetListColumnOrder);
    if (order) {
        int o[kListColumnCount];
        for (int i = 0; i < kListColumnCount; ++i) o[i] = order[i];
        grid_->SetColumnOrderArray(kListColumnCount, o);
    }
    grid_->SelChangeCallback = [this](CSpreadList*) { onSelectionChanged(); };
    // Row numbers of the last binding mean nothing now. Without the reset, choosing the same row
    // number would be taken for no change and keep the old haiku in the pane.
    lastPreviewRow_ = -1;
    grid_->SetFontSize(GetSettingInt(kSetListFontSize));
    FitColumns();
    // The last argument names the keys that onKey handles; a new key there has to be added here
    // too.
    grid_->SetCallbacks(
        nullptr,
        [this](CSpreadList*, int, int, SpreadRect, int, int row) { onDoubleClick(row); },
        [this](CSpreadList*, int, int, SpreadRect, int, int row) { onRightButton(row); }, nullptr,
        [this](CSpreadList*, uint32_t keys) { return onKey(keys); },
        spreadkey::Esc | spreadkey::Enter | spreadkey::Del);
    grid_->SetHeaderAlign(-1, 0);
}

void CListDlg::FitColumns()
{
    constexpr int kNumberColumn = 0;
    constexpr int kDateColumn = 4;
    // The numbers run to the notebook's count (a narrowed list shows fewer);
    // "*" marks a derived haiku, a space the others.
    const auto* table = reinterpret_cast<const CHaikuTable*>(SD_honbun_info2(0));
    // With 1200 haiku in the notebook and 30 shown, the column is fitted for 1200, so narrowing
    // does not change its width. Without a table the grid's own count is used.
    const long long count = std::max<long long>(table ? table->Count() : 0, grid_->GetItemCount());
    FitNumberColumn(grid_, kNumberColumn, count, "*");
    FitDateColumn(grid_, kDateColumn);
}

// The first binding. It does not go through Refill, as there is no earlier layout to save and no
// preview to clear.
void CListDlg::InitialUpdate()
{
    g_list = this;
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    bind();
    if (grid_->GetItemCount() > 0) {
        grid_->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    }
    Layout();
    // Posted, not called, so that the focus is set once the event loop gets to it, after the
    // start-up calls have returned. Qt owns the event from here and deletes it.
    QCoreApplication::postEvent(this, new QEvent(kFocusGridEvent));
}

// A single space is drawn for "no haiku". The kept text is emptied as well, or the next paint
// would bring the old haiku back.
void CListDlg::clearPreview()
{
    lastPreviewRow_ = -1;
    previewText_.clear();
    DrawHaikuPreview(preview_, -1, " ");
}

void CListDlg::Refill(int focus)
{
    // Must come before bind, which rebuilds the columns from what is stored; otherwise the widths
    // and the order the user has dragged would be lost.
    SaveColumnLayout();
    clearPreview();
    SD_honbun_clearall();
    bind();
    grid_->setFocus();
    const int rows = grid_->GetItemCount();
    // The grid has the keyboard focus by now even when no row is to be selected.
    if (focus == -2 || rows == 0) return;
    int row = 0;
    if (focus == -1) {
        row = rows - 1;
    } else if (focus != 0) {
        // A record shown at grid row 12 selects row 12; one that is not among the shown rows falls
        // back to the first. Since 0 always means the first row, it never reaches this search.
        row = grid_->FindRecordRow(focus);
        if (row < 0) row = 0;
    }
    grid_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    grid_->EnsureVisible(row, false);
}

void CListDlg::SortBy(int key)
{
    // Leaves before anything is changed, so neither the direction nor the remembered key moves.
    if (SD_honbun_info2(5) == 0) return;
    // Key 1002 sorts by 2 in the stored direction, while a plain 2 following any sort by 2 flips 0
    // to 1 or 1 to 0. The remembered key starts at -1, so the first header click uses the
    // direction as stored.
    if (key > 999) {
        key -= 1000;
    } else if (key == lastSortKey_) {
        const int32_t flipped = GetSettingInt(kSetListSortDirection) == 0 ? 1 : 0;
        SetSettingInt(kSetListSortDirection, flipped);
    }
    lastSortKey_ = key;
    // Selection goes by row and the sort moves the haiku between rows, so it is dropped first;
    // Refill then selects the first row.
    grid_->SetItemState(-1, 0, kSpreadSelected);
    SD_honbun_sort(key, GetSettingInt(kSetListSortDirection));
    // The display set has to follow the new table order before Refill binds it.
    RefreshDisplaySet();
    Refill(0);
}

void CListDlg::Layout()
{
    const int w = width(), h = height();
    if (GetSettingInt(kSetVerticalView) != 0) {
        // The grid starts at x 100, two pixels right of the pane. A list narrower than 100 would
        // give a negative width, so 80 becomes 0 and not -20.
        grid_->setGeometry(100, 0, std::max(0, w - 100), h);
        preview_->setGeometry(0, 0, 98, h);
        // Qt also reports a child as not visible while its window is not shown yet, so the text is
        // handed over again at each layout until then.
        const bool wasHidden = !preview_->isVisible();
        preview_->show();
        if (wasHidden) DrawHaikuPreview(preview_, -1, previewText_.empty() ? " " : previewText_.c_str());
    } else {
        preview_->hide();
        grid_->setGeometry(0, 0, w, h);
    }
}

void CListDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

// The remembered haiku is drawn again whenever the list paints, so that a
// haiku chosen while the pane could not be drawn yet (before the window
// first shows) appears in it.
void CListDlg::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (GetSettingInt(kSetVerticalView) == 0) return;
    const char* text = previewText_.empty() ? " " : previewText_.c_str();
    // Once the pane holds the remembered text, later paints leave it alone.
    if (preview_->Text() != text) DrawHaikuPreview(preview_, -1, text);
}

void CListDlg::customEvent(QEvent* event)
{
    if (event->type() == kFocusGridEvent) {
        grid_->setFocus();
        return;
    }
    QWidget::customEvent(event);
}

// Starting from -1 finds the first selected row; the cell query serves to turn that grid row into
// a table row. Returns -1 when nothing is selected or the row has no record.
int CListDlg::FirstSelectedRecord() const
{
    const int row = grid_->GetNextSelected(-1);
    if (row < 0) return -1;
    int record = -1;
    if (!grid_->GetCellInfo(0, row, &record, nullptr, nullptr)) return -1;
    return record;
}

void CListDlg::onSelectionChanged()
{
    if (GetSettingInt(kSetVerticalView) == 0) return;
    const int row = grid_->GetNextSelected(-1);
    if (row < 0) {
        clearPreview();
        return;
    }
    // Repeated notices for one row cost nothing. clearPreview and bind set the remembered row to
    // -1 to force a new reading.
    if (row == lastPreviewRow_) return;
    lastPreviewRow_ = row;
    int record = -1;
    // Zero-filled, so a record that cannot be loaded gives an empty text and the pane shows a
    // blank.
    char text[64] = {};
    if (grid_->GetCellInfo(0, row, &record, nullptr, nullptr) && SD_honbun_get2(record) == 0) {
        SD_honbun_text2(text, 61, kColumnText);
    }
    previewText_ = text;
    DrawHaikuPreview(preview_, -1, previewText_.empty() ? " " : previewText_.c_str());
}

void CListDlg::onColumnClicked(int column)
{
    const int key = sortKeyOfColumn(column);
    if (key >= 0) SortBy(key);
}

void CListDlg::onDoubleClick(int row)
{
    if (view_) view_->ReviseListRow(row);
}

// Returns 1 for a key dealt with here, otherwise 0. Esc is taken and does nothing, Enter opens the
// first selected row as a double click does, and Del with nothing selected returns 0.
int CListDlg::onKey(uint32_t keys)
{
    if (keys & spreadkey::Esc) return 1;
    if (keys & spreadkey::Enter) {
        const int row = grid_->GetNextSelected(-1);
        if (row >= 0) onDoubleClick(row);
        return 1;
    }
    if (keys & spreadkey::Del) {
        if (isSpecialNotebook()) return 1;
        if (grid_->GetSelectedCount() > 0) {
            if (view_) view_->OnCommand(ID_HAIKU_DELETE);
            return 1;
        }
    }
    return 0;
}

QMenu* CListDlg::BuildPopup()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ListPopup"));
    // Gets one action per layout entry, separators and submenus included, so top[i] belongs to
    // layout[i]. The fixed positions below depend on that.
    std::vector<QAction*> top;
    QMenu* moveCopy = nullptr;
    QMenu* select = nullptr;
    QMenu* fontSize = nullptr;
    const MenuEntry* layout = ListPopupLayout();
    for (int i = 0; layout[i].id != -1; ++i) {
        // Id -1 ends a layout, and id 0 without a submenu is a separator.
        const MenuEntry& e = layout[i];
        if (e.id == 0 && !e.sub) {
            top.push_back(menu->addSeparator());
            continue;
        }
        if (e.sub) {
            QMenu* sub = menu->addMenu(qFromCp932(e.text));
            for (int k = 0; e.sub[k].id != -1; ++k) {
                if (e.sub[k].id == 0) {
                    sub->addSeparator();
                    continue;
                }
                const int id = e.sub[k].id;
                const CommandInfo* info = FindCommand(id);
                QAction* a = sub->addAction(qFromCp932(info ? info->text : ""));
                // onRightButton reads the command id back from here.
                a->setData(id);
                a->setEnabled(view_ && view_->IsCommandAvailable(id));
            }
            top.push_back(sub->menuAction());
            // The submenus are known by their place in ListPopupLayout, so inserting an entry
            // there means changing these numbers.
            if (i == 3) moveCopy = sub;
            if (i == 4) select = sub;
            if (i == 8) fontSize = sub;
            continue;
        }
        const CommandInfo* info = FindCommand(e.id);
        QAction* a = menu->addAction(qFromCp932(info ? info->text : ""));
        a->setData(e.id);
        a->setEnabled(view_ && view_->IsCommandAvailable(e.id));
        top.push_back(a);
    }
    if (grid_->GetSelectedCount() == 0) {
        top[0]->setEnabled(false);
        top[1]->setEnabled(false);
        top[3]->setEnabled(false);
    }
    if (isSpecialNotebook()) {
        top[1]->setEnabled(false);
        // Position 6 counts separators too, as they are actions of the menu.
        if (moveCopy) moveCopy->actions().at(6)->setEnabled(false);
    }
    if (grid_->GetItemCount() == 0 && select) {
        for (QAction* a : select->actions()) a->setEnabled(false);
    }
    if (fontSize) {
        auto* group = new QActionGroup(fontSize);
        group->setExclusive(true);
        const int code = GetSettingInt(kSetListFontSize);
        const int checkedAt = code == 9 ? 0 : code == 7 ? 1 : code == 5 ? 2 : code == 3 ? 3 : -1;
        const QList<QAction*> items = fontSize->actions();
        for (int k = 0; k < items.size(); ++k) {
            items[k]->setCheckable(true);
            group->addAction(items[k]);
            items[k]->setChecked(k == checkedAt);
        }
    }
    return menu;
}

void CListDlg::onRightButton(int /*row*/)
{
    QMenu* menu = BuildPopup();
    QAction* chosen = menu->exec(QCursor::pos());
    // The id is read before the menu is given up for deletion, and the command runs after the menu
    // has closed. A menu dismissed without a choice gives 0, which no command uses.
    const int id = chosen ? chosen->data().toInt() : 0;
    menu->deleteLater();
    if (id != 0 && view_) view_->OnCommand(id);
}
