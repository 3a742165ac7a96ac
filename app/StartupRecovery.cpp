/*
 * Undoes folder swaps that an earlier run left half done, and tells the user what became of each.
 * The data folder as a whole is repaired first, then the notebooks, and a data folder that can't
 * be put back ends the run before any notebook is looked at. The result says whether start-up may
 * go on.
 */
#include "app/StartupRecovery.h"

#include <cstdio>
#include <string>
#include <vector>

#include "childdlg/RestoreDlg.h"
#include "childdlg/msgdlg.h"
#include "data/NotebookList.h"
#include "data/Settings.h"

namespace {

const char kOk[] = "確認(&X)";

}  // namespace

bool RecoverInterruptedSwaps(CMsgDlg& msg)
{
    std::string replaced;
    const int restore = CRestoreDlg::RecoverInterruptedRestore(&replaced);
    // A negative result means the old data could not be moved back, and the message shows the
    // folder that holds it. Zero means nothing was interrupted, so no message appears.
    if (restore < 0) {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         msgdlg::Format("前回の俳句データの復元は、途中で中断されていました。\n"
                                "復元前の俳句データを元に戻すことができませんでした。\n"
                                "復元前の俳句データは次のフォルダにあります。\n%s",
                                replaced.c_str())
                             .c_str());
        return false;
    }
    if (restore > 0) {
        msg.ShowMessage1(kMsgInformation, kOk,
                         "前回の俳句データの復元は、途中で中断されていました。\n"
                         "俳句データを復元前の状態に戻しました。\n"
                         "管理メニューの「データ復元」で、もう一度復元を行って下さい。");
    }

    std::vector<NotebookSwapRecovery> notebooks;
    const int32_t whole = RecoverNotebookSwaps(&notebooks);
    // Each notebook gets its own message. A failed one doesn't stop the loop, so the user hears
    // about the others too.
    for (const NotebookSwapRecovery& r : notebooks) {
        if (r.outcome == kSwapFinished) {
            msg.ShowMessage1(kMsgInformation, kOk,
                             msgdlg::Format("俳句帳「%s」のデータの書き込みが、前回途中で中断されていました。\n"
                                    "書き込んだデータで俳句帳を復旧しました。",
                                    r.name.c_str())
                                 .c_str());
        } else if (r.outcome == kSwapPutBack) {
            msg.ShowMessage1(kMsgInformation, kOk,
                             msgdlg::Format("俳句帳「%s」のデータの書き込みが、前回途中で中断されていました。\n"
                                    "書き込む前のデータで俳句帳を復旧しました。\n"
                                    "中断された書き込みの内容は反映されていません。",
                                    r.name.c_str())
                                 .c_str());
        } else {
            // This path must match the name a save gives the folder it moves aside: notebook 7
            // gives "00007_$$$" under the data folder.
            char folder[kSettingPathBytes];
            std::snprintf(folder, sizeof folder, "%s/%05d_$$$", GetSettingText(kSetDataFolder), r.number);
            msg.ShowMessage1(kMsgExclamation, kOk,
                             msgdlg::Format("俳句帳のデータの書き込みが、前回途中で中断されていました。\n"
                                    "俳句帳のフォルダを元に戻すことができませんでした。\n"
                                    "俳句帳のデータは次のフォルダにあります。\n%s",
                                    folder)
                                 .c_str());
        }
    }
    return whole == 1;
}
