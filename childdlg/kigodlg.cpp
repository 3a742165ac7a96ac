/*
 * Drives the season-word browser over a dictionary whose visible set and order are kept in the
 * data store, not in the dialog. A handler that filters or sorts changes the store first and then
 * calls FillLists, which rebinds the grid and brings the buttons and the notebook box into line. A
 * haiku search runs from the selected grid row to a dictionary entry, through the notebook's index
 * to a set of haiku ids, and on to rows of the loaded haiku table. showResult then hands those
 * rows to the list dialog, or to the hook if one is set.
 */
#include "childdlg/kigodlg.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "base/core/SortedArray.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "childdlg/onlykudlg.h"
#include "data/HaikuTable.h"
#include "data/KigoDictionary.h"
#include "data/NotebookList.h"
#include "data/NotebookSearch.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ImeState.h"

namespace {

// Set by the constructor and cleared by the destructor, so Current() does not return a destroyed
// dialog.
CKigoDlg* g_current = nullptr;
// Shared by all instances and kept until SetResultHook is called again; null means that the list
// dialog is run.
CKigoDlg::ResultHook g_resultHook = nullptr;

// The notebook preselected when the box has no earlier choice to keep; it lies in the system
// range, 90000 and above.
constexpr int32_t kPreferredNotebook = 99998;
constexpr int kFontSlot = 6;

const char kOk[] = "確認(&X)";
const char kNotFound[] =
    "この季語を含む俳句は見つかりませんでした。\n季語を変えるか、別の俳句帳を対象にして、再度検索をお試し下さい。";

// The format must hold exactly one %d. Text beyond 511 bytes is cut off by snprintf, not written
// past the buffer.
std::string formatCode(const char* format, int code)
{
    char text[512];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// The edits open the Japanese input method while they have the focus.
void imeHook(CColorEdit* control, QWidget*, int gained) { ime::SetOpen(control->EditWidget(), gained != 0); }

// The records whose text holds `text`, searched as it stands, added to ids.
// 0, or the search's code; an index without entries finds nothing.
int32_t searchLiteral(CIndexFile* index, const char* text, CBitSet* ids)
{
    // These three codes count as "no hits" and leave ids as it was, so the caller can go on with
    // its next search text instead of reporting an error.
    CSortedArray hits(100);
    const int32_t rc = index->SearchLiteral(&hits, text, nullptr);
    if (rc >= 1400 && rc <= 1402) return 0;
    if (rc != 0) return rc;
    return index->HitsToRecords(&hits, ids, 0);
}

}  // namespace

CKigoDlg::CKigoDlg(QWidget* parent) : QDialog(parent)
{
    g_current = this;
    setObjectName(QStringLiteral("KigoDlg"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    setWindowTitle(DialogCaption("季語辞書の参照"));
    const QFont font = DialogFont("ＭＳ ゴシック");
    setFont(font);
    // Every position below is in dialog units derived from this font, so the font has to be chosen
    // before the first rectangle is computed.
    const DialogUnits du(font);
    setFixedSize(du.x(296), du.y(211));

    auto label = [&](const char* text, int x, int w) {
        auto* l = new QLabel(qFromCp932(text), this);
        l->setGeometry(du.rect(x, 4, w, 12));
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    };
    label("季節", 4, 18);
    season_ = new QComboBox(this);
    season_->setObjectName(QStringLiteral("season"));
    for (const char* s : {"全季節", "新年", "春", "夏", "秋", "冬"}) season_->addItem(qFromCp932(s));
    season_->setGeometry(du.rect(22, 3, 36, 14));
    label("頭文字", 62, 26);
    head_ = new CColorEdit(this);
    head_->setObjectName(QStringLiteral("head"));
    head_->setGeometry(du.rect(88, 4, 20, 12));
    head_->SetLimitText(2);
    label("全文", 112, 20);
    text_ = new CColorEdit(this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setGeometry(du.rect(132, 4, 64, 12));
    filter_ = new QPushButton(qFromCp932("頭文字・全文で検索(&S)"), this);
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setGeometry(du.rect(200, 4, 92, 12));
    filter_->setAutoDefault(false);

    grid_ = new CSpreadList(this, CSpreadList::StyleShowSelAlways);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setGeometry(du.rect(4, 20, 288, 168));

    notebook_ = new QComboBox(this);
    notebook_->setObjectName(QStringLiteral("notebook"));
    notebook_->setGeometry(du.rect(4, 193, 100, 14));
    find_ = new QPushButton(qFromCp932("該当句の検索(&D)"), this);
    find_->setObjectName(QStringLiteral("find"));
    find_->setGeometry(du.rect(108, 192, 72, 16));
    showAll_ = new QPushButton(qFromCp932("全件表示(&A)"), this);
    showAll_->setObjectName(QStringLiteral("showAll"));
    showAll_->setGeometry(du.rect(184, 192, 52, 16));
    close_ = new QPushButton(qFromCp932("閉じる(&X)"), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setGeometry(du.rect(240, 192, 52, 16));
    // Without auto-default a focused button does not take Enter for itself; the key reaches
    // keyPressEvent, which runs the filter.
    for (QPushButton* b : {find_, showAll_, close_}) b->setAutoDefault(false);

    // Only a starting state: FillLists at the end of the constructor sets the last three again
    // from the dictionary and the selection, while the filter button waits for text in an edit.
    filter_->setEnabled(false);
    showAll_->setEnabled(false);
    find_->setEnabled(false);
    notebook_->setEnabled(false);
    head_->FocusHook = imeHook;
    text_->FocusHook = imeHook;

    connect(filter_, &QPushButton::clicked, this, &CKigoDlg::OnFilter);
    connect(showAll_, &QPushButton::clicked, this, &CKigoDlg::OnShowAll);
    connect(find_, &QPushButton::clicked, this, &CKigoDlg::OnFindHaiku);
    connect(close_, &QPushButton::clicked, this, &CKigoDlg::reject);
    connect(head_, &CColorEdit::changed, this, &CKigoDlg::onEditChanged);
    connect(text_, &CColorEdit::changed, this, &CKigoDlg::onEditChanged);
    // activated is emitted only for a choice by the user, so setCurrentIndex(0) in OnShowAll does
    // not start a filter run of its own.
    connect(season_, &QComboBox::activated, this, [this](int) { OnFilter(); });
    connect(grid_, &CSpreadList::columnClicked, this, &CKigoDlg::OnColumnClick);

    // Has to come last, since it uses the grid, the buttons and the notebook box created above.
    FillLists(nullptr);
}

CKigoDlg::~CKigoDlg()
{
    // If a newer dialog has registered itself meanwhile, its entry must survive the end of this
    // one.
    if (g_current == this) g_current = nullptr;
}

CKigoDlg* CKigoDlg::Current() { return g_current; }

void CKigoDlg::SetResultHook(ResultHook hook) { g_resultHook = hook; }

void CKigoDlg::FillLists(const CBitSet* visibleSet)
{
    // Enabled only while some entries are hidden; with 0 of 500 visible it is on, with 500 of 500
    // it is off.
    showAll_->setEnabled(GetKigoTable(kKigoVisibleCount) != GetKigoTable(kKigoEntryCount));

    static const SpreadColumnDef columns[] = {
        {"季節", 50, SpreadLeft, kSpreadCallbackFlag | kKigoTextSeason},
        {"季語", 250, SpreadLeft, kSpreadCallbackFlag | kKigoTextWord},
        {"ふりがな", 350, SpreadLeft, kSpreadCallbackFlag | kKigoTextReading},
        {nullptr, 0, 0, 0},
    };
    // Cell texts are fetched on demand: the grid passes the dictionary entry and the column's
    // field, which selects season, word or reading.
    auto text = [](CSpreadList*, int record, uint32_t field, int, int, char* out) -> int {
        GetKigoText(out, kSpreadTextBytes, record, static_cast<int32_t>(field));
        return 0;
    };
    // GetKigoTable yields counts or addresses depending on its selector, hence the casts. With no
    // dictionary table the grid is left unbound.
    auto* table = reinterpret_cast<CZfvTable*>(GetKigoTable(kKigoTable));
    const CBitSet* visible =
        visibleSet ? visibleSet : reinterpret_cast<const CBitSet*>(GetKigoTable(kKigoVisibleSet));
    if (table) {
        grid_->SetData(table, columns, text, visible, kSpreadExGridLines | kSpreadExInfoTip,
                       GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    }
    grid_->SetFontSize(kFontSlot);
    // A filter started with Enter in an edit thus moves the focus to the list, and imeHook closes
    // the input method as the edit loses it.
    grid_->setFocus();
    grid_->SelChangeCallback = [this](CSpreadList*) { onSelectionChanged(); };
    // Called directly as well, so that the find button and the notebook box match the selection
    // after the rebinding even if the grid reported no change.
    onSelectionChanged();
    fillNotebooks();
}

void CKigoDlg::fillNotebooks()
{
    // The choice is kept by position, not by notebook number, and must be read before clear()
    // resets it. With position 5 chosen and only 5 notebooks left, 5 < 5 fails and the preferred
    // notebook is taken.
    const bool hadSelection = notebook_->currentIndex() >= 0;
    const int previous = notebook_->currentIndex();
    notebook_->clear();
    int preferred = -1;
    char name[kSettingPathBytes];
    // The loop ends at the first index without a name. Items are added in list order, so a
    // position in the box is also the notebook's list index; OnFindHaiku relies on this.
    for (int32_t i = 0; GetNotebookAttr(name, i, kNotebookAttrName, sizeof name); ++i) {
        notebook_->addItem(qFromCp932(name));
        // Preset to -1 so that a failed read cannot match the preferred number.
        int32_t number = -1;
        GetNotebookAttr(&number, i, kNotebookAttrNumber, sizeof number);
        if (number == kPreferredNotebook) preferred = i;
    }
    // If the preferred notebook is not in the list, preferred is still -1 and the box shows no
    // choice; OnFindHaiku then returns without searching.
    if (hadSelection && previous < notebook_->count())
        notebook_->setCurrentIndex(previous);
    else
        notebook_->setCurrentIndex(preferred);
}

void CKigoDlg::onSelectionChanged()
{
    const bool selected = grid_->GetSelectedCount() > 0;
    find_->setEnabled(selected);
    notebook_->setEnabled(selected);
}

void CKigoDlg::onEditChanged()
{
    // A season alone does not enable the button, because choosing one already runs the filter.
    filter_->setEnabled(head_->GetWindowTextLength() > 0 || text_->GetWindowTextLength() > 0);
}

void CKigoDlg::OnFilter()
{
    // Index 0 is "全季節"; a box without a choice (-1) is treated the same.
    const int season = std::max(0, season_->currentIndex());
    char head[8], text[40];
    std::snprintf(head, sizeof head, "%s", head_->GetWindowText().c_str());
    // At most 39 bytes of the search text are used; the rest is cut off.
    std::snprintf(text, sizeof text, "%s", text_->GetWindowText().c_str());
    const CBitSet* visible = FilterKigo(season, head, text);
    FillLists(visible);
    // Checked after FillLists, so the list is already empty and the button named in the message
    // already enabled when the message appears.
    if (GetKigoTable(kKigoVisibleCount) == 0) {
        notice(kMsgInformation,
               "この文字を含む季語は見つかりませんでした。\n文字を変えて、再度検索をお試し下さい。\n"
               "なお、「全件表示」ボタンを押すと、全季語を表示します。");
    }
}

void CKigoDlg::OnShowAll()
{
    season_->setCurrentIndex(0);
    head_->SetWindowText("");
    text_->SetWindowText("");
    // The store is reset before the refill, because FillLists(nullptr) shows whatever set the
    // store holds at that moment.
    ShowAllKigo();
    FillLists(nullptr);
}

void CKigoDlg::OnColumnClick(int column)
{
    // Only a repeated click on the same column flips the direction; another column takes over the
    // current one. Clicking 0, 0, 1 sorts by (0, ascending), (0, descending), (1, descending).
    if (column == sortColumn_) descending_ = descending_ ? 0 : 1;
    sortColumn_ = column;
    SortKigo(column, descending_);
    FillLists(reinterpret_cast<const CBitSet*>(GetKigoTable(kKigoVisibleSet)));
}

void CKigoDlg::OnFindHaiku()
{
    const int row = grid_->GetNextSelected(-1);
    int entry = -1;
    // Filtering and sorting make row numbers differ from dictionary entries, so the row is
    // translated before any text is read.
    if (row < 0 || !grid_->GetCellInfo(0, row, &entry, nullptr, nullptr)) return;
    char word[256], reading[256];
    GetKigoText(word, sizeof word, entry, kKigoTextWord);
    GetKigoText(reading, sizeof reading, entry, kKigoTextReading);
    const int at = notebook_->currentIndex();
    if (at < 0) return;
    int32_t number = -1;
    if (!GetNotebookAttr(&number, at, kNotebookAttrNumber, sizeof number)) return;

    CIndexFile index;
    int32_t rc = index.Open(number, 0);
    // These two codes get the same message as a search without hits; any other nonzero code is
    // reported as a damaged index.
    if (rc == 1110 || rc == 1111) {
        notice(kMsgInformation, kNotFound);
        return;
    }
    if (rc != 0) {
        notice(kMsgExclamation,
               formatCode("検索用インデックスの読み取りに失敗しました。\nエラーコードは[%d]です。\n"
                          "検索対象とした俳句帳を開き、管理メニューから\nインデックスの再作成を行って、検索用データの\n"
                          "修復を行って下さい。",
                          rc)
                   .c_str());
        return;
    }
    CBitSet ids;
    if (!ids.Create(kIdSetBytes)) return;
    ids.ClearAll();
    // Both searches collect into one set, so a haiku holding the word and its reading counts once.
    // An entry with an empty reading is searched by its word alone.
    for (const char* t : {word, reading}) {
        if (!*t) continue;
        rc = searchLiteral(&index, t, &ids);
        if (rc != 0) {
            notice(kMsgExclamation,
                   formatCode("検索に失敗しました。\nエラーコードは[%d]です。\n検索対象とした俳句帳を開き、管理メニューから\n"
                              "インデックスの再作成を行って、検索用データの\n修復を行って下さい。",
                              rc)
                       .c_str());
            return;
        }
    }
    index.Close();
    if (ids.Count() == 0) {
        notice(kMsgInformation, kNotFound);
        return;
    }
    char path[kSettingPathBytes];
    GetNotebookAttr(path, at, kNotebookAttrHaikuFile, sizeof path);
    CHaikuTable table;
    rc = table.Load(path);
    if (rc != 0) {
        notice(kMsgExclamation,
               formatCode("俳句データの読み取りに失敗しました。\nエラーコードは[%d]です。\n検索対象とした俳句帳を開き、管理メニューから\n"
                          "「データ復元」を行って、以前のデータに戻して下さい。",
                          rc)
                   .c_str());
        return;
    }
    CBitSet rows;
    // One bit per row, rounded up: 16 rows give 3 bytes, and an empty table still gives 1.
    if (!rows.Create(table.Count() / 8 + 1)) return;
    rows.ClearAll();
    // The index speaks of haiku ids, the list dialog of table rows; this step converts one into
    // the other.
    table.IdsToRows(&ids, &rows);

    char name[kSettingPathBytes];
    GetNotebookAttr(name, at, kNotebookAttrName, sizeof name);
    char caption[256], line1[kSettingPathBytes + 2 * 256 + 32], line2[256];
    std::snprintf(caption, sizeof caption, "%s - 該当句の検索結果", GetSettingText(kSetTitle));
    std::snprintf(line1, sizeof line1, "俳句帳:%s  季語:%s/%s", name, word, reading);
    std::snprintf(line2, sizeof line2, "%d件の俳句が見つかりました。", rows.Count());
    // table and rows are locals, so whoever receives them may use them only until showResult
    // returns.
    showResult(&table, &rows, caption, line1, line2);
}

void CKigoDlg::showResult(CHaikuTable* table, const CBitSet* rows, const char* caption, const char* line1,
                          const char* line2)
{
    if (g_resultHook) {
        g_resultHook(table, rows, caption, line1, line2);
        return;
    }
    // The browser steps aside while the modal list runs, which is why the list is parented to this
    // dialog's parent. The inner block destroys the list before the browser is shown again.
    hide();
    {
        COnlyKuDlg dlg(parentWidget());
        dlg.table = table;
        dlg.records = rows;
        dlg.mode = kOnlyKuSearchResult;
        dlg.SetTexts(caption, line1, line2);
        dlg.exec();
    }
    show();
    raise();
    activateWindow();
}

int CKigoDlg::notice(int kind, const char* text)
{
    CMsgDlg msg(this);
    return msg.ShowMessage1(kind, kOk, text);
}

void CKigoDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is swallowed even while the filter button is disabled, so QDialog never acts on
        // it.
        if (filter_->isEnabled()) OnFilter();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc hides
}

// Esc, the close button and the title bar all end here. The object lives on with its filter, sort
// order and notebook choice.
void CKigoDlg::reject() { hide(); }
