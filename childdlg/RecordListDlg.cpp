/*
 * Builds a list picker and turns the user's choice into picked_ and pickedRecord_. A subclass
 * calls beginPrepare, fills the list, hooks its callbacks and then calls ready, since button
 * updates are ignored until that call. From then on the list's selection decides which buttons are
 * enabled. A pick arrives either through accept, which reads the selection, or through a double
 * click, which reads the clicked row; both store the record before the dialog closes.
 */
#include "childdlg/RecordListDlg.h"

#include <QGroupBox>
#include <string_view>

#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "platform/text/qt/QtText.h"

CRecordListDlg::CRecordListDlg(QWidget* parent, const Layout& layout, const char* chooseMessage)
    : CKestrinDialog(parent), chooseMessage_(chooseMessage)
{
    setFont(DialogFont(layout.fontName, 14));
    // The units are derived from the dialog's font, so setFont has to come first or the whole
    // layout would be scaled for another font.
    const DialogUnits du(font());
    setFixedSize(du.x(layout.width), du.y(layout.height));

    auto* group = new QGroupBox(qFromCp932(layout.groupCaption), this);
    // The group ends at listWidth + 59 and the list at listWidth + 9, which leaves 50 units for
    // the 40-unit side buttons.
    group->setGeometry(du.rect(5, 5, layout.listWidth + 54, 125));
    list_ = new CSpreadList(this, layout.listStyle);
    list_->setObjectName(QStringLiteral("list"));
    list_->setGeometry(du.rect(9, 16, layout.listWidth, 109));

    struct Btn {
        CColorButton** button;
        const char* caption;
        const char* name;
        int x, y;
    };
    // Each row holds the address of a member pointer, so the loop below fills add_ to cancel_
    // themselves.
    const Btn buttons[] = {
        {&add_, "追加(&A)", "add", layout.sideX, 25},
        {&change_, "変更(&C)", "change", layout.sideX, 45},
        {&delete_, "削除(&D)", "delete", layout.sideX, 65},
        {&pick_, "選択(&S)", "pick", layout.bottomX, layout.bottomY},
        {&cancel_, "中止(&E)", "cancel", layout.bottomX + 45, layout.bottomY},
    };
    for (const Btn& b : buttons) {
        *b.button = new CColorButton(std::string_view(b.caption), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(du.rect(b.x, b.y, 40, 16));
        (*b.button)->setAutoDefault(false);
    }
    // Through lambdas: the subclass's handlers are reached once it is built.
    connect(add_, &QAbstractButton::clicked, this, [this] { OnAdd(); });
    connect(change_, &QAbstractButton::clicked, this, [this] { OnChange(); });
    connect(delete_, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    connect(pick_, &QAbstractButton::clicked, this, &CRecordListDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CRecordListDlg::reject);
}

CRecordListDlg::~CRecordListDlg() = default;

void CRecordListDlg::beginPrepare()
{
    // The record is reset to -1 because 0 counts as a valid record in accept.
    picked_ = 0;
    pickedRecord_ = -1;
    ready_ = 0;
}

void CRecordListDlg::ready()
{
    ready_ = 1;
    updateButtons();
    list_->setFocus();
}

void CRecordListDlg::hookList(bool doubleClickRejects)
{
    list_->SetCallbacks(nullptr,
                        [this, doubleClickRejects](CSpreadList*, int, int, SpreadRect, int, int row) {
                            // A double click outside the rows picks nothing.
                            if (row < 0 || row >= list_->GetItemCount()) return;
                            pickedRecord_ = list_->RowRecord(row);
                            picked_ = 1;
                            // The result code is then that of a cancel, so only picked_ tells the
                            // two apart.
                            if (doubleClickRejects)
                                QDialog::reject();
                            else
                                QDialog::accept();
                        },
                        nullptr, nullptr, nullptr, 0);
    list_->CacheHintCallback = [this](CSpreadList*, const SpreadCacheHint&) { updateButtons(); };
    list_->SelChangeCallback = [this](CSpreadList*) { updateButtons(); };
}

void CRecordListDlg::selectRecord(int32_t record)
{
    // A record that is not in the list leaves the current selection as it was.
    const int row = list_->FindRecordRow(record);
    if (row < 0) return;
    list_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    list_->SetSelectionMark(row);
    list_->EnsureVisible(row, false);
}

int32_t CRecordListDlg::selectedRecord() const { return list_->SelectedRecord(); }

void CRecordListDlg::updateButtons()
{
    if (!ready_) return;
    const bool selected = list_->GetNextSelected(-1) >= 0;
    change_->setEnabled(selected);
    delete_->setEnabled(selected);
    pick_->setEnabled(selected);
    add_->setEnabled(true);
}

void CRecordListDlg::accept()
{
    // Without a selection the dialog stays open and the pick fields keep their values.
    const int32_t record = selectedRecord();
    if (record < 0) return msgdlg::Notice(this, chooseMessage_);
    pickedRecord_ = record;
    picked_ = 1;
    QDialog::accept();
}

bool CRecordListDlg::confirmDelete(const char* question)
{
    // Any answer other than 1 counts as no.
    CMsgDlg ask(this);
    return ask.ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)", question) == 1;
}
