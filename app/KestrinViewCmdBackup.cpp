// Commands of the main view: the manual backup and the restore.
#include <QMetaObject>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/MainFrm.h"
#include "childdlg/BackupDlg.h"
#include "childdlg/RestoreDlg.h"

bool CKestrinView::BackupCommand(int id, bool run)
{
    if (id != ID_BACKUP && id != ID_RESTORE) return false;
    if (!run) return true;
    if (id == ID_BACKUP) {
        CBackupDlg::Run(this);
    } else {
        runRestore(this);
    }
    return true;
}

bool CKestrinView::runRestore(QWidget* parent)
{
    CMainFrame* frame = frame_;
    bool restored = false;
    // After a restore nothing may be saved over the restored data, and the
    // automatic backup at exit would rotate its generations: the program
    // closes without either, and the restart program brings it back up.
    CRestoreDlg::Run(parent, [frame, &restored] {
        restored = true;
        frame->Saver().DisableSaving();
        QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
    });
    return restored;
}
