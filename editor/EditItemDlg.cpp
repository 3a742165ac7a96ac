#include "editor/EditItemDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "base/core/SjisText.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

namespace {

struct TextSize {
    const char* name;
    int size;
};

const TextSize kTextSizes[kTextSizeCount] = {
    {"特大", 16}, {"最大", 12},       {"大きい", 10}, {"やや大きい", 8},
    {"中ぐらい", 6}, {"やや小さい", 5}, {"小さい", 4},  {"最小", 3},
};

}  // namespace

const char kTextCharacterRefused[] = "文章に使えない文字が含まれています";

int TextSizeAt(int position)
{
    if (position < 0 || position >= kTextSizeCount) return kDefaultTextSize;
    return kTextSizes[position].size;
}

int TextSizePosition(int size)
{
    int position = kTextSizeCount - 1;
    while (position > 0 && kTextSizes[position].size < size) --position;
    return position;
}

void FillTextSizeList(QComboBox* list)
{
    list->clear();
    for (const TextSize& s : kTextSizes) list->addItem(qFromCp932(s.name));
}

QString ItemTextForEdit(const std::string& text)
{
    QString shown = qFromCp932(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

bool ItemTextFromEdit(const QString& shown, std::string* text)
{
    QString lines = shown;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    bool ok = false;
    std::string bytes = qToCp932(lines, &ok);
    if (!ok) return false;
    *text = std::move(bytes);
    return true;
}

CEditItemDlg::CEditItemDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(209), du.y(173));

    edit_ = new QPlainTextEdit(this);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setTabChangesFocus(true);
    PlaceAt(edit_, du, 7, 7, 195, 103);

    MakeGroup(this, "文字の大きさ", du, 7, 114, 96, 31);
    sizes_ = new QComboBox(this);
    FillTextSizeList(sizes_);
    PlaceAt(sizes_, du, 15, 126, 80, 13);
    MakeLabel(this, "文章が入りきらない場合は\n自動的に調整されます。", du, 109, 122, 96, 20);

    delete_ = MakeButton(this, "削除(&D)", du, 7, 152, 50, 14);
    ok_ = MakeButton(this, "登録(&S)", du, 97, 152, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 152, 152, 50, 14);
    connect(delete_, &QPushButton::clicked, this, &CEditItemDlg::OnDelete);
    connect(ok_, &QPushButton::clicked, this, &CEditItemDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CEditItemDlg::reject);
    connect(edit_, &QPlainTextEdit::textChanged, this, &CEditItemDlg::OnTimer);

    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &CEditItemDlg::OnTimer);
}

int CEditItemDlg::exec()
{
    OnInitDialog();
    edit_->setFocus();
    return QDialog::exec();
}

void CEditItemDlg::OnInitDialog()
{
    const bool title = mode == kModeTitle;
    setWindowTitle(qFromCp932(title ? "表題の修正" : "文章の修正または削除"));
    delete_->setVisible(!title);
    listPosition = TextSizePosition(size);
    sizes_->setCurrentIndex(listPosition);
    edit_->setPlainText(ItemTextForEdit(text));
    OnTimer();
    timer_->start();
}

void CEditItemDlg::OnTimer() { ok_->setEnabled(!edit_->toPlainText().isEmpty()); }

void CEditItemDlg::OnDelete()
{
    if (ShowPlenarMessage(this, ui_, "この文章を削除してよろしいですか？", kMbWarnAskDefaultNo) ==
        kMbResultYes)
        done(kDeleteItemResult);
}

bool CEditItemDlg::HasRefusedTitleCharacter(const std::string& title)
{
    static const char kRefused[] = "\\\"/:.;*?<>|";
    for (const char* p = title.c_str(); *p;) {
        const int length = SjisCharLen(p);
        if (length == 1 && std::strchr(kRefused, *p)) return true;
        p += length;
    }
    return false;
}

void CEditItemDlg::accept()
{
    const QString shown = edit_->toPlainText();
    listPosition = sizes_->currentIndex();
    if (shown.isEmpty()) return;
    std::string value;
    if (!ItemTextFromEdit(shown, &value)) {
        ShowPlenarMessage(this, ui_, kTextCharacterRefused, kMbWarnClose);
        edit_->setFocus();
        return;
    }
    if (mode == kModeTitle && HasRefusedTitleCharacter(value)) {
        ShowPlenarMessage(this, ui_, "表題に使えない文字が含まれています", kMbWarnClose);
        edit_->setFocus();
        return;
    }
    text = std::move(value);
    size = TextSizeAt(listPosition);
    timer_->stop();
    QDialog::accept();
}
