/*
 * Lets the user pick an existing folder in Qt's own file dialog and returns its path as CP932
 * bytes in the caller's buffer. The title is shown both as the caption and as a label added to the
 * dialog's grid. A choice that cannot be returned gets a message and the same dialog opens again,
 * until a folder fits or the user cancels. The buffer is written only when the result is 1.
 */
#include "childdlg/BrowseForFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "base/core/FileList.h"
#include "childdlg/msgdlg.h"
#include "platform/text/qt/QtText.h"

namespace {

// Qt's dialog draws no text of the caller's own: the title goes on a row of
// its own above the folder tree, every row of the dialog moving down one.
void ShowTitleAboveTree(QFileDialog& dialog, const QString& title)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) return;
    struct Cell {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Cell> cells;
    // Taking an item shifts the rest down, so index 0 is the next one each time. Its position has
    // to be read before it is taken out.
    while (grid->count() > 0) {
        Cell c{};
        grid->getItemPosition(0, &c.row, &c.column, &c.rowSpan, &c.columnSpan);
        c.item = grid->takeAt(0);
        cells.push_back(c);
    }
    const int columns = std::max(1, grid->columnCount());
    // The grid is empty by now, so moved items cannot collide: row 0 goes to row 1, row 1 to row
    // 2, and row 0 is left for the label.
    for (const Cell& c : cells) grid->addItem(c.item, c.row + 1, c.column, c.rowSpan, c.columnSpan);
    auto* label = new QLabel(title, &dialog);
    label->setObjectName(QStringLiteral("BrowseForFolderTitle"));
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, columns);
}

}  // namespace

int BrowseForFolder(QWidget* owner, const char* title, const char* initialPath, char* outPath)
{
    const QString caption = qFromCp932(title ? title : "");
    QFileDialog dialog(owner, caption);
    dialog.setObjectName(QStringLiteral("BrowseForFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Needed for the title row: a native dialog would not show Qt's grid layout.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    ShowTitleAboveTree(dialog, caption);
    // The home folder stands unless the caller's path is an existing folder.
    dialog.setDirectory(QDir::homePath());
    if (initialPath && *initialPath) {
        const QFileInfo initial(qFromCp932(initialPath));
        if (initial.isDir()) dialog.setDirectory(initial.absoluteFilePath());
    }
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return 0;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return 0;
        const QString path = QDir::cleanPath(QFileInfo(chosen.front()).absoluteFilePath());
        bool ok = false;
        const std::string bytes = qToCp932(path, &ok);
        // ok is false when a character has no CP932 form. The size must stay below the buffer size
        // because the copy includes the terminating zero.
        if (ok && bytes.size() < kPathBufferBytes && QFileInfo(path).isDir()) {
            std::memcpy(outPath, bytes.c_str(), bytes.size() + 1);
            return 1;
        }
        CMsgDlg msg(owner);
        msg.ShowMessage1(kMsgExclamation, "確認(&X)",
                         ok ? "選択されたフォルダのパスが長すぎます。\n別のフォルダを選択して下さい。"
                            : "選択されたフォルダの名前には、使用できない文字が含まれています。\n別のフォルダを選択して下さい。");
    }
}
