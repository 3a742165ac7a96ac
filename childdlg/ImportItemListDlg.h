// CImportItemListDlg: picks the catalogue item that one column of a text
// file to import is to fill. The list shows every item of the catalogue,
// those assigned to a column grey with "済"; an item assigned to another
// column is refused with "割当済の項目は選択できません。", the column's own
// item may be picked again.
//
//   int32_t chosen = -1;
//   if (CImportItemListDlg::Run(parent, items, currentId, &chosen) == 1) Assign(column, chosen);
//
// "選択(&S)" picks the selected row and ends the dialog; a double-click or
// Enter in the list picks and closes it (the dialog ends as cancelled, the
// pick stands). Esc and Enter never close it by themselves; "中止(&E)" and
// the close box end it without a pick.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "childdlg/KestrinDialog.h"

class CColorButton;
class CSpreadList;
class CZfvTable;

// One item of the assignment: its id, its name (CP932) and the column it is
// assigned to (-1 none).
struct ImportItemRow {
    int32_t id;
    std::string name;
    int32_t column;
};

// The items of the catalogue in catalogue order, none assigned.
std::vector<ImportItemRow> CatalogueItems();

class CImportItemListDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CImportItemListDlg(QWidget* parent = nullptr);
    ~CImportItemListDlg() override;

    // 1 when an item was picked (*chosen its id), else 0 (*chosen -1).
    static int Run(QWidget* parent, const std::vector<ImportItemRow>& items, int32_t currentId,
                   int32_t* chosen);

    // What Run gives the dialog before it is shown.
    void Prepare(const std::vector<ImportItemRow>* items, int32_t currentId);
    int DoModal();
    void OnInitDialog();
    // 0 when the row's item was taken, -1 when refused (after its message).
    int SelectItem(int row);
    // -1 for a record without item, else 0 with its id and column.
    int GetRowItem(int record, int32_t* id, int32_t* column) const;
    void OnPick();
    void OnDoubleClick(int row);
    int OnGridKey(uint32_t keys);

    bool Chosen() const { return chosenFlag_ != 0; }
    int32_t ChosenId() const { return chosenId_; }
    CSpreadList* Grid() const { return grid_; }
    CColorButton* OkButton() const { return ok_; }

private:
    Q_INVOKABLE void onPostedClose();
    void updateOk();

    const std::vector<ImportItemRow>* items_ = nullptr;
    std::unique_ptr<CZfvTable> rows_;
    int32_t currentId_ = -1;
    int32_t chosenId_ = -1;
    int chosenFlag_ = 0;
    bool initialised_ = false;
    CSpreadList* grid_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
};
