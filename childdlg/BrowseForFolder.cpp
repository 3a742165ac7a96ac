#include "childdlg/BrowseForFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <cstring>
#include <string>

#include "base/core/FileList.h"
#include "childdlg/msgdlg.h"
#include "platform/text/qt/QtText.h"

int BrowseForFolder(QWidget* owner, const char* title, const char* initialPath, char* outPath)
{
    QFileDialog dialog(owner, qFromCp932(title ? title : ""));
    dialog.setObjectName(QStringLiteral("BrowseForFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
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
