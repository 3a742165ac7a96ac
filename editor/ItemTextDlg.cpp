/*
 * Holds what a text dialog builds on: the edit box, the size list, the buttons and the conversion
 * between CP932 text and the edit box. A derived dialog calls BuildTextControls once,
 * FillTextControls before exec, and in its accept TakeText followed by Finish. listPosition
 * carries the chosen size from TakeText to Finish. The text and size fields change only in Finish,
 * so a cancelled dialog leaves them alone.
 */
#include "editor/ItemTextDlg.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "base/color/UndoTextEdit.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

namespace {

struct TextSize {
    const char* name;
    int size;
};

// Must run from large to small: TextSizePosition searches it from the end.
const TextSize kTextSizes[kTextSizeCount] = {
    {"特大", 16}, {"最大", 12},       {"大きい", 10}, {"やや大きい", 8},
    {"中ぐらい", 6}, {"やや小さい", 5}, {"小さい", 4},  {"最小", 3},
};

}  // namespace

const char kTextCharacterRefused[] = "文章に使えない文字が含まれています";

int TextSizeAt(int position)
{
    // A combo box without a selection gives -1, which ends here.
    if (position < 0 || position >= kTextSizeCount) return kDefaultTextSize;
    return kTextSizes[position].size;
}

int TextSizePosition(int size)
{
    // Finds the smallest listed size that is not below the given one: 7 climbs past 3, 4, 5 and 6
    // to 8. Above 16 it stops at the first entry, below 3 at the last.
    int position = kTextSizeCount - 1;
    while (position > 0 && kTextSizes[position].size < size) --position;
    return position;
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
    // Collapsed first, or an existing \r\n would become \r\r\n in the next step.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    bool ok = false;
    std::string bytes = qToCp932(lines, &ok);
    // *text keeps its old value when a character has no CP932 form.
    if (!ok) return false;
    *text = std::move(bytes);
    return true;
}

CItemTextDlg::CItemTextDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(PlenarDialogFont());
    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &CItemTextDlg::OnTimer);
}

void CItemTextDlg::BuildTextControls(const ui::DialogUnits& du, const QRect& edit, int sizeTop,
                                     int noteWidth, int okLeft, int buttonTop)
{
    edit_ = new UndoTextEdit(this);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setTabChangesFocus(true);
    PlaceAt(edit_, du, edit.left(), edit.top(), edit.width(), edit.height());

    MakeGroup(this, "文字の大きさ", du, 7, sizeTop, 96, 31);
    sizes_ = new QComboBox(this);
    for (const TextSize& s : kTextSizes) sizes_->addItem(qFromCp932(s.name));
    PlaceAt(sizes_, du, 15, sizeTop + 12, 80, 13);
    MakeLabel(this, "文章が入りきらない場合は\n自動的に調整されます。", du, 109, sizeTop + 8,
              noteWidth, 20);

    ok_ = MakeButton(this, "登録(&S)", du, okLeft, buttonTop, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, okLeft + 55, buttonTop, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CItemTextDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CItemTextDlg::reject);
    connect(edit_, &QPlainTextEdit::textChanged, this, &CItemTextDlg::OnTimer);
}

int CItemTextDlg::exec()
{
    edit_->setFocus();
    return QDialog::exec();
}

void CItemTextDlg::FillTextControls()
{
    listPosition = TextSizePosition(size);
    sizes_->setCurrentIndex(listPosition);
    edit_->setPlainText(ItemTextForEdit(text));
    OnTimer();
    timer_->start();
}

// Runs on each text change and, once FillTextControls has started the timer, every 200 ms. Blanks
// count as text.
void CItemTextDlg::OnTimer() { ok_->setEnabled(!edit_->toPlainText().isEmpty()); }

int CItemTextDlg::Message(const char* message, int flags)
{
    return ShowPlenarMessage(this, ui_, message, flags);
}

bool CItemTextDlg::TakeText(std::string* value)
{
    listPosition = sizes_->currentIndex();
    const QString shown = edit_->toPlainText();
    // accept can be called without the button, so emptiness is tested here again; the dialog just
    // stays open, with no message.
    if (shown.isEmpty()) return false;
    if (!ItemTextFromEdit(shown, value)) {
        Message(kTextCharacterRefused, kMbWarnClose);
        edit_->setFocus();
        return false;
    }
    return true;
}

void CItemTextDlg::Finish(std::string value)
{
    text = std::move(value);
    size = TextSizeAt(listPosition);
    timer_->stop();
    // Names QDialog's accept, since the virtual one would lead back into the derived accept that
    // called Finish.
    QDialog::accept();
}
