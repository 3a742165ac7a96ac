/*
 * Puts a page text or the cover title up for editing, on the controls and checks of CItemTextDlg.
 * The constructor builds the controls and exec fills them from mode, text and size, so the caller
 * sets these before exec. accept stores the result only after the checks have passed; until then
 * the dialog stays open.
 */
#include "editor/EditItemDlg.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <cstring>

#include "base/core/SjisText.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

CEditItemDlg::CEditItemDlg(QWidget* parent, PlenarUi* ui) : CItemTextDlg(parent, ui)
{
    const ui::DialogUnits du(font());
    setFixedSize(du.x(209), du.y(173));
    BuildTextControls(du, QRect(7, 7, 195, 103), 114, 96, 97, 152);
    delete_ = MakeButton(this, "削除(&D)", du, 7, 152, 50, 14);
    connect(delete_, &QPushButton::clicked, this, &CEditItemDlg::OnDelete);
}

int CEditItemDlg::exec()
{
    OnInitDialog();
    return CItemTextDlg::exec();
}

void CEditItemDlg::OnInitDialog()
{
    const bool title = mode == kModeTitle;
    setWindowTitle(qFromCp932(title ? "表題の修正" : "文章の修正または削除"));
    delete_->setVisible(!title);
    FillTextControls();
}

void CEditItemDlg::OnDelete()
{
    if (Message("この文章を削除してよろしいですか？", kMbWarnAskDefaultNo) == kMbResultYes)
        done(kDeleteItemResult);
}

bool CEditItemDlg::HasRefusedTitleCharacter(const std::string& title)
{
    static const char kRefused[] = "\\\"/:.;*?<>|";
    for (const char* p = title.c_str(); *p;) {
        // Steps by whole characters, since the second byte of a Shift_JIS pair can equal a refused
        // one: 表 is 0x95 0x5C, and 0x5C alone is a backslash.
        const int length = SjisCharLen(p);
        if (length == 1 && std::strchr(kRefused, *p)) return true;
        p += length;
    }
    return false;
}

void CEditItemDlg::accept()
{
    std::string value;
    if (!TakeText(&value)) return;
    if (mode == kModeTitle && HasRefusedTitleCharacter(value)) {
        Message("表題に使えない文字が含まれています", kMbWarnClose);
        TextEdit()->setFocus();
        return;
    }
    Finish(std::move(value));
}
