#include "editor/QtEditorPrompts.h"

#include <QFile>
#include <QFileDialog>

#include "collection/ConfigDlg.h"
#include "collection/PageNumberDlg.h"
#include "collection/PlenarData.h"
#include "collection/PlenarWidgets.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

QString NativeQString(const std::string& cp932Path)
{
    std::string native;
    if (!pfs::toNative(cp932Path, native)) return {};
    return QFile::decodeName(QByteArray::fromStdString(native));
}

}  // namespace

std::string QtEditorPrompts::OpenCollection(QWidget* parent, bool* unreadable)
{
    return ChooseCollectionFile(parent, unreadable);
}

bool QtEditorPrompts::SaveCollection(QWidget* parent, const std::string& defaultPath,
                                     std::string* path)
{
    QFileDialog dialog(parent, qFromCp932("俳句集ファイルの保存"), QString(),
                       QString::fromUtf16(u"俳句集ファイル (*.pld);;全てのファイル (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The collection file is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(NativeQString(defaultPath));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        const QByteArray native = QFile::encodeName(dialog.selectedFiles().front());
        if (pfs::fromNative(std::string_view(native.constData(), static_cast<size_t>(native.size())),
                            *path))
            return true;
        if (ui_) ui_->Show("ファイルがオープンできません", kMbWarnClose);
    }
}

bool QtEditorPrompts::NewCollection(QWidget*, ImportOptions*)
{
    // The stored options stand until the new-collection dialog is wired in.
    return true;
}

bool QtEditorPrompts::PageNumber(QWidget* parent, int count, int* number)
{
    CPageNumberDlg dialog(parent, ui_);
    dialog.minimum = 0;
    dialog.count = count;
    dialog.number = *number;
    if (dialog.exec() != QDialog::Accepted) return false;
    *number = dialog.number;
    return true;
}

bool QtEditorPrompts::Settings(QWidget* parent, CollectionSettings* s)
{
    CConfigDlg dialog(parent, CConfigDlg::Program::Editor, ui_);
    for (size_t i = 0; i < 5; ++i) dialog.faces[i] = s->faces[i + 1];
    dialog.coverColor = s->coverColor;
    dialog.pageColor = s->pageColor;
    dialog.numberPosition = s->numberPosition;
    dialog.marginLeft = s->margins[0];
    dialog.marginTop = s->margins[1];
    dialog.marginRight = s->margins[2];
    dialog.marginBottom = s->margins[3];
    if (dialog.exec() != QDialog::Accepted) return false;
    for (size_t i = 0; i < 5; ++i) s->faces[i + 1] = dialog.faces[i];
    s->coverColor = dialog.coverColor;
    s->pageColor = dialog.pageColor;
    s->numberPosition = dialog.numberPosition;
    s->margins = {dialog.marginLeft, dialog.marginTop, dialog.marginRight, dialog.marginBottom};
    return true;
}

int QtEditorPrompts::EditText(QWidget*, int, std::string*, int*) { return kItemCancel; }
int QtEditorPrompts::EditImage(QWidget*, float*, float*) { return kItemCancel; }
bool QtEditorPrompts::NewText(QWidget*, int, SideChoice*, std::string*, int*) { return false; }
bool QtEditorPrompts::PasteFile(QWidget*, SideChoice*, std::string*, std::string*) { return false; }
bool QtEditorPrompts::PageInsDel(QWidget*, int, SideChoice*) { return false; }
