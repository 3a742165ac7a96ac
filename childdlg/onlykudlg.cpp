/*
 * Lists haiku of a table the caller supplies and, in print-order mode, moves the selected one up
 * or down in it. InitDialog does its work once, from exec or the first show event, and reads the
 * public members then, so they must be filled before. The list fetches its cell texts on demand
 * through a callback that positions the dialog's one shared cursor. The four move slots turn the
 * selection into a target position for moveSelected, which changes the table, clears the cursor
 * and selects the row where the haiku ended up. fitWidth sizes the window to the columns after
 * they are set, and again when the window frame changes.
 */
#include "childdlg/onlykudlg.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "base/core/SjisText.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/FramePort.h"
#include "data/HaikuTable.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"

namespace {

// Set by InitDialog and cleared when exec returns or the dialog is destroyed. Both clear it only
// if it still points to their own dialog, so an older dialog cannot wipe out the entry of a newer
// one.
COnlyKuDlg* g_current = nullptr;

// The text callback answers this code itself, from the row; other codes go to the cursor. It must
// stay different from the column codes used in InitDialog, or that column would show row numbers.
constexpr int kNumberCode = 32;

// The template, in dialog units: the dialog, the list and the close button.
constexpr int kDialogWidth = 296, kDialogHeight = 211;
constexpr int kListLeft = 4, kListTop = 28, kListWidth = 288, kListHeight = 160;
constexpr int kCloseLeft = 232, kButtonTop = 192, kCloseWidth = 60, kButtonHeight = 16;

// Widths of 番号, 俳句, 作者, 詠んだ日; the main list's stored widths replace
// them once seen and keep them for later runs.
constexpr int kDefaultWidths[4] = {60, 360, 180, 180};
int g_widths[4] = {60, 360, 180, 180};

// The main list's columns that carry the same items.
constexpr int kMainListColumn[4] = {0, 1, 3, 4};

// out must have room for 256 bytes; a null text gives an empty string. snprintf counts bytes, so
// on its own it can split a two-byte CP932 character.
void copyText(char* out, const char* text)
{
    std::snprintf(out, 256, "%s", text ? text : "");
    TruncateToBytes(out, 255);
}

}  // namespace

COnlyKuDlg::COnlyKuDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OnlyKuDlg"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    const QFont font = DialogFont("ＭＳ ゴシック", 14);
    setFont(font);
    const DialogUnits du(font);
    setFixedSize(du.x(kDialogWidth), du.y(kDialogHeight));

    lines_[0] = new QLabel(this);
    lines_[0]->setObjectName(QStringLiteral("line1"));
    lines_[0]->setGeometry(du.rect(4, 4, 288, 8));
    lines_[1] = new QLabel(this);
    lines_[1]->setObjectName(QStringLiteral("line2"));
    lines_[1]->setGeometry(du.rect(4, 12, 288, 8));

    list_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways);
    list_->setObjectName(QStringLiteral("list"));
    list_->setGeometry(du.rect(kListLeft, kListTop, kListWidth, kListHeight));

    static const char* const kMoveCaptions[4] = {"先頭(&T)", "上(&U)", "下(&D)", "最後(&B)"};
    static const char* const kMoveNames[4] = {"top", "up", "down", "bottom"};
    // The buttons stand at x 4, 56, 108 and 160 units and the last ends at 208, left of the close
    // button at 232. With autoDefault off, Enter on a focused button does not click it.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(qFromCp932(kMoveCaptions[i]), this);
        b->setObjectName(QString::fromLatin1(kMoveNames[i]));
        b->setGeometry(du.rect(4 + 52 * i, 192, 48, 16));
        b->setAutoDefault(false);
        moveButtons_[i] = b;
    }
    connect(moveButtons_[0], &QPushButton::clicked, this, &COnlyKuDlg::MoveTop);
    connect(moveButtons_[1], &QPushButton::clicked, this, &COnlyKuDlg::MoveUp);
    connect(moveButtons_[2], &QPushButton::clicked, this, &COnlyKuDlg::MoveDown);
    connect(moveButtons_[3], &QPushButton::clicked, this, &COnlyKuDlg::MoveBottom);

    close_ = new QPushButton(qFromCp932("閉じる(&X)"), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setGeometry(du.rect(kCloseLeft, kButtonTop, kCloseWidth, kButtonHeight));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

COnlyKuDlg::~COnlyKuDlg()
{
    if (g_current == this) g_current = nullptr;
}

COnlyKuDlg* COnlyKuDlg::Current() { return g_current; }

void COnlyKuDlg::ResetColumnWidths() { std::copy(kDefaultWidths, kDefaultWidths + 4, g_widths); }

void COnlyKuDlg::SetTexts(const char* captionText, const char* firstLine, const char* secondLine)
{
    copyText(caption, captionText);
    copyText(line1, firstLine);
    copyText(line2, secondLine);
}

void COnlyKuDlg::InitDialog()
{
    // exec calls this first and the show event it causes calls it again; without the flag the list
    // would be built twice and the selection set back to the first row.
    if (initialised_) return;
    initialised_ = true;
    g_current = this;
    setWindowTitle(qFromCp932(caption));
    lines_[0]->setText(qFromCp932(line1));
    lines_[1]->setText(qFromCp932(line2));
    // updateMoveButtons returns at once outside print-order mode, so nothing there enables these
    // buttons again.
    if (mode != kOnlyKuPrintOrder) {
        for (QPushButton* b : moveButtons_) {
            b->hide();
            b->setEnabled(false);
        }
    }
    // Attached before the list gets its data, because the text callback reads records through this
    // cursor.
    cursor.Attach(table);

    const int32_t* stored = GetSettingInts(kSetListColumns);
    // A first width of 0 counts as nothing stored and leaves g_widths alone. Main list column 2 is
    // skipped: stored widths 60, 300, 50, 150, 120 give 60, 300, 150, 120 here.
    if (stored && stored[0] != 0) {
        for (int i = 0; i < 4; ++i) g_widths[i] = stored[kMainListColumn[i]];
    }
    // SetData receives no column count; the row with the null caption closes the array. The last
    // value of each row carries the code that the callback below tells the columns apart by.
    const SpreadColumnDef columns[] = {
        {"番号", g_widths[0], SpreadRight, kSpreadCallbackFlag | kNumberCode},
        {"俳句", g_widths[1], SpreadLeft, kSpreadCallbackFlag | kColumnText},
        {"作者", g_widths[2], SpreadLeft, kSpreadCallbackFlag | kColumnAuthor},
        {"詠んだ日", g_widths[3], SpreadLeft, kSpreadCallbackFlag | kColumnDateText},
        {nullptr, 0, 0, 0},
    };
    list_->SetFontFace(GetSettingText(kSetListFontName));
    // A nonzero code from the cursor's Move is handed back to the list and nothing is written to
    // out. The number shown is the row's position plus one, not something stored with the haiku,
    // so the numbering still runs 1, 2, 3 after a move.
    auto text = [this](CSpreadList*, int record, uint32_t code, int, int row, char* out) -> int {
        const int32_t rc = cursor.Move(record);
        if (rc != 0) return rc;
        if (code == kNumberCode) {
            std::snprintf(out, kSpreadTextBytes, "%d", row + 1);
            return 0;
        }
        return cursor.GetColumnText(out, kSpreadTextBytes, static_cast<int32_t>(code));
    };
    if (table) {
        list_->SetData(table->Records(), columns, text, records, kSpreadExGridLines,
                       GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    }
    list_->CacheHintCallback = [this](CSpreadList*, const SpreadCacheHint&) { updateMoveButtons(); };
    list_->SelChangeCallback = [this](CSpreadList*) { updateMoveButtons(); };
    list_->SetFontSize(GetSettingInt(kSetListFontSize));
    // The columns are fitted once the font face and size are set, and fitWidth comes after them
    // because it adds up the final column widths.
    FitNumberColumn(list_, 0, list_->GetItemCount(), "");
    FitDateColumn(list_, 3);
    list_->SetHeaderAlign(-1, 0);
    fitWidth();

    // Starts with the first row selected, so that the move buttons have something to act on; an
    // empty list leaves them disabled.
    if (list_->GetItemCount() > 0)
        list_->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    list_->setFocus();
    updateMoveButtons();
}

int COnlyKuDlg::exec()
{
    InitDialog();
    const int result = QDialog::exec();
    if (g_current == this) g_current = nullptr;
    return result;
}

void COnlyKuDlg::showEvent(QShowEvent* event)
{
    // Covers a dialog opened with show() instead of exec(): the contents are built before the base
    // class handles the event.
    InitDialog();
    QDialog::showEvent(event);
}

bool COnlyKuDlg::event(QEvent* event)
{
    const bool result = QDialog::event(event);
    // A window manager frames the window only once it is shown (it moves
    // then): when the frame turns out other than the one counted, fit again.
    if (event->type() == QEvent::Move && initialised_ && frameGeometry().width() - width() != fittedFrame_)
        fitWidth();
    return result;
}

// The extra width is always counted from the template, not from the present size, so repeated
// calls do not add up. With a list of 720 pixels, columns of 800, a frame of 2 and a bar of 17,
// need is 99: the dialog and list grow by 99 and the close button moves right by 99. A negative
// need leaves the template size.
void COnlyKuDlg::fitWidth()
{
    const DialogUnits du(font());
    const int templateWidth = du.x(kDialogWidth);
    const int listWidth = du.x(kListWidth);
    // What the list's viewport leaves the columns at the template's width:
    // the frame, and the vertical scroll bar when the rows need it.
    const int frame = 2 * list_->frameWidth();
    QHeaderView* header = list_->horizontalHeader();
    const int headerHeight = header->isHidden() ? 0 : std::max(header->minimumHeight(), header->sizeHint().height());
    // Whether the rows need a vertical bar is worked out from their total height, so the result
    // does not depend on the bar being visible yet.
    const bool rowsScroll = list_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                            list_->verticalHeader()->length() > list_->height() - frame - headerHeight;
    int bar = 0;
    if (rowsScroll) {
        bar = list_->verticalScrollBar()->sizeHint().width();
        // Styles that draw the frame around the contents only leave a gap between them and the
        // bar, which takes up width too.
        if (list_->style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, list_))
            bar += list_->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, list_);
    }
    const int need = header->length() + frame + bar - listWidth;
    int width = templateWidth + std::max(0, need);
    // Within the screen's width (beyond that the list scrolls), but never
    // below the template.
    QScreen* s = screen();
    if (!s) s = QGuiApplication::primaryScreen();
    if (s) {
        // Remembered for event(), which fits again only when the real frame differs from this. On
        // a 1280 pixel screen with a frame of 16, room is 1264: a wanted width of 1400 becomes
        // 1264, while a template of 1300 would stay 1300.
        fittedFrame_ = frameGeometry().width() - this->width();
        const int room = s->availableGeometry().width() - fittedFrame_;
        width = std::min(width, std::max(templateWidth, room));
    }
    const int grow = width - templateWidth;
    setFixedSize(width, du.y(kDialogHeight));
    list_->resize(listWidth + grow, list_->height());
    close_->move(du.x(kCloseLeft) + grow, close_->y());
}

int COnlyKuDlg::selectedRow() const { return list_->GetNextSelected(-1); }

// With five rows, row 0 allows only the downward moves and row 4 only the upward ones. No
// selection (a negative row) disables all four.
void COnlyKuDlg::updateMoveButtons()
{
    if (mode != kOnlyKuPrintOrder) return;
    const int r = selectedRow();
    const int n = list_->GetItemCount();
    const bool up = r >= 0 && r > 0;
    const bool down = r >= 0 && r + 1 < n;
    moveButtons_[0]->setEnabled(up);
    moveButtons_[1]->setEnabled(up);
    moveButtons_[2]->setEnabled(down);
    moveButtons_[3]->setEnabled(down);
}

// `to` is the position in front of which the record goes, counted while it is still in its old
// place; the table's count therefore means the end.
void COnlyKuDlg::moveSelected(int32_t to)
{
    if (mode != kOnlyKuPrintOrder || !table) return;
    const int r = selectedRow();
    int record = -1;
    if (r < 0 || !list_->GetCellInfo(0, r, &record, nullptr, nullptr) || record < 0) return;
    CBitSet one;
    if (!one.Create(table->Count() / 8 + 1)) return;
    one.Set(record);
    // Deselected while r still names the row of this record; after the move that row can show
    // another one.
    list_->SetItemState(r, 0, kSpreadSelected | kSpreadFocused);
    // The table keeps its rows as keys 0..n-1: moving one entry and
    // renumbering is what a reorder of the key index needs.
    int32_t first = -1;
    if (table->MoveRows(&one, to, &first, nullptr) < 0) return;
    cursor.Clear(0);
    // The selection follows the haiku, not the row: MoveRows reports its new place in first.
    const int row = list_->FindRecordRow(first);
    if (row >= 0) {
        list_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        list_->EnsureVisible(row, false);
    }
    list_->setFocus();
    // Every row between the old and the new place now shows another haiku, so the whole list is
    // redrawn.
    list_->RedrawItems(0, list_->GetItemCount() - 1);
    updateMoveButtons();
}

void COnlyKuDlg::MoveTop() { moveSelected(0); }

void COnlyKuDlg::MoveBottom() { moveSelected(table ? table->Count() : 0); }

// Record 3 goes in front of record 2. The test also stops the first record, which has nowhere to
// go.
void COnlyKuDlg::MoveUp()
{
    int record = -1;
    const int r = selectedRow();
    if (r < 0 || !list_->GetCellInfo(0, r, &record, nullptr, nullptr) || record <= 0) return;
    moveSelected(record - 1);
}

void COnlyKuDlg::MoveDown()
{
    int record = -1;
    const int r = selectedRow();
    if (r < 0 || !list_->GetCellInfo(0, r, &record, nullptr, nullptr) || !table) return;
    if (record + 1 >= table->Count()) return;
    // Record 3 has to pass record 4, so it goes in front of position 5; position 4 would leave it
    // where it is. The test above stops the last record.
    moveSelected(record + 2);
}

void COnlyKuDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // The range test keeps mode inside the three-entry help table; with another value F1 goes
        // on to the base class.
        if (mode >= 0 && mode < 3) {
            FrameHelp(kOnlyKuHelpContext[mode]);
            return;
        }
    }
    // Swallowed here so that QDialog does not look for a default button to press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);  // Esc closes
}
