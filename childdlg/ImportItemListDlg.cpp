/*
 * Lets the user pick one item from a grid whose record numbers are indexes into the caller's item
 * vector. Prepare stores a pointer to that vector, OnInitDialog fills the grid from it, and the
 * button, a double-click and Enter all go through SelectItem, which records the pick. Run reads
 * the outcome from chosenFlag_ and chosenId_ and ignores the dialog result, because two of the
 * three routes close the dialog with reject().
 */
#include "childdlg/ImportItemListDlg.h"

#include <cstring>

#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "base/core/ZfvTable.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/ItemCatalog.h"

namespace {

const char kOk[] = "確認(&X)";

enum : uint32_t { kColumnName = 0, kColumnAssigned = 1 };

// SetData receives no row count, so the entry with the null title marks the end of the table.
const SpreadColumnDef kColumns[] = {
    {"項目名", 200, SpreadLeft, kSpreadCallbackFlag | kColumnName},
    {"割当済", 60, SpreadCenter, kSpreadCallbackFlag | kColumnAssigned},
    {nullptr, 0, 0, 0},
};

void notice(QWidget* parent, const char* text) { CMsgDlg(parent).ShowMessage1(kMsgInformation, kOk, text); }

}  // namespace

// The names are copied into the result, so a caller can set the column of an entry without
// touching the catalogue.
std::vector<ImportItemRow> CatalogueItems()
{
    const ItemCatalogRow* rows = nullptr;
    int32_t count = 0;
    GetItemCatalog(&rows, &count);
    std::vector<ImportItemRow> items;
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) items.push_back({rows[i].id, rows[i].name, -1});
    return items;
}

CImportItemListDlg::CImportItemListDlg(QWidget* parent) : CKestrinDialog(parent), rows_(new CZfvTable)
{
    setObjectName(QStringLiteral("CImportItemListDlg"));
    setModal(true);
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    grid_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleNoSortHeader);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setGeometry(du.rect(5, 5, 115, 155));
    ok_ = new CColorButton(std::string_view("選択(&S)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(55, 165, 30, 14));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(90, 165, 30, 14));
    setFixedSize(du.x(126), du.y(187));
    connect(ok_, &QPushButton::clicked, this, &CImportItemListDlg::OnPick);
    connect(cancel_, &QPushButton::clicked, this, &CImportItemListDlg::reject);
}

CImportItemListDlg::~CImportItemListDlg() = default;

int CImportItemListDlg::Run(QWidget* parent, const std::vector<ImportItemRow>& items, int32_t currentId,
                            int32_t* chosen)
{
    CImportItemListDlg dlg(parent);
    dlg.Prepare(&items, currentId);
    dlg.DoModal();
    if (chosen) *chosen = dlg.ChosenId();
    return dlg.Chosen() ? 1 : 0;
}

// Only the pointer is kept, so the vector must stay alive and unchanged while the dialog is in
// use. Null counts as an empty list. An earlier pick is cleared here, so a reused dialog cannot
// report it again.
void CImportItemListDlg::Prepare(const std::vector<ImportItemRow>* items, int32_t currentId)
{
    items_ = items;
    currentId_ = currentId;
    chosenFlag_ = 0;
    chosenId_ = -1;
}

int CImportItemListDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CImportItemListDlg::OnInitDialog()
{
    // Selection changes during the fill reach updateOk but are ignored until setup is complete.
    initialised_ = false;
    SetDialogCaption("割当項目選択");
    // One record per item; the texts come from the item rows.
    rows_->Free();
    rows_->Create(100, 1024, 1000, 100000);
    const int count = items_ ? static_cast<int>(items_->size()) : 0;
    // Record i stands for (*items_)[i]; the text callback, GetRowItem and the colouring loop below
    // all rely on this match.
    for (int i = 0; i < count; ++i) rows_->Set(static_cast<uint32_t>(i), 1, "");
    // Returns 1 without writing for a record outside the vector. Column 0 is a real assignment, so
    // the test is >= 0: an item with column 0 shows "済", one with -1 shows nothing.
    auto text = [this](CSpreadList*, int record, uint32_t column, int, int, char* out) {
        if (!items_ || record < 0 || record >= static_cast<int>(items_->size())) return 1;
        const ImportItemRow& item = (*items_)[static_cast<size_t>(record)];
        const std::string value = column == kColumnName ? item.name : item.column >= 0 ? "済" : "";
        std::strncpy(out, value.c_str(), kSpreadTextBytes - 1);
        return 0;
    };
    grid_->SetData(rows_.get(), kColumns, text, nullptr, kSpreadExGridLines | kSpreadExInfoTip,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    grid_->SetFontSize(6);
    grid_->SetCallbacks(nullptr, [this](CSpreadList*, int, int, SpreadRect, int, int row) { OnDoubleClick(row); },
                        nullptr, nullptr, [this](CSpreadList*, uint32_t keys) { return OnGridKey(keys); },
                        spreadkey::Esc | spreadkey::Enter);
    grid_->SelChangeCallback = [this](CSpreadList*) { updateOk(); };
    for (int i = 0; i < count; ++i) {
        const ImportItemRow& item = (*items_)[static_cast<size_t>(i)];
        // Grid calls take display rows, not record numbers, so the record is translated first; a
        // negative row means it was not found and is skipped.
        const int row = grid_->FindRecordRow(i);
        if (item.id == currentId_ && row >= 0) {
            grid_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
            grid_->SetSelectionMark(row);
            grid_->EnsureVisible(row, false);
        }
        // The column's own item is greyed as well, although SelectItem still accepts it.
        if (item.column >= 0 && row >= 0) grid_->SetRowColors(row, GetSysColor(SysColor::GrayText), kNoColor);
    }
    initialised_ = true;
    updateOk();
    grid_->setFocus();
}

void CImportItemListDlg::updateOk()
{
    if (!initialised_) return;
    ok_->setEnabled(grid_->GetNextSelected(-1) >= 0);
}

// Leaves *id and *column untouched when it returns -1; either pointer may be null.
int CImportItemListDlg::GetRowItem(int record, int32_t* id, int32_t* column) const
{
    if (!items_ || record < 0 || record >= static_cast<int>(items_->size())) return -1;
    const ImportItemRow& item = (*items_)[static_cast<size_t>(record)];
    if (item.id < 0) return -1;
    if (id) *id = item.id;
    if (column) *column = item.column;
    return 0;
}

// Goes from display row to record to item. The pick is stored only after every check has passed,
// so a refusal leaves the earlier state as it was.
int CImportItemListDlg::SelectItem(int row)
{
    int record = -1;
    if (grid_->GetCellInfo(0, row, &record, nullptr, nullptr) != 1) {
        notice(this, "項目の情報が取得できません。");
        return -1;
    }
    int32_t id = -1, column = -1;
    if (GetRowItem(record, &id, &column) != 0) {
        notice(this, "項目の情報が取得できません。");
        return -1;
    }
    // With currentId_ 7, item 7 is accepted although it is assigned to column 2, while item 9
    // assigned to column 3 is refused.
    if (column >= 0 && id != currentId_) {
        notice(this, "割当済の項目は選択できません。");
        return -1;
    }
    chosenId_ = id;
    chosenFlag_ = 1;
    return 0;
}

void CImportItemListDlg::OnPick()
{
    const int row = grid_->GetNextSelected(-1);
    if (row < 0) {
        notice(this, "項目を選択して下さい。");
    } else if (SelectItem(row) == 0) {
        accept();
        return;
    }
    // Reached when nothing was picked: the focus goes back to the list for another try.
    grid_->setFocus();
}

void CImportItemListDlg::OnDoubleClick(int row)
{
    // A double-click that hits no item row is ignored without a message.
    if (row < 0 || row >= grid_->GetItemCount()) return;
    // The close is queued, so it runs from the event loop after the grid's callback has returned
    // and not in the middle of the grid's own event handling.
    if (SelectItem(row) == 0) QMetaObject::invokeMethod(this, "onPostedClose", Qt::QueuedConnection);
}

int CImportItemListDlg::OnGridKey(uint32_t keys)
{
    if (keys & spreadkey::Enter) {
        const int row = grid_->GetNextSelected(-1);
        // Unlike the button, Enter without a selection does nothing and shows no message.
        if (row >= 0 && SelectItem(row) == 0) {
            QMetaObject::invokeMethod(this, "onPostedClose", Qt::QueuedConnection);
        }
    }
    return 1;  // Esc does nothing
}

// Called by name through invokeMethod, which is why it must stay Q_INVOKABLE. The pick was stored
// before the call was queued, so reject() does not lose it.
void CImportItemListDlg::onPostedClose() { reject(); }
