// Commands of the main view: making, editing and viewing a haiku collection.
//
// The collection programs run as separate processes, started from an
// argument vector, while the main window is hidden; the view waits for them
// (polling every 500 ms, the user interface kept alive) and shows the window
// again whatever they did. A key still down then (the one that ended the
// other program) acts in no window here until it has been released.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/MainFrm.h"
#include "base/core/Launcher.h"
#include "childdlg/dbcontdlg.h"
#include "childdlg/msgdlg.h"
#include "app/ListDlg.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/ui/HeldKeys.h"

namespace {

const char kOk[] = "確認(&X)";

void noticeCode(QWidget* owner, const char* format, int code)
{
    char text[512];
    std::snprintf(text, sizeof text, format, code);
    CMsgDlg msg(owner);
    msg.ShowMessage1(kMsgExclamation, kOk, text);
}

}  // namespace

bool CKestrinView::CollectionCommand(int id, bool run)
{
    switch (id) {
    case ID_COLLECTION_MAKE:
        if (run) OnMakeCollection();
        return true;
    case ID_COLLECTION_EDIT:
        if (run) {
            RunCollectionProgram(kSetEditorProgram, nullptr,
                                 "俳句集の修正画面を開くことができません。\nエラーコードは[%d]です。\n原因を確認して再試行して下さい。");
        }
        return true;
    case ID_COLLECTION_VIEW:
        if (run) {
            RunCollectionProgram(kSetViewerProgram, nullptr,
                                 "俳句集の閲覧画面を開くことができません。\nエラーコードは[%d]です。\n原因を確認して再試行して下さい。");
        }
        return true;
    default:
        return false;
    }
}

void CKestrinView::RunCollectionProgram(int setting, const char* workFile, const char* failure)
{
    std::vector<std::string> args;
    if (workFile) args.emplace_back(workFile);
    const std::string program = GetSettingText(setting);
    frame_->hide();
    const int code = RunAndWait(this, program.c_str(), args);
    ui::HoldKeysDownNow();
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
    if (code < 0) noticeCode(frame_, failure, code);
}

void CKestrinView::OnMakeCollection()
{
    const intptr_t records = SD_honbun_info2(5);
    const int saved = frame_->SaveIfModified(1, kSaveBeforeOperation);
    // A save purges the deleted haiku; the list's rows then name others.
    if (list_ && SD_honbun_info2(5) != records) list_->Refill(0);
    if (saved == kSaveStay) {
        CMsgDlg msg(frame_);
        msg.ShowMessage1(kMsgExclamation, kOk, "俳句集の作成を中止しました。");
        return;
    }
    if (saved != kSaveOk && saved != kSaveDiscarded) return;

    MakeCollectionOf(
        GetSettingInt(kSetCurrentNotebook), frame_, this, [this] { frame_->hide(); },
        [this] {
            frame_->show();
            frame_->raise();
            frame_->activateWindow();
        });
}
