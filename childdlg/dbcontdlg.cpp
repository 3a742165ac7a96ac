/*
 * Shows the notebooks in a grid and lets the user pick one; in the open mode they can also be
 * renamed, deleted, imported, exported and handed to the editor program. Grid rows and records of
 * the notebook list are numbered separately, so methods go from row to record with GetCellInfo and
 * back with FindRecordRow. One function decides from mode, selection and open notebook which
 * buttons are enabled, and it is asked again when the selection changes. OnPick, or reject after
 * an import over the open notebook, stores the chosen number and ends the dialog with acceptance.
 */
#include "childdlg/dbcontdlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <cstdio>
#include <string>

#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "base/core/FileList.h"
#include "base/core/Launcher.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/ImportDlg.h"
#include "childdlg/FramePort.h"
#include "childdlg/dbcontcld.h"
#include "childdlg/msgdlg.h"
#include "data/ListFilter.h"
#include "data/NotebookCopy.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/ui/HeldKeys.h"
#include "platform/text/qt/QtText.h"

namespace {

const char* const kOk = "確認(&X)";

// Template 131 in dialog units.
constexpr int kWidth = 288, kHeight = 179;
// The hidden help buttons of the template: 1229-1231.
constexpr unsigned kHelpBase = 0x20000 + 1229;

const char* const kCaptions[3] = {"俳句帳の選択", "コピー先の俳句帳を選択", "移動先の俳句帳を選択"};

// The cell texts come through the callback that bindGrid installs, which takes the attribute as
// its kind. The entry with a null caption ends the table.
const SpreadColumnDef kColumns[] = {
    {"俳句帳の名称", 450, SpreadLeft, kSpreadCallbackFlag | kNotebookAttrName},
    {"俳句数", 72, SpreadRight, kSpreadCallbackFlag | kNotebookAttrCountText},
    {"作成日", 200, SpreadLeft, kSpreadCallbackFlag | kNotebookAttrDateText},
    {nullptr, 0, 0, 0},
};

// Sort keys of the columns.
const int32_t kSortKeys[3] = {kNotebookSortName, kNotebookSortCount, kNotebookSortDate};

const char* const kNameTaken = "同名称の俳句帳がすでに存在しています。\n別の名称で再入力して下さい。";

// Numbers from kNotebookSystemFirst on belong to system notebooks. A negative number, which
// attrInt gives on failure, is refused as well.
bool userNotebook(int32_t number) { return number >= 0 && number < kNotebookSystemFirst; }

// Read from the settings at each call, so callers see a change of the open notebook at once.
int32_t openNumber() { return GetSettingInt(kSetCurrentNotebook); }

}  // namespace

// Loops until the name is accepted or the user cancels; name is written only on acceptance. The
// input object lives outside the loop, so a refused name is there to be corrected.
bool AskNewNotebookName(QWidget* parent, std::string& name)
{
    CMsgDlg msg(parent);
    CDbcontCld input(parent);
    input.SetMode(0);
    input.SetText(std::string());
    for (;;) {
        if (input.DoModal() != 1) return false;
        if (FindNotebookByName(input.Text().c_str(), nullptr, nullptr)) {
            msg.ShowMessage1(kMsgExclamation, kOk, kNameTaken);
            continue;
        }
        const std::string bad =
            NotebookNameRefusal("名称", input.Text());
        if (!bad.empty()) {
            msg.ShowMessage1(kMsgExclamation, kOk, bad.c_str());
            continue;
        }
        name = input.Text();
        return true;
    }
}

// Only -1 means that the number of notebooks is exhausted; every other code is reported as a
// folder that could not be made.
void ShowAddNotebookFailure(QWidget* parent, int32_t code)
{
    CMsgDlg msg(parent);
    if (code == -1) {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "これ以上の俳句帳を作成することはできません。\nいくつかの俳句帳をひとつにまとめるなどして\n"
                         "俳句帳の個数を減らして下さい。");
    } else {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "俳句帳を格納するフォルダの作成に失敗しました。\n本プログラムを格納したディスクは書き込み可能で"
                         "しょうか。\n原因を確認してプログラムを再起動して下さい。");
    }
}

// Works from its arguments alone, without the window. For example, in the open mode an empty user
// notebook 3, with 5 open, can be picked, renamed and removed, but gives no collection and no
// export.
DbcontButtons DbcontButtonStates(int mode, bool selected, int32_t number, int32_t count, int32_t open)
{
    DbcontButtons b;
    // The open notebook may be picked here, but not removed.
    if (mode == kDbcontOpen) {
        b.importNotebook = true;
        if (selected) {
            b.ok = true;
            b.rename = true;
            b.remove = userNotebook(number) && number != open;
            b.collection = count != 0;
            b.exportNotebook = userNotebook(number) && count != 0;
        }
        return b;
    }
    // In the copy and move modes the open notebook and the system notebooks are no valid target.
    // Clearing toolsShown makes updateButtons leave the hidden tool buttons alone.
    b.toolsShown = false;
    b.ok = selected && userNotebook(number) && number != open;
    return b;
}

// Writes the notebook to work.csv in the temporary folder, runs the editor program on it and waits
// for its end. Either callback may be empty. The two owners are separate so that the messages and
// the wait can belong to different windows.
void MakeCollectionOf(int32_t number, QWidget* msgOwner, QWidget* runOwner,
                      const std::function<void()>& hide, const std::function<void()>& restore)
{
    CMsgDlg msg(msgOwner);
    char text[512];
    const std::string temp = GetSettingText(kSetTempFolder);
    const int32_t written = WriteNotebookText(number, temp.c_str(), "work.csv");
    // A failed write returns before hide is called, so the windows are still in place for the
    // message.
    if (written != 0) {
        std::snprintf(text, sizeof text,
                      "俳句集向けのファイル出力に失敗しました。\nエラーコードは[%d]です。\n原因を確認して再試行して下さい。",
                      written);
        msg.ShowMessage1(kMsgExclamation, kOk, text);
        return;
    }
    if (hide) hide();
    const int ran = RunAndWait(runOwner, GetSettingText(kSetEditorProgram), {temp + "/work.csv"});
    // The key that ended the editor may still be down: it acts in no window
    // here until it has been released.
    ui::HoldKeysDownNow();
    // Runs even if the editor could not be started, and before the message below, so that the
    // message appears over a visible window.
    if (restore) restore();
    if (ran < 0) {
        std::snprintf(text, sizeof text,
                      "俳句集の作成画面を開くことができません。\nエラーコードは[%d]です。\n原因を確認して再試行して下さい。",
                      ran);
        msg.ShowMessage1(kMsgExclamation, kOk, text);
    }
    // Nothing is read back; the work folder goes whatever the editor did.
    CFileList files;
    files.DeleteFolderTree(temp.c_str(), 1, {});
}

CDbcontDlg::CDbcontDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CDbcontDlg"));
    setModal(true);
    setFont(DialogFont("ＭＳ ゴシック", 14));
    const DialogUnits du(font());
    auto* label = new QLabel(qFromCp932("俳句帳の一覧"), this);
    label->setGeometry(du.rect(8, 6, 70, 10));
    // Auto-default is switched off because a focused button of a Qt dialog would otherwise take
    // over Enter; this way Enter stays with the default button set below.
    auto button = [&](const char* caption, const char* name, QRect rect) {
        auto* b = new CColorButton(std::string_view(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(rect);
        b->setAutoDefault(false);
        return b;
    };
    collection_ = button("俳句集の作成(&U)", "collection", du.rect(84, 4, 64, 16));
    export_ = button("俳句帳の書出(&E)", "export", du.rect(152, 4, 64, 16));
    import_ = button("俳句帳の取込(&I)", "import", du.rect(220, 4, 64, 16));
    grid_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setGeometry(du.rect(4, 22, 280, 134));
    create_ = button("新規作成(&N)", "create", du.rect(4, 160, 52, 16));
    rename_ = button("名称変更(&R)", "rename", du.rect(60, 160, 52, 16));
    remove_ = button("削除(&D)", "delete", du.rect(116, 160, 52, 16));
    ok_ = button("選択(&S)", "ok", du.rect(176, 160, 52, 16));
    close_ = button("閉じる(&X)", "close", du.rect(232, 160, 52, 16));
    ok_->setDefault(true);
    setFixedSize(du.x(kWidth), du.y(kHeight));
    setTabOrder(grid_, create_);

    connect(collection_, &QPushButton::clicked, this, &CDbcontDlg::OnMakeCollection);
    connect(export_, &QPushButton::clicked, this, &CDbcontDlg::OnExport);
    connect(import_, &QPushButton::clicked, this, &CDbcontDlg::OnImport);
    connect(create_, &QPushButton::clicked, this, &CDbcontDlg::OnNewNotebook);
    connect(rename_, &QPushButton::clicked, this, &CDbcontDlg::OnRename);
    connect(remove_, &QPushButton::clicked, this, &CDbcontDlg::OnDelete);
    connect(ok_, &QPushButton::clicked, this, &CDbcontDlg::OnPick);
    connect(close_, &QPushButton::clicked, this, &CDbcontDlg::reject);
    connect(grid_, &CSpreadList::columnClicked, this, &CDbcontDlg::OnColumnClick);
}

CDbcontDlg::~CDbcontDlg() = default;

// An id outside this list gives null, so the caller has to check.
CColorButton* CDbcontDlg::Button(int id) const
{
    switch (id) {
    case 1: return ok_;
    case 2: return close_;
    case 1004: return create_;
    case 1005: return rename_;
    case 1006: return remove_;
    case 1201: return collection_;
    case 1202: return import_;
    case 1203: return export_;
    default: return nullptr;
    }
}

unsigned CDbcontDlg::HelpContext() const
{
    return mode_ >= 0 && mode_ <= 2 ? kHelpBase + static_cast<unsigned>(mode_) : 0;
}

// -1 stands for a failed read. For a notebook number this fits userNotebook, which refuses
// negative values.
int32_t CDbcontDlg::attrInt(int index, int kind) const
{
    int32_t value = -1;
    if (GetNotebookAttr(&value, index, kind, sizeof value) != 1) return -1;
    return value;
}

// Must run again after the list is reloaded or an entry is deleted, so that the grid is set to the
// list as it now is.
void CDbcontDlg::bindGrid()
{
    // Both colours are captured by value and change only with the next binding, while the open
    // notebook's number is read anew each time a row is coloured.
    const ColorRef openText = GetSettingColor(kSetCurrentRowColor);
    const ColorRef systemBack = GetSettingColor(kSetSystemRowColor);
    auto text = [openText, systemBack](CSpreadList* grid, int record, uint32_t kind, int textOnly, int row,
                                       char* out) {
        // A failed read returns 1, before any colour is set; 0 means the text is in out.
        if (GetNotebookAttr(out, record, static_cast<int32_t>(kind), kSpreadTextBytes) != 1) return 1;
        // Calls that want only the text skip the colours. The text colour marks the open notebook
        // and the background a system notebook, so one row can have both.
        if (!textOnly) {
            int32_t number = -1;
            GetNotebookAttr(&number, record, kNotebookAttrNumber, sizeof number);
            grid->SetRowColors(row, number == openNumber() ? openText : GetSysColor(SysColor::WindowText),
                               number >= kNotebookSystemFirst ? systemBack : GetSysColor(SysColor::Window));
        }
        return 0;
    };
    grid_->SetData(GetNotebookList(), kColumns, text, nullptr, kSpreadExGridLines | kSpreadExInfoTip |
                   kSpreadExFullRowSelect, GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    grid_->SetFontSize(6);
    // The count column at its default width fits the largest count.
    grid_->FitDefaultColumn(1, kColumns[1].width, "100000");
    grid_->SetCallbacks(nullptr, [this](CSpreadList*, int, int, SpreadRect, int, int row) { OnDoubleClick(row); },
                        nullptr, nullptr, nullptr, 0);
    grid_->SetHeaderAlign(-1, SpreadLeft);
    grid_->SelChangeCallback = [this](CSpreadList*) { updateButtons(); };
}

void CDbcontDlg::selectRow(int row, bool scroll)
{
    // Row -1 addresses all rows: the old selection goes first, so a row out of range leaves
    // nothing selected and the buttons follow that.
    grid_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    if (row < 0 || row >= grid_->GetItemCount()) {
        updateButtons();
        return;
    }
    grid_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    grid_->SetSelectionMark(row);
    if (scroll) grid_->EnsureVisible(row, false);
    updateButtons();
}

void CDbcontDlg::selectNotebook(int32_t number)
{
    const int32_t index = IndexOfNotebook(number);
    // An unknown number becomes row -1, which clears the selection.
    selectRow(index < 0 ? -1 : grid_->FindRecordRow(index), true);
}

void CDbcontDlg::OnInitDialog()
{
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    // The result fields are reset because the same object may be shown more than once.
    replacedCurrent_ = false;
    chosen_ = -1;
    setWindowTitle(DialogCaption(kCaptions[mode_ >= 0 && mode_ <= 2 ? mode_ : 0]));
    // The list has to be loaded before bindGrid hands it to the grid and before an index is looked
    // up in it.
    LoadNotebookList(openNumber(), GetHaikuTotal(0));
    bindGrid();
    const int32_t index = IndexOfNotebook(openNumber());
    // If the open notebook is not in the list, the first row is selected instead.
    selectRow(index < 0 ? 0 : grid_->FindRecordRow(index), true);
    grid_->setFocus();
    if (mode_ != kDbcontOpen) {
        // updateButtons does not touch these five outside the open mode, so they stay disabled and
        // hidden.
        for (CColorButton* b : {import_, export_, collection_, remove_, rename_}) {
            b->setEnabled(false);
            b->hide();
        }
    }
    updateButtons();
    if (HelpContext() == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "動作モード(%d)のヘルプＩＤがありません。", mode_);
        QMessageBox::warning(this, QString(), qFromCp932(text));
    }
}

int CDbcontDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

// Gives the record behind the selected row, or -1 if no row is selected or the grid has no record
// for it. The result is an index into the notebook list, not a notebook number.
int CDbcontDlg::SelectedIndex() const
{
    const int row = grid_->GetNextSelected(-1);
    if (row < 0) return -1;
    int record = -1;
    if (grid_->GetCellInfo(0, row, &record, nullptr, nullptr) != 1 || record < 0) return -1;
    return record;
}

DbcontButtons CDbcontDlg::Buttons() const
{
    const int index = SelectedIndex();
    // Without a selection the number is passed as -1 and the count as 0, and no attribute is read
    // with a negative index.
    return DbcontButtonStates(mode_, index >= 0, index >= 0 ? attrInt(index, kNotebookAttrNumber) : -1,
                              index >= 0 ? attrInt(index, kNotebookAttrCount) : 0, openNumber());
}

void CDbcontDlg::updateButtons()
{
    const DbcontButtons b = Buttons();
    ok_->setEnabled(b.ok);
    create_->setEnabled(b.create);
    // Only the pick and create buttons are shown in every mode.
    if (!b.toolsShown) return;
    rename_->setEnabled(b.rename);
    remove_->setEnabled(b.remove);
    collection_->setEnabled(b.collection);
    export_->setEnabled(b.exportNotebook);
    import_->setEnabled(b.importNotebook);
}

void CDbcontDlg::OnColumnClick(int column)
{
    // The column indexes kSortKeys, whose order must match the columns of the grid.
    if (column < 0 || column > 2) return;
    SortNotebookList(kSortKeys[column]);
    // The rows may now show other records, so the view is painted again and the buttons are worked
    // out anew.
    grid_->viewport()->update();
    updateButtons();
}

void CDbcontDlg::OnNewNotebook()
{
    std::string name;
    if (!AskNewNotebookName(this, name)) return;
    const int32_t number = AddNotebook(name.c_str());
    // A negative number is the failure code; otherwise it is the new notebook's number.
    if (number < 0) {
        ShowAddNotebookFailure(this, number);
        return;
    }
    // The grid needs its extra row before selectNotebook can find and select it.
    grid_->AppendNewRecords(GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window), -1, 1);
    selectNotebook(number);
    grid_->setFocus();
}

void CDbcontDlg::OnRename()
{
    if (mode_ != kDbcontOpen) return;
    const int index = SelectedIndex();
    if (index < 0) return;
    // Zeroed first, so a failed read leaves an empty name in the input.
    char current[kNotebookTitleRead + 1] = {};
    GetNotebookAttr(current, index, kNotebookAttrName, sizeof current);
    CMsgDlg msg(this);
    CDbcontCld input(this);
    input.SetMode(1);
    input.SetText(current);
    for (;;) {
        if (input.DoModal() != 1) return;
        const std::string& name = input.Text();
        // The rules for a name are checked before the list is searched, the other way round from
        // AskNewNotebookName.
        const std::string bad =
            NotebookNameRefusal("名称", name);
        if (!bad.empty()) {
            msg.ShowMessage1(kMsgExclamation, kOk, bad.c_str());
            continue;
        }
        int32_t found = -1;
        // A match with the notebook's own record is no clash, so keeping its present name is
        // allowed.
        if (FindNotebookByName(name.c_str(), nullptr, &found) && found != index) {
            msg.ShowMessage1(kMsgExclamation, kOk, kNameTaken);
            continue;
        }
        break;
    }
    RenameNotebook(index, input.Text().c_str());
    // The row is looked up after the renaming, and only that row is drawn again.
    const int row = grid_->FindRecordRow(index);
    grid_->RedrawItems(row, row);
}

void CDbcontDlg::OnDelete()
{
    if (mode_ != kDbcontOpen) return;
    CMsgDlg msg(this);
    const int index = SelectedIndex();
    if (index < 0) {
        msg.ShowMessage1(kMsgInformation, kOk, "削除の対象となる俳句帳を選択して下さい。");
        return;
    }
    const int32_t number = attrInt(index, kNotebookAttrNumber);
    // The remove button is disabled in this case too; the test here also covers a call that does
    // not come from it.
    if (number == openNumber()) {
        msg.ShowMessage1(kMsgInformation, kOk, "この俳句帳は一覧表示中なので、削除する\nことができません。");
        return;
    }
    if (msg.ShowMessage2(kMsgQuestion, "はい(&Y)", "いいえ(&N)",
                         "現在選択中の俳句帳を削除します。\nいったん削除した俳句帳は復元できません。\n"
                         "この俳句帳を削除してもよろしいでしょうか。") != 1) {
        return;
    }
    char folder[kSettingPathBytes] = {};
    // The folder is read while the entry still exists, since DeleteNotebook comes last.
    GetNotebookAttr(folder, index, kNotebookAttrFolder, sizeof folder);
    CFileList files;
    int notRemoved = 0;
    files.DeleteFolderTree(folder, 1, {}, &notRemoved);
    // Both signs are tested: files counted as not removed, and a folder that is still there. The
    // entry is dropped only when neither holds.
    if (notRemoved > 0 || pfs::exists(folder)) {
        // What is left may still be the user's haiku: the entry stays, so
        // the list shows the notebook until it is really gone.
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "俳句帳のフォルダを削除しきれませんでした。\n一部のファイルが残っているため、一覧からは\n"
                         "削除していません。\n原因を確認して再試行して下さい。");
    } else {
        DeleteNotebook(index);
    }
    // Done after success and failure alike. The selection then moves to the open notebook, or to
    // the first row if it is not listed.
    bindGrid();
    const int32_t open = IndexOfNotebook(openNumber());
    selectRow(open < 0 ? 0 : grid_->FindRecordRow(open), true);
    update();
}

void CDbcontDlg::OnImport()
{
    if (mode_ != kDbcontOpen) return;
    int32_t number = -1;
    // 2 is a cancelled import and -1 means that no notebook came out of it; the list stays as it
    // is in both cases.
    if (CImportDlg::Run(this, &number) == 2 || number == -1) return;
    // Once set, the flag stays until the dialog is opened again, so a later import into another
    // notebook does not clear it. reject acts on it.
    if (number == openNumber()) replacedCurrent_ = true;
    // After an import over the open notebook, the list is loaded without the open number and the
    // total, as that total counts what was open before the import.
    if (replacedCurrent_) {
        LoadNotebookList(-1, -1);
    } else {
        LoadNotebookList(openNumber(), GetHaikuTotal(0));
    }
    bindGrid();
    selectNotebook(number);
    grid_->setFocus();
}

void CDbcontDlg::OnExport()
{
    if (mode_ != kDbcontOpen) return;
    const int index = SelectedIndex();
    if (index < 0) return;
    CExportDlg::Run(this, attrInt(index, kNotebookAttrNumber));
}

void CDbcontDlg::OnMakeCollection()
{
    if (mode_ != kDbcontOpen) return;
    const int index = SelectedIndex();
    if (index < 0) return;
    CMsgDlg msg(this);
    // Unsaved changes are dealt with before anything is written: 8 stops with a message, 0 and 9
    // go on, and any other value ends without one.
    const int saved = FrameSaveIfModified(1, 2);
    if (saved == 8) {
        msg.ShowMessage1(kMsgExclamation, kOk, "俳句集の作成を中止しました。");
        return;
    }
    if (saved != 0 && saved != 9) return;
    QWidget* frame = FrameWindow();
    // Remembered so that a main window that was already hidden is not shown afterwards.
    const bool frameShown = frame && frame->isVisible();
    MakeCollectionOf(
        attrInt(index, kNotebookAttrNumber), this, this,
        [&] {
            // Hiding a modal dialog would end it: it goes to the task bar instead.
            showMinimized();
            if (frameShown) frame->hide();
        },
        [&] {
            // The main window comes back first, so the dialog can then be raised above it and made
            // active.
            if (frameShown) frame->show();
            showNormal();
            raise();
            activateWindow();
        });
}

// In the copy and move modes a row that is no valid target is ignored before the selection
// changes. In the open mode OnPick makes that test.
void CDbcontDlg::OnDoubleClick(int row)
{
    if (row < 0 || row >= grid_->GetItemCount()) return;
    int record = -1;
    if (grid_->GetCellInfo(0, row, &record, nullptr, nullptr) != 1 || record < 0) return;
    if (mode_ != kDbcontOpen) {
        const DbcontButtons b = DbcontButtonStates(mode_, true, attrInt(record, kNotebookAttrNumber),
                                                   attrInt(record, kNotebookAttrCount), openNumber());
        if (!b.ok) return;
    }
    selectRow(row, false);
    // Queued, so the pick, which may show a box or end the dialog, runs after the grid has
    // finished handling the click. The slot is found by its name as text, so renaming it means
    // changing this string too.
    QMetaObject::invokeMethod(this, "onPostedPick", Qt::QueuedConnection);
}

void CDbcontDlg::onPostedPick() { OnPick(); }

void CDbcontDlg::OnPick()
{
    // Tested again because a queued pick runs later than the click, when the selection may be a
    // different one.
    if (!Buttons().ok) return;
    const int index = SelectedIndex();
    const int32_t number = attrInt(index, kNotebookAttrNumber);
    if (mode_ == kDbcontOpen) {
        // Kind 3, as in the program update, because another notebook may take the place of the
        // open one; making a collection passes 2.
        const int saved = FrameSaveIfModified(1, 3);
        if (saved == 8) {
            CMsgDlg(this).ShowMessage1(kMsgExclamation, kOk, "俳句帳の選択を中止しました。");
            return;
        }
        if (saved != 0 && saved != 9) return;
        // After 9 the user has given up the changes; clearing the mark keeps them from counting as
        // unsaved when the notebook is changed.
        SD_honbun_setchanged(0);
    }
    // Stored before done ends the event loop, so it is ready when DoModal returns 1.
    chosen_ = number;
    done(QDialog::Accepted);
}

void CDbcontDlg::reject()
{
    // An import has replaced the open notebook, so closing the dialog counts as picking that
    // notebook: DoModal returns 1 and the caller learns its number.
    if (mode_ == kDbcontOpen && replacedCurrent_) {
        chosen_ = openNumber();
        done(QDialog::Accepted);
        return;
    }
    QDialog::reject();
}

void CDbcontDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // F1 goes no further even when the mode has no help context, so the base class does not
        // see it.
        if (const unsigned context = HelpContext()) FrameHelp(context);
        return;
    }
    QDialog::keyPressEvent(event);
}
