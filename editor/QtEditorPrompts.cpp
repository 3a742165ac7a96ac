/*
 * Each question builds its dialog on the stack, copies the caller's values into the dialog's
 * fields and blocks in exec(). The results go back through the same pointers only after
 * acceptance, so a cancelled question leaves the caller's data as it was; PasteFile's folder is
 * the exception. Two questions about an existing item answer with a three-way code instead of a
 * bool, and opening a collection is handed on to ChooseCollectionFile.
 */
#include "editor/QtEditorPrompts.h"

#include <QFile>
#include <QFileDialog>

#include "collection/ConfigDlg.h"
#include "collection/PageNumberDlg.h"
#include "collection/PlenarData.h"
#include "collection/PlenarWidgets.h"
#include "editor/EditImageDlg.h"
#include "editor/EditItemDlg.h"
#include "editor/NewPropertyDlg.h"
#include "editor/NewTextDlg.h"
#include "editor/PageInsDelDlg.h"
#include "editor/PasteFileDlg.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

// Goes from the program's path bytes to the file system's bytes and then to Qt's text. A path that
// cannot be converted gives an empty string, so the save dialog gets no suggested name.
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
    // AnyFile accepts a name that does not exist yet, which a new collection needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The collection file is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(NativeQString(defaultPath));
    // A chosen name that cannot be turned back into the program's path form brings the same dialog
    // up again. Only cancelling or an empty selection ends the loop with false. Without ui_ the
    // dialog returns with no message.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        const QByteArray native = QFile::encodeName(dialog.selectedFiles().front());
        if (pfs::fromNative(std::string_view(native.constData(), static_cast<size_t>(native.size())),
                            *path))
            return true;
        if (ui_) ui_->Show("ファイルがオープンできません", kMbWarnClose);
    }
}

bool QtEditorPrompts::NewCollection(QWidget* parent, ImportOptions* options)
{
    CNewPropertyDlg dialog(parent);
    dialog.preface = options->preface;
    dialog.afterword = options->afterword;
    dialog.contents = options->contents;
    dialog.perPageIndex = CNewPropertyDlg::IndexForHaikuPerPage(options->perPage);
    dialog.authorNames = options->authors;
    if (dialog.exec() != QDialog::Accepted) return false;
    options->preface = dialog.preface;
    options->afterword = dialog.afterword;
    options->contents = dialog.contents;
    // The dialog's index counts from 0 and the option from 1: index 0 stores 1 haiku per page,
    // index 9 stores 10.
    options->perPage = dialog.perPageIndex + 1;
    options->authors = dialog.authorNames;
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
    // The dialog's faces 0-4 are the collection's faces 1-5. Face 0 is not offered here and keeps
    // its value; the copy back must use the same shift.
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
    // The order left, top, right, bottom must match the indexes 0-3 read above.
    s->margins = {dialog.marginLeft, dialog.marginTop, dialog.marginRight, dialog.marginBottom};
    return true;
}

namespace {

// Any result other than delete or Accepted counts as cancel, including a closed window.
int ItemResult(int result)
{
    if (result == kDeleteItemResult) return kItemDelete;
    return result == QDialog::Accepted ? kItemOk : kItemCancel;
}

}  // namespace

// Deletes nothing itself: on kItemDelete the text and size stay unchanged and the caller must act
// on the code.
int QtEditorPrompts::EditText(QWidget* parent, int mode, std::string* text, int* size)
{
    CEditItemDlg dialog(parent, ui_);
    dialog.mode = mode;
    dialog.text = *text;
    dialog.size = *size;
    const int result = ItemResult(dialog.exec());
    if (result == kItemOk) {
        *text = dialog.text;
        *size = dialog.size;
    }
    return result;
}

int QtEditorPrompts::EditImage(QWidget* parent, float* w, float* h)
{
    CEditImageDlg dialog(parent, ui_);
    dialog.w = *w;
    dialog.h = *h;
    const int result = ItemResult(dialog.exec());
    if (result == kItemOk) {
        *w = dialog.w;
        *h = dialog.h;
    }
    return result;
}

// The size is passed in and out, but the text only comes out: what *text held before is not shown
// in the dialog.
bool QtEditorPrompts::NewText(QWidget* parent, int mode, SideChoice* side, std::string* text,
                              int* size)
{
    CNewTextDlg dialog(parent, ui_);
    dialog.mode = mode;
    dialog.restriction = side->restriction;
    dialog.side = side->side;
    dialog.size = *size;
    if (dialog.exec() != QDialog::Accepted) return false;
    side->side = dialog.side;
    *text = dialog.text;
    *size = dialog.size;
    return true;
}

bool QtEditorPrompts::PasteFile(QWidget* parent, SideChoice* side, std::string* folder,
                                std::string* path)
{
    CPasteFileDlg dialog(parent, ui_);
    dialog.restriction = side->restriction;
    dialog.side = side->side;
    dialog.folder = *folder;
    dialog.path = *path;
    // The folder is taken over before the result is checked, so a folder changed in the dialog is
    // kept even after a cancel.
    const bool ok = dialog.exec() == QDialog::Accepted;
    *folder = dialog.folder;
    if (!ok) return false;
    side->side = dialog.side;
    *path = dialog.path;
    return true;
}

// Only the chosen side comes back; inserting or deleting the page is left to the caller.
bool QtEditorPrompts::PageInsDel(QWidget* parent, int mode, SideChoice* side)
{
    CPageInsDelDlg dialog(parent, ui_);
    dialog.mode = mode;
    dialog.restriction = side->restriction;
    dialog.side = side->side;
    if (dialog.exec() != QDialog::Accepted) return false;
    side->side = dialog.side;
    return true;
}
