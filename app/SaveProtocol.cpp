#include "app/SaveProtocol.h"

#include <cstdio>
#include <ctime>

#include "childdlg/msgdlg.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ListFilter.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/sd_sakusya.h"
#include "data/sd_to9saki.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/Fs.h"

namespace {

const char kOk[] = "確認(&X)";

const char* const kSwapFailure[] = {
    "データ保存(1)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。",
    "データ保存(2)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。",
    "データ保存(3)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。",
    "データ保存(4)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。",
    "データ保存(5)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。",
    "データ保存(7)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。",
};

const char* const kFileFailure[] = {
    "俳句データ本文の保存に失敗しました。\nエラーコードは[%d]です。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。",
    "検索用インデックスの保存に失敗しました。\nエラーコードは[%d]です。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。",
    "句会／投句情報の保存に失敗しました。\nエラーコードは[%d]です。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。",
    "作者情報の保存に失敗しました。\nエラーコードは[%d]です。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。",
};

std::string backupFolderOf(int32_t number) { return NotebookFolderOf(number) + "_$$$"; }

// Folder 99999 removed, and really gone.
bool removeTemp()
{
    RemoveNotebookFolder(kNotebookTemp);
    return !pfs::exists(NotebookFolderOf(kNotebookTemp));
}

// The notebook's "_$$$" folder removed, and really gone.
bool removeBackup(int32_t number)
{
    if (!RemoveNotebookBackup(number, 0)) return false;
    return !pfs::exists(backupFolderOf(number));
}

// Runs SaveNotebookFiles with setting 5 naming folder 99999.
int saveIntoTemp(CNotebookSaver& saver, int showErrors, int32_t number)
{
    SetSettingInt(kSetCurrentNotebook, kNotebookTemp);
    const int r = saver.SaveNotebookFiles(showErrors, number);
    SetSettingInt(kSetCurrentNotebook, number);
    return r;
}

// Haiku stored since the last index update (the table is index-dirty) are
// indexed before a save writes anything, without a window: a save that
// comes before the update an edit ends with (the session's end while the
// input dialog is open) writes them listed and searchable. The edit cursor,
// which the update empties when it wrote the cursor's row, stands on that
// row again, so a dialog still open over the haiku stores into it, not
// after it. False when the update failed: its haiku are written as they
// are, awaiting the index in the saved table too, and the next open indexes
// them.
bool indexPendingHaiku()
{
    if (SD_honbun_info(3) == 0) return true;
    const int32_t editRow = int32_t(SD_honbun_info(2));
    const int32_t code = UpdateSearchIndexQuiet();
    if (editRow >= 0 && SD_honbun_info(2) < 0) SD_honbun_editcursor()->Move(editRow);
    return code <= 1;
}

}  // namespace

namespace {
std::atomic<int64_t> g_lastSaved{0};
std::atomic<int64_t> g_lastSavedLocal{0};

void noteSaved(int64_t at)
{
    std::tm local = {};
    const std::time_t t = static_cast<std::time_t>(at);
    g_lastSaved.store(at);
    g_lastSavedLocal.store(at > 0 && localtime_r(&t, &local) ? at + local.tm_gmtoff : 0);
}
}  // namespace

int64_t NotebookLastSavedAt() { return g_lastSaved.load(); }

int64_t NotebookLastSavedLocal() { return g_lastSavedLocal.load(); }

void NoteNotebookLoaded(const char* haikuFile)
{
    pfs::Stat st;
    noteSaved(haikuFile && pfs::stat(haikuFile, st) ? st.mtimeNs / 1000000000 : 0);
}

std::string NotebookFolderOf(int32_t number)
{
    char name[16];
    std::snprintf(name, sizeof name, "/%05d", number);
    return std::string(GetSettingText(kSetDataFolder)) + name;
}

void CNotebookSaver::notice(const char* text) const
{
    CMsgDlg box(owner_);
    box.ShowMessage1(kMsgExclamation, kOk, text);
}

void CNotebookSaver::noticeCode(const char* format, int code) const
{
    char text[512];
    std::snprintf(text, sizeof text, format, code);
    notice(text);
}

int CNotebookSaver::SaveIfModified(int showErrors, int kind)
{
    if (!saveEnabled_ || unloaded_ || !SD_honbun_changed()) {
        snapshot_ = 0;
        RemoveNotebookFolder(kNotebookTemp);
        if (!saveEnabled_ || unloaded_) return kSaveOk;
        // The shared destinations may have changed on their own.
        const int code = SD_to9saki_save();
        if (code != 0) {
            if (showErrors) noticeCode(kFileFailure[2], code);
            return kSaveDestinationsFailed;
        }
        return kSaveOk;
    }

    const int32_t nb = GetSettingInt(kSetCurrentNotebook);
    if (nb < kNotebookSystemFirst && kind >= kSaveAtExit && kind <= kSaveBeforeReplace) {
        CMsgDlg box(owner_);
        const int answer =
            kind == kSaveAtExit
                ? box.ShowMessage3(kMsgQuestion, "保存する(&Y)", "保存しない(&N)", "終了しない(&X)",
                                   "現在操作中の俳句帳には、データや並び順に変更がありました。\n"
                                   "プログラムを終了する前に、俳句帳のデータを保存しますか。")
                : box.ShowMessage3(kMsgQuestion, "保存する(&Y)", "保存しない(&N)", "処理を中止する(&X)",
                                   "現在操作中の俳句帳には、データや並び順に変更がありました。\n"
                                   "ご指定の処理を実行する前に、俳句帳のデータを保存しますか。");
        if (answer == 2) return kSaveStay;
        if (answer == 7) {
            int confirm;
            if (kind == kSaveAtExit) {
                confirm = box.ShowMessage2(kMsgQuestion, "終了(&Y)", "中止(&N)",
                                           "プログラムを終了すると、現在の俳句帳に対する\n"
                                           "変更はすべて無効となります。\n"
                                           "プログラムを終了してもよろしいでしょうか。");
            } else if (kind == kSaveBeforeOperation) {
                confirm = box.ShowMessage2(kMsgQuestion, "続行(&Y)", "中止(&N)",
                                           "変更があった俳句データや並び順は、ご指定の処理に反映されません。\n"
                                           "処理を続行してもよろしいでしょうか。");
            } else {
                confirm = box.ShowMessage2(kMsgQuestion, "続行(&Y)", "中止(&N)",
                                           "ご指定の処理を続行すると、現在の俳句帳に対する\n"
                                           "変更はすべて無効となります。\n"
                                           "処理を続行してもよろしいでしょうか。");
            }
            return confirm == 1 ? kSaveDiscarded : kSaveStay;
        }
    }

    // Into folder 99999.
    snapshot_ = 0;
    if (!removeTemp()) {
        if (showErrors) notice(kSwapFailure[0]);
        return kSaveRemoveTempFailed;
    }
    if (!PrepareTempNotebook(kNotebookTemp)) {
        if (showErrors) notice(kSwapFailure[1]);
        return kSavePrepareTempFailed;
    }
    const int written = saveIntoTemp(*this, showErrors, nb);
    if (written != 0) return written;

    // The swap.
    if (!removeBackup(nb)) {
        if (showErrors) notice(kSwapFailure[2]);
        return kSaveRemoveLeftoverFailed;
    }
    if (!SwapNotebookBackup(nb, nb, 1)) {
        if (showErrors) notice(kSwapFailure[3]);
        return kSaveMoveAsideFailed;
    }
    if (!MoveTempToCurrent(kNotebookTemp)) {
        SwapNotebookBackup(nb, nb, 0);
        if (showErrors) notice(kSwapFailure[4]);
        return kSaveMoveInFailed;
    }
    if (!removeBackup(nb)) {
        if (showErrors) notice(kSwapFailure[5]);
        return kSaveRemoveOldFailed;
    }
    SD_honbun_setchanged(0);
    noteSaved(std::time(nullptr));
    return kSaveOk;
}

int CNotebookSaver::SaveNotebookFiles(int showErrors, int32_t number)
{
    const bool behind = !indexPendingHaiku();
    const std::vector<int32_t> removed = SD_honbun_purge();
    RefreshDisplaySet();
    if (!removed.empty() && purged_) purged_(removed);
    int code = SD_honbun_save();
    // Writing the table clears its index-dirty flag; haiku that still await
    // the index are taken again by the next update.
    if (behind) SD_honbun_table()->SetChanged(1);
    int result = 1;
    if (code == 0) {
        ++result;
        code = SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder));
    }
    if (code == 0) {
        ++result;
        code = SD_to9saki_save();
    }
    if (code == 0) {
        ++result;
        code = SD_sakusya_save(number);
    }
    if (code == 0) return 0;
    if (showErrors) noticeCode(kFileFailure[result - 1], code);
    return result;
}

int CNotebookSaver::TakeRevisionSnapshot()
{
    const int32_t nb = GetSettingInt(kSetCurrentNotebook);
    // The earlier snapshot goes first: a failure below leaves none to undo.
    snapshot_ = 0;
    if (!removeTemp()) {
        notice("データ保存(1)に失敗しました。");
        return 5;
    }
    if (!PrepareTempNotebook(kNotebookTemp)) {
        notice("データ保存(2)に失敗しました。");
        return 6;
    }
    const int written = saveIntoTemp(*this, 1, nb);
    if (written != 0) return written;
    snapshotNumber_ = nb;
    snapshot_ = 1;
    return 0;
}

int CNotebookSaver::HasSnapshot() const
{
    return snapshot_ && snapshotNumber_ == GetSettingInt(kSetCurrentNotebook) ? 1 : 0;
}

void CNotebookSaver::DropRevisionSnapshot()
{
    // A folder 99999 this saver did not fill (one the start-up repair left
    // alone) is not the snapshot's to remove.
    if (snapshot_.exchange(0)) RemoveNotebookFolder(kNotebookTemp);
}

int CNotebookSaver::RestoreRevisionSnapshot()
{
    const int32_t nb = GetSettingInt(kSetCurrentNotebook);
    // Folder 99999 goes only into the notebook it was taken of; a "_$$$"
    // folder left by an earlier failed save would block the rename.
    if (!HasSnapshot() || !removeBackup(nb) || !SwapNotebookBackup(nb, nb, 1)) {
        notice("推敲したデータを元に戻す処理(1)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。");
        return 6;
    }
    if (!MoveTempToCurrent(kNotebookTemp)) {
        SwapNotebookBackup(nb, nb, 0);
        notice("推敲したデータを元に戻す処理(2)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。");
        return 7;
    }
    if (!removeBackup(nb)) {
        notice("推敲したデータを元に戻す処理(3)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。");
        return 8;
    }
    snapshot_ = 0;
    return 0;
}

int CNotebookSaver::RunAutoBackup(int showErrors)
{
    OptionParams options;
    LoadOptionParams(&options);
    if (!saveEnabled_ || !options.autoBackupFlag) return 0;
    CDB_AutoBackup backup;
    const int code = backup.Run();
    if (code == 0) return 0;
    if (showErrors) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "自動バックアップに失敗しました。\nエラーコードは[%d]です。\n今回の自動バックアップは行われませんでした。",
                      code);
        CMsgDlg box(owner_);
        box.ShowMessage1(kMsgExclamation, " 確認(&X)", text);
    }
    return 1;
}
