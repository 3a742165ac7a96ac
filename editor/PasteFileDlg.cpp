#include "editor/PasteFileDlg.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <vector>

#include "base/color/ColorShared.h"
#include "base/core/PathUtil.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "editor/PageSideButtons.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

QString ChooseWithDialog(QWidget* parent, const QString& title, const std::string& folder,
                         const QString& filters)
{
    std::string native;
    if (!folder.empty()) pfs::toNative(folder, native);
    QFileDialog dialog(parent, title, QString::fromStdString(native), filters);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

// The folder of a path without its trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path)
{
    std::vector<char> out(path.size() + 1, '\0');
    GetPathPart(path.c_str(), out.data(), 1);
    return std::string(out.data());
}

}  // namespace

CPasteFileDlg::CPasteFileDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("ファイル貼付"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(226), du.y(128));

    MakeLabel(this,
              "絵のファイルやテキストファイルを頁に貼付します。\nファイルを頁画面に直接ドロップする"
              "事もできます。\n（貼付可能ﾌｧｲﾙ：bmp,gif,jpg,wmf,emf,txt）",
              du, 7, 5, 212, 30);
    MakeGroup(this, "貼付する頁", du, 7, 37, 96, 28);
    right_ = MakeRadio(this, "右頁", du, 58, 49, 40, 11);
    left_ = MakeRadio(this, "左頁", du, 15, 49, 40, 11);
    sides_ = GroupPageSides(right_, left_);

    MakeLabel(this, "貼付ファイル", du, 7, 71, 60, 10);
    edit_ = new QLineEdit(this);
    // A copied path often ends in a line break; it ends the insertion. A
    // path with a character the field cannot keep is no path: nothing of
    // it goes in.
    FittingValidator::Attach(edit_)->SetPathField(true);
    PlaceAt(edit_, du, 7, 82, 179, 13);
    browse_ = MakeButton(this, "参照", du, 189, 81, 30, 14);
    MakeLabel(this, "※システムの俳句集フォルダに絵のサンプルがあります。", du, 7, 98, 212, 10);

    ok_ = MakeButton(this, "実行(&G)", du, 114, 110, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 169, 110, 50, 14);
    // The template's tab order: the path and its chooser, the page, the buttons.
    SetTabChain({edit_, browse_, right_, left_, ok_, cancel_});
    connect(browse_, &QPushButton::clicked, this, &CPasteFileDlg::OnBrowse);
    connect(ok_, &QPushButton::clicked, this, &CPasteFileDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CPasteFileDlg::reject);
    connect(edit_, &QLineEdit::textChanged, this, &CPasteFileDlg::OnTimer);

    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &CPasteFileDlg::OnTimer);
    chooser_ = [this](const QString& title, const std::string& start, const QString& filters) {
        return ChooseWithDialog(this, title, start, filters);
    };
}

int CPasteFileDlg::exec()
{
    OnInitDialog();
    edit_->setFocus();
    return QDialog::exec();
}

void CPasteFileDlg::OnInitDialog()
{
    const bool fixed = restriction == 1 || restriction == 2;
    right_->setEnabled(!fixed);
    left_->setEnabled(!fixed);
    edit_->setText(qFromCp932(path));
    SetPageSide(sides_, side);
    OnTimer();
    timer_->start();
}

void CPasteFileDlg::OnTimer() { ok_->setEnabled(!edit_->text().isEmpty()); }

int CPasteFileDlg::Message(const char* text)
{
    return ShowPlenarMessage(this, ui_, text, kMbWarnClose);
}

void CPasteFileDlg::OnBrowse()
{
    // Upper-case names count too: the file chooser tells case apart here.
    const QString filters = qFromCp932("絵のファイル(bmp,gif,jpg,wmf,emf)") +
                            QStringLiteral(" (*.bmp *.gif *.jpg *.jpeg *.wmf *.emf *.BMP *.GIF "
                                           "*.JPG *.JPEG *.WMF *.EMF);;") +
                            qFromCp932("文章のファイル(txt)") + QStringLiteral(" (*.txt *.TXT);;") +
                            qFromCp932("全てのファイル(*.*)") + QStringLiteral(" (*)");
    const QString title = qFromCp932("頁に貼付するファイルの選択");
    side = PageSide(sides_);
    for (;;) {
        const QString chosen = chooser_(title, folder, filters);
        if (chosen.isNull()) return;  // cancelled: nothing changes
        if (chosen.isEmpty()) continue;
        const QByteArray native = QFile::encodeName(chosen);
        std::string value;
        if (!pfs::fromNative(std::string_view(native.constData(), static_cast<size_t>(native.size())),
                             value)) {
            Message("このファイルは貼付できません");
            return;
        }
        path = value;
        folder = FolderOf(value);
        break;
    }
    edit_->setText(qFromCp932(path));
    SetPageSide(sides_, side);
}

void CPasteFileDlg::accept()
{
    side = PageSide(sides_);
    const QString shown = edit_->text();
    if (shown.isEmpty()) return;
    bool ok = false;
    const std::string value = qToCp932(shown, &ok);
    pfs::Stat status;
    if (!ok) {
        // No file of the system can have this name.
        Message("このファイルは貼付できません");
        edit_->setFocus();
        return;
    }
    path = value;
    if (!pfs::stat(path.c_str(), status) || status.type != pfs::FileType::File) {
        Message("ファイルがありません");
        edit_->setFocus();
        return;
    }
    timer_->stop();
    QDialog::accept();
}
