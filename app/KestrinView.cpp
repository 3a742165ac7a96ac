#include "app/KestrinView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "app/Commands.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadList.h"
#include "base/core/WinFile.h"
#include "childdlg/msgdlg.h"
#include "data/ListFilter.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/sd_sakusya.h"
#include "data/sd_to9saki.h"

namespace {

const QEvent::Type kStartInputEvent = static_cast<QEvent::Type>(QEvent::User + 101);
const QEvent::Type kFocusListEvent = static_cast<QEvent::Type>(QEvent::User + 102);

constexpr uint64_t kLowSpaceBytes = 50ull * 1024 * 1024;

const char kOk[] = "確認(&X)";

std::string titleFormat(const char* format)
{
    char text[512];
    std::snprintf(text, sizeof text, format, GetSettingText(kSetTitle));
    return text;
}

// An index update that failed over an open notebook, whose rebuild command
// is the way out.
void noticeUpdateFailure(QWidget* owner, int code)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "検索用インデックスの作成に失敗しました。\nエラーコードは[%d]です。\n"
                  "管理メニューの「インデックス再作成」で\n検索用インデックスの修復を行って下さい。",
                  code);
    CMsgDlg msg(owner);
    msg.ShowMessage1(kMsgExclamation, kOk, text);
}

// A notebook file that does not read, or an index that cannot be made:
// the data restore is the way out. failed names what failed ("…の読み取り").
void noticeRestoreNeeded(QWidget* owner, const char* failed, int code)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "%sに失敗しました。\nエラーコードは[%d]です。\n"
                  "管理メニューの「データ復元」で、以前の\nデータに戻して下さい。",
                  failed, code);
    CMsgDlg msg(owner);
    msg.ShowMessage1(kMsgExclamation, kOk, text);
}

// Too little free space to save: whether the writer goes on without saving.
bool goOnDespiteLowSpace(QWidget* owner)
{
    CMsgDlg msg(owner);
    return msg.ShowMessage2(kMsgQuestion, "続行(&E)", "中止(&X)",
                            "ディスクの残量が不足しています。\nプログラムを終了して、ドライブの容量を確保\nして下さい。\n"
                            "処理を続行することも可能ですが、この場合は\n変更した俳句を、ディスクに保存できません。\n"
                            "処理を続行してもよろしいでしょうか。") == 1;
}

// The haiku table loads here while the search index is read on a worker
// and the table is walked for what its indexed haiku leave in the index:
// the two share nothing, and their codes are looked at in the order the
// user has always seen their messages. Once both are done, the checks of
// the index against the haiku only compare. The table's load code;
// *indexCode the index's.
int loadHaikuBesideIndex(int32_t* indexCode)
{
    const std::string indexFolder = GetSettingText(kSetNotebookIndexFolder);
    std::thread indexLoader;
    try {
        indexLoader = std::thread([indexCode, &indexFolder] {
            *indexCode = OpenNotebookIndex()->LoadSideBySide(indexFolder.c_str());
        });
    } catch (const std::system_error&) {
        *indexCode = OpenNotebookIndex()->LoadSideBySide(indexFolder.c_str());
    }
    const int code = SD_honbun_load(IndexedHaikuWalk());
    if (indexLoader.joinable()) indexLoader.join();
    return code;
}

}  // namespace

CKestrinView::CKestrinView(CMainFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame)
{
    setObjectName(QStringLiteral("KestrinView"));
    setFocusPolicy(Qt::StrongFocus);
}

CKestrinView::~CKestrinView() = default;

void CKestrinView::OnInitialUpdate()
{
    bool stopped = false;
    const bool opened = OpenCurrentNotebook(&stopped) == 1;
    if (!opened && (stopped || !openOtherNotebookAtStart(&stopped))) {
        frame_->Saver().DisableSaving();
        // The messages send the writer to the data restore, and without an
        // open notebook the window would close before its menu could be
        // reached: the restore is offered here, before the close is queued
        // (a queued close would end the dialog's loop). 中止 at the
        // low-space question ends the program without it, and so does an
        // end that stopped the open's update: nothing is saved, and the
        // next start opens the same notebook.
        const bool restored = !stopped && runRestore(frame_);
        if (!restored) QMetaObject::invokeMethod(frame_, "close", Qt::QueuedConnection);
    }
    list_ = new CListDlg(this, this);
    list_->setGeometry(rect());
    list_->show();
    list_->InitialUpdate();
    // Haiku typed at start go into the notebook the writer last used, or
    // nowhere.
    if (opened) QCoreApplication::postEvent(this, new QEvent(kStartInputEvent));
}

bool CKestrinView::openOtherNotebookAtStart(bool* stopped)
{
    const int32_t failed = GetSettingInt(kSetCurrentNotebook);
    int32_t number = -1;
    for (int32_t index = 0; GetNotebookAttr(&number, index, kNotebookAttrNumber, sizeof number); ++index) {
        if (number == failed) continue;
        SetSettingInt(kSetCurrentNotebook, number);
        if (OpenCurrentNotebook(stopped) == 1) return true;
        break;
    }
    SetSettingInt(kSetCurrentNotebook, failed);
    return false;
}

void CKestrinView::clearNotebookStore()
{
    SD_honbun_table()->Create();
    SD_honbun_clearall();
    SD_honbun_setchanged(0);
    ResetSearchIndex();
    SD_sakusya_empty();
    ShowAllHaiku();
}

int CKestrinView::OpenCurrentNotebook(bool* stopped)
{
    if (stopped) *stopped = false;
    // Whatever this load gives, the state the snapshot was taken from is
    // gone: the undo would put another notebook's haiku in this one's place.
    frame_->Saver().DropRevisionSnapshot();
    bool indexUnread = false;
    if (!loadNotebookFiles(&indexUnread, stopped)) {
        dropFailedNotebook();
        return 0;
    }
    NoteNotebookLoaded(GetSettingText(kSetNotebookHaikuFile));
    frame_->Saver().SetNotebookUnloaded(false);
    if (!bringIndexUpToDate(indexWorkAtOpen(indexUnread), stopped)) {
        dropFailedNotebook();
        return 0;
    }
    const int32_t number = GetSettingInt(kSetCurrentNotebook);
    SetSettingInt(kSetSystemNotebook, number > kNotebookUserLast ? 1 : 0);
    frame_->OnUpdateTitle();
    ShowAllHaiku();
    return 1;
}

bool CKestrinView::loadNotebookFiles(bool* indexUnread, bool* stopped)
{
    if (GetDiskFreeBytes(GetSettingText(kSetDataFolder)) < kLowSpaceBytes) {
        if (!goOnDespiteLowSpace(frame_)) {
            if (stopped) *stopped = true;
            return false;
        }
        frame_->Saver().DisableSaving();
    }
    int32_t indexCode = 0;
    const int haikuCode = loadHaikuBesideIndex(&indexCode);
    if (haikuCode > 5000) {
        noticeRestoreNeeded(frame_, "俳句データ本文の読み取り", haikuCode);
        return false;
    }
    // A date list without one entry per indexed haiku reads as damaged.
    if (indexCode == 0 && !SearchIndexDatesFit()) indexCode = 160002;
    // The index is made from the haiku alone: one that does not read is
    // built anew once the rest of the notebook has loaded, and saved with
    // it. Only a run that may save does so.
    if (indexCode != 0) {
        if (!frame_->Saver().SaveEnabled()) {
            noticeRestoreNeeded(frame_, "検索用インデックスの読み取り", indexCode);
            return false;
        }
        *indexUnread = true;
    }
    const int destinationCode = SD_to9saki_load();
    if (destinationCode > 5000) {
        noticeRestoreNeeded(frame_, "句会／投句情報の読み取り", destinationCode);
        return false;
    }
    const int authorCode = SD_sakusya_load();
    if (authorCode > 5000) {
        noticeRestoreNeeded(frame_, "作者情報の読み取り", authorCode);
        return false;
    }
    return true;
}

CKestrinView::IndexWork CKestrinView::indexWorkAtOpen(bool indexUnread)
{
    // Nothing of this run is saved: the index stays as it was read, and
    // the mark for a later open.
    if (!frame_->Saver().SaveEnabled()) return IndexWork::None;
    // An index that did not read, or whose word indexes lost what its
    // indexed haiku left in them, is rebuilt whole.
    if (indexUnread || SearchIndexDamaged()) return IndexWork::Rebuild;
    // A notebook written in bulk carries the re-index mark (taken here).
    if (SD_honbun_info2(7)) return IndexWork::UpdateMarked;
    // Haiku saved before the index took them (the table loaded
    // index-dirty) are indexed as the mark's are.
    if (SD_honbun_info2(3) != 0) return IndexWork::UpdateAwaiting;
    return IndexWork::None;
}

bool CKestrinView::bringIndexUpToDate(IndexWork work, bool* stopped)
{
    if (work == IndexWork::None) return true;
    const std::string title = titleFormat("%s - データ登録");
    const char* doing = "データの登録作業を行っています。";
    const int code = work == IndexWork::Rebuild
                         ? RebuildSearchIndex(this, title.c_str(), doing, uiport::kIconApplication)
                         : RunSearchIndexUpdate(this, title.c_str(), doing, uiport::kIconApplication);
    if (code <= 1) {
        SD_honbun_setchanged(1);
        frame_->SaveIfModified(1, kSaveWithoutQuestion);
        return true;
    }
    // The program ends: the files are as they were, and what called for
    // the work (the mark, the index, the haiku awaiting it) calls for it at
    // the next open.
    if (code == kIndexUpdateStopped) {
        if (stopped) *stopped = true;
        return false;
    }
    // Haiku awaiting the index stay as they were saved: the notebook opens
    // with them unindexed, and the rebuild command is the way out.
    if (work == IndexWork::UpdateAwaiting) {
        noticeUpdateFailure(frame_, code);
        return true;
    }
    noticeRestoreNeeded(frame_, "検索用インデックスの作成", code);
    return false;
}

void CKestrinView::dropFailedNotebook()
{
    // Nothing of this notebook, nor of the one open before, may reach a
    // later save point.
    clearNotebookStore();
    frame_->Saver().SetNotebookUnloaded(true);
    NoteNotebookLoaded(nullptr);
}

void CKestrinView::AfterEdit(int focus)
{
    SD_honbun_clearall();
    if (SD_honbun_info2(3) == 0) {
        if (list_) list_->Refill(focus);
        return;
    }
    const std::string title = titleFormat("%s - データ登録");
    const int code = UpdateSearchIndexIfDirty(this, title.c_str(), "データの登録作業を行っています。",
                                              uiport::kIconApplication);
    if (code < 2) {
        RefreshDisplaySet();
        UpdateCountStatus();
        if (list_) list_->Refill(focus);
        return;
    }
    noticeUpdateFailure(frame_, code);
}

void CKestrinView::ShiftOverPurged(const std::vector<int32_t>& removedRows)
{
    auto shifted = [&removedRows](int row) {
        if (row == kMoveToEnd) return row;
        const auto before = std::lower_bound(removedRows.begin(), removedRows.end(), row) - removedRows.begin();
        return row - static_cast<int>(before);
    };
    lastMovedFirst_ = shifted(lastMovedFirst_);
    lastMovedEnd_ = shifted(lastMovedEnd_);
    if (!followedRows_ || removedRows.empty()) return;
    // In place, upwards: a row's new number is never above its old one, and
    // no two rows get the same one.
    size_t before = 0;
    for (int32_t r = followedRows_->NextSet(0); r >= 0; r = followedRows_->NextSet(r + 1)) {
        while (before < removedRows.size() && removedRows[before] < r) ++before;
        followedRows_->Clear(r);
        if (before < removedRows.size() && removedRows[before] == r) continue;
        followedRows_->Set(r - static_cast<int32_t>(before));
    }
}

void CKestrinView::PurgeTable() { ShiftOverPurged(SD_honbun_purge()); }

void CKestrinView::AfterPurge(const std::vector<int32_t>& removedRows)
{
    ShiftOverPurged(removedRows);
    if (!list_) return;
    CSpreadList* grid = list_->Grid();
    const std::vector<int> selected = grid->GetSelectedRows();
    const int focused = grid->GetFocusedRow();
    const int top = grid->GetTopIndex();
    list_->Refill(-2);
    grid->SetSelectedRows(selected);
    if (focused >= 0) grid->SetItemState(focused, kSpreadFocused, kSpreadFocused);
    grid->SetTopIndex(top);
}

int CKestrinView::GetNextDisplayedRecord() const
{
    const int row = static_cast<int>(SD_honbun_info(2));
    if (row < 0) return -1;
    return NextDisplayedRow(row);
}

int CKestrinView::GetPrevDisplayedRecord() const
{
    const int row = static_cast<int>(SD_honbun_info(2));
    if (row < 0) return -1;
    return PrevDisplayedRow(row);
}

void CKestrinView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (list_) {
        list_->setGeometry(rect());
        list_->show();
    }
}

void CKestrinView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (list_ && list_->Grid()) QCoreApplication::postEvent(this, new QEvent(kFocusListEvent));
}

void CKestrinView::customEvent(QEvent* event)
{
    if (event->type() == kStartInputEvent) {
        onStartInput();
        return;
    }
    if (event->type() == kFocusListEvent) {
        if (list_ && list_->Grid()) list_->Grid()->setFocus();
        return;
    }
    QWidget::customEvent(event);
}

void CKestrinView::onStartInput()
{
    if (GetSettingInt(kSetStartInputWindow) != 0 && GetSettingInt(kSetSystemNotebook) != 1 &&
        IsCommandAvailable(ID_HAIKU_NEW)) {
        OnCommand(ID_HAIKU_NEW);
    }
}

bool CKestrinView::listHasRows() const { return list_ && list_->Grid()->GetItemCount() > 0; }

bool CKestrinView::rowSelected() const { return list_ && list_->Grid()->GetSelectedCount() > 0; }
