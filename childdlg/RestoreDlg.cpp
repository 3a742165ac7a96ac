/*
 * Lets the user pick a backup folder or an automatic backup generation and puts it in the place of
 * the data folder. The constructor fills both sources; each click, text change or selection then
 * leads to evaluate, which derives the enabled state of the controls from kind_. OnOK checks the
 * source step by step, copies it into a work folder beside the data folder and swaps the two by
 * renaming. The restart program and the caller's callback follow only after a complete swap.
 * RecoverInterruptedRestore is the counterpart at start-up and relies on the same folder names as
 * OnOK.
 */
#include "childdlg/RestoreDlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <cstdio>
#include <cstring>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorGroup.h"
#include "base/color/ColorRadio.h"
#include "base/color/ColorStatic.h"
#include "base/core/FileList.h"
#include "base/core/Launcher.h"
#include "base/core/PathUtil.h"
#include "base/core/WinFile.h"
#include "childdlg/BackupDlg.h"
#include "childdlg/DlgCommon.h"
#include "data/Settings.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

namespace {

// Both suffixes go straight onto the data folder's path, so the folders lie beside it and not in
// it: /a/data gives /a/data($$$作業$$$). That lets the swap be two renames within one parent folder.
constexpr const char* kWorkSuffix = "($$$作業$$$)";
// RecoverInterruptedRestore looks for this very name. With another suffix, data set aside by an
// interrupted restore would no longer be found at the next start.
constexpr const char* kReplacedSuffix = "(復元前)";
// Allowance added for each file on top of the plain byte total when the free space is checked.
constexpr uint64_t kBytesPerFile = 32768;

const BackupCopyTexts kRestoreCopyTexts = {
    "俳句データの復元を開始することができませんでした。",
    "俳句データの復元",
    "俳句データの復元を行っています。",
    "しばらくお待ち下さい。",
    "俳句データの復元を中止しました。",
    "俳句データの作業復元フォルダへのコピーに失敗しました。(%d)",
};

// The data folder as the paths record gives it, without a trailing slash.
std::string dataFolder()
{
    PathsRecord paths;
    GetPaths(&paths);
    // With a slash left at the end, an appended suffix would name an entry inside the data folder,
    // which would then move along with it.
    RemoveTrailingSlash(paths.dataFolder);
    return paths.dataFolder;
}

// A local static is created on first use, so it does not depend on the initialisation order of
// other files. An empty function selects the launcher.
RestartStarterFn& Starter()
{
    static RestartStarterFn starter;
    return starter;
}

void StartRestartProgram()
{
    char program[kSettingPathBytes];
    GetRestartProgramPath(program);
    const std::string key = qToCp932(QCoreApplication::applicationName());
    // Element 0 is the program itself, as a replaced starter receives the whole vector. Each
    // option forms one element with its value, so spaces in a path do not split it.
    std::vector<std::string> argv = {program, "-Mode=Restore", "-MutexKey=" + key,
                                     "-ExeName=" + GetExecutablePath(),
                                     std::string("-WorkPath=") + GetSettingText(kSetProgramFolder)};
    // A restart program that cannot be started is not reported: the data
    // is restored either way.
    if (Starter()) {
        Starter()(argv);
    } else {
        // RunNoWait takes the program separately, so element 0 is left out here.
        const std::vector<std::string> args(argv.begin() + 1, argv.end());
        RunNoWait(program, args);
    }
}

}  // namespace

using namespace backupdlg;

void SetRestartStarter(RestartStarterFn starter) { Starter() = std::move(starter); }

// initialised_ stays false until the end, so change signals raised while the controls are being
// filled pass through evaluate without effect. The final evaluate then sets the whole state once.
CRestoreDlg::CRestoreDlg(QWidget* parent, std::function<void()> onRestored)
    : CKestrinDialog(parent), onRestored_(std::move(onRestored)), generations_(std::make_unique<CFileList>())
{
    setObjectName(QStringLiteral("CRestoreDlg"));
    SetHelpResource(138);
    setModal(true);
    const QFont font = DialogFont("ＭＳ ゴシック", 14);
    setFont(font);
    SetDialogCaption("俳句データの復元");
    const DialogUnits du(font);

    auto* intro = new QLabel(
        qFromCp932("\n「俳句データのバックアップ」又は自動バックアップで保存したデータから復元を行います。"), this);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro->setGeometry(du.rect(5, 5, 310, 35));

    manualGroup_ = new CColorGroup(this);
    manualGroup_->setGeometry(du.rect(5, 60, 310, 45));
    manual_ = new CColorRadio("「俳句データのバックアップ」で保存したデータから復元", this);
    manual_->setObjectName(QStringLiteral("manual"));
    manual_->setGeometry(du.rect(5, 48, 300, 11));
    manualText_ = new CColorStatic("「俳句データのバックアップ」で保存したフォルダを選択してください。", this);
    manualText_->setGeometry(du.rect(10, 70, 300, 11));
    select_ = new CColorButton("選択(&S)", this);
    select_->setObjectName(QStringLiteral("select"));
    select_->setGeometry(du.rect(10, 85, 35, 12));
    edit_ = new CColorEdit(this);
    edit_->setObjectName(QStringLiteral("folder"));
    edit_->setGeometry(du.rect(50, 85, 260, 12));
    if (edit_->LineEdit()) edit_->LineEdit()->setReadOnly(true);

    automaticGroup_ = new CColorGroup(this);
    automaticGroup_->setGeometry(du.rect(5, 125, 310, 45));
    automatic_ = new CColorRadio("自動バックアップで保存したデータから復元", this);
    automatic_->setObjectName(QStringLiteral("automatic"));
    automatic_->setGeometry(du.rect(5, 113, 300, 11));
    automaticText_ = new CColorStatic("自動バックアップで保存したデータから復元するデータを選択してください。", this);
    automaticText_->setGeometry(du.rect(10, 135, 300, 11));
    combo_ = new CColorCombo(this);
    combo_->setObjectName(QStringLiteral("generations"));
    combo_->setGeometry(du.x(10), du.y(150), du.x(300), du.y(13));
    combo_->setMaxVisibleItems(10);

    ok_ = new CColorButton("実行(&R)", this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(220, 180, 44, 16));
    ok_->setDefault(true);
    cancel_ = new CColorButton("中止(&E)", this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(270, 180, 45, 16));
    setFixedSize(du.x(321), du.y(205));

    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(select_, &QPushButton::clicked, this, &CRestoreDlg::OnSelect);
    connect(manual_, &QAbstractButton::clicked, this, [this] { SetSourceKind(0); });
    connect(automatic_, &QAbstractButton::clicked, this, [this] { SetSourceKind(1); });
    // OnSelect does not call evaluate itself; the OK button follows a newly picked folder through
    // this connection.
    connect(edit_, &CColorEdit::changed, this, [this] { evaluate(); });
    connect(combo_, &CColorCombo::selChange, this, [this] { evaluate(); });

    // Initial update.
    edit_->SetWindowText(InitialFolder());
    const ColorRef inactive = GetSysColor(SysColor::BtnFace);
    edit_->SetColor(7, inactive);
    edit_->SetColor(8, inactive);
    // The hook is a static function without a dialog pointer, so editFocus finds the dialog
    // through the control's window.
    edit_->FocusHook = &CRestoreDlg::editFocus;

    CDB_AutoBackup autoBackup;
    generationCount_ = autoBackup.GetBackupList(generations_.get());
    // The list is walked from its end. With 3 generations, i = 1 shows entry 2 as "1回前" and i = 3
    // shows entry 0. The item data keeps the entry's index in generations_, which OnOK needs to
    // get the path.
    for (int i = 1; i <= generationCount_; ++i) {
        char name[kPathBufferBytes] = {};
        generations_->GetEntryInfo(uint32_t(generationCount_ - i), kInfoName, name);
        char text[kPathBufferBytes + 64];
        std::snprintf(text, sizeof text, "%2d回前の自動バックアップデータ(%s)", i, name);
        const int index = combo_->AddString(text);
        combo_->SetItemData(index, generationCount_ - i);
    }
    // SetSourceKind also tests this enabled state, so without generations a call from code cannot
    // switch to the automatic source either.
    if (generationCount_ == 0) automatic_->setEnabled(false);
    else combo_->SetCurSel(0);

    kind_ = 0;
    initialised_ = true;
    evaluate();
}

// Defined here because the header only declares CFileList, and unique_ptr needs the complete type
// to delete it.
CRestoreDlg::~CRestoreDlg() = default;

// The result is 0 after a cancel as well as after a restore; only onRestored tells the caller that
// the data was replaced.
int CRestoreDlg::Run(QWidget* parent, std::function<void()> onRestored)
{
    CRestoreDlg dlg(parent, std::move(onRestored));
    dlg.exec();
    return 0;
}

int CRestoreDlg::RecoverInterruptedRestore(std::string* replaced)
{
    const std::string data = dataFolder();
    const std::string before = data + kReplacedSuffix;
    // An empty path would leave the bare suffix as a relative name. If anything exists under the
    // data folder's name, nothing is touched, even when "(復元前)" is there too: that is the normal
    // state after a finished restore.
    if (data.empty() || pfs::exists(data) || !pfs::isDir(before)) return 0;
    // Set before the rename, so the caller has the name when -1 is returned. It stays unchanged
    // when the result is 0.
    if (replaced) *replaced = before;
    if (!pfs::rename(before, data)) return -1;
    // The work folder goes only once the old data has its name back. The copy in it is given up,
    // so the restore has to be run again.
    const std::string work = data + kWorkSuffix;
    if (pfs::exists(work)) CDB_AutoBackup::DeleteTree(work.c_str());
    return 1;
}

void CRestoreDlg::SetSourceKind(int kind)
{
    // A refused switch leaves kind_ and the controls as they are. Below, any value other than 1
    // means the manual source.
    if (kind == 1 && !automatic_->isEnabled()) return;
    kind_ = kind == 1 ? 1 : 0;
    evaluate();
}

void CRestoreDlg::evaluate()
{
    if (!initialised_) return;
    const bool manual = kind_ == 0;
    manual_->SetCheckState(manual ? 1 : 0);
    automatic_->SetCheckState(manual ? 0 : 1);
    manualGroup_->EnableAndRepaint(manual);
    manualText_->EnableAndRepaint(manual);
    select_->setEnabled(manual);
    edit_->SetEditable(manual ? 1 : 0);
    // Applied again after each SetEditable, so that the folder keeps coming from the picker and
    // not from typing.
    if (edit_->LineEdit()) edit_->LineEdit()->setReadOnly(true);
    automaticGroup_->EnableAndRepaint(!manual);
    automaticText_->EnableAndRepaint(!manual);
    combo_->SetEditable(manual ? 0 : 1);
    // Tests only that something is chosen: text other than blanks, or a selected row. Whether the
    // folder holds data is checked in OnOK.
    ok_->setEnabled(manual ? !Trimmed(edit_->GetWindowText()).empty() : combo_->GetCurSel() >= 0);
}

// Makes the read-only folder field act like the select button: when it gains the focus in manual
// mode, the picker opens.
void CRestoreDlg::editFocus(CColorEdit* control, QWidget*, int gained)
{
    if (!gained) return;
    auto* dlg = qobject_cast<CRestoreDlg*>(control->window());
    if (!dlg || dlg->kind_ != 0) return;
    // Queued so that the focus change is finished before a modal picker starts. With dlg as the
    // context object, Qt drops the call if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        dlg,
        [dlg] {
            // The focus leaves the field before the picker opens; if it came back to the field on
            // closing, the picker would open again.
            dlg->select_->setFocus();
            dlg->OnSelect();
        },
        Qt::QueuedConnection);
}

void CRestoreDlg::OnSelect()
{
    char chosen[kPathBufferBytes] = {};
    const std::string current = edit_->GetWindowText();
    // A result other than 1 leaves the field as it was.
    if (PickFolder(this, "復元する俳句データのフォルダを選択してください。", current.c_str(), chosen) != 1) return;
    edit_->SetWindowText(chosen);
    if (edit_->LineEdit()) edit_->LineEdit()->end(false);
}

// The codes tell where it stopped: 1 question declined, 3 nothing chosen, 4 folder not resolved or
// not there, 5 no data in it, 6 source inside the data folder, 7 work folder, 8 no files, 9 disk
// space, 10 copy, 11 renames. Up to code 10 the data folder has not been touched.
int CRestoreDlg::OnOK()
{
    if (!Ask(this, "俳句データの復元を行います。\nよろしいですか？")) return 1;
    // A relative source path is thus resolved from the program folder.
    pfs::setCurrentDir(GetSettingText(kSetProgramFolder));

    std::string typed;
    if (kind_ == 1) {
        const int sel = combo_->GetCurSel();
        if (sel < 0) {
            Notice(this, "復元する自動バックアップデータが選択されていません。");
            return 3;
        }
        typed = generations_->GetEntryPath(uint32_t(combo_->GetItemData(sel)));
    } else {
        typed = Trimmed(edit_->GetWindowText());
        if (typed.empty()) {
            Notice(this, "復元する俳句データのフォルダが選択されていません。");
            return 3;
        }
    }
    std::string source;
    if (!pfs::canonicalPath(typed, source)) {
        Notice(this, Printf("\"%s\" のフルパスの取得に失敗しました。", typed.c_str()));
        return 4;
    }
    if (!pfs::isDir(source)) {
        Notice(this, "指定された復元する俳句データのフォルダがありません。");
        return 4;
    }
    // The version file marks a data folder. The chosen folder is tried first, then its KestrinBK:
    // for /b with the file in /b/KestrinBK, source becomes /b/KestrinBK, and the later checks and
    // the copy use that path.
    const std::string versionName = std::string("/") + GetSettingText(kSetNameDataVersion);
    if (!pfs::isFile(source + versionName)) {
        source += "/KestrinBK";
        if (!pfs::isFile(source + versionName)) {
            Notice(this, "指定された復元する俳句データのフォルダには、俳句データがありません。");
            return 5;
        }
    }

    const std::string data = dataFolder();
    // A backup inside the data folder would move into "(復元前)" with the first rename, and the next
    // restore would delete it.
    if (IsSameOrBelow(source, CanonicalDataFolder())) {
        Notice(this, Printf("指定の復元元フォルダは、実データフォルダの配下のフォルダです。\n"
                               "実データフォルダの配下以外のフォルダを指定してください。\n\n実データフォルダ\n%s\n",
                               data.c_str()));
        return 6;
    }

    const std::string work = data + kWorkSuffix;
    const std::string replaced = data + kReplacedSuffix;
    if (IsSameOrBelow(source, work)) {
        // The copy would first empty the folder it reads.
        Notice(this, "指定された復元する俳句データのフォルダには、俳句データがありません。");
        return 5;
    }
    // Declared before the folder is prepared, so its scope covers each return below, a failed
    // preparation included. After the swap nothing is left under this name.
    WorkFolderCleanup cleanup{work};
    if (const int code = PrepareWorkFolder(work)) {
        Notice(this, Printf("俳句データの復元先作業フォルダの作成に失敗しました。(%d)\n作業フォルダ=%s", code, work.c_str()));
        return 7;
    }

    CFileList files;
    uint64_t total = 0;
    const int count = files.GetFolderSize(source.c_str(), "*.*", 1, &total);
    if (count <= 0) {
        Notice(this, "保存する俳句データがありません。");
        return 8;
    }
    // For example, 3 files with 100000 bytes together need 100000 + 3 * 32768 = 198304 bytes. The
    // present data is not counted as freed space, since it stays on as "(復元前)".
    const uint64_t need = total + kBytesPerFile * uint64_t(count);
    // Measured at the work folder, which therefore has to exist by now.
    const uint64_t free = GetDiskFreeBytes(work.c_str());
    if (free < need) {
        Notice(this, SpaceText("復元先のディスクの空き容量が不足しています。\n\n必要容量    \t%s バイト\nディスク残量\t%s バイト\n",
                               need, free));
        return 9;
    }
    if (CBackupDlg::CopyWithProgress(this, uiport::kIconApplication, source.c_str(), &files, work.c_str(),
                                     kRestoreCopyTexts) != 0)
        return 10;

    // Swap: the data folder aside, the copy in its place. Without a data
    // folder an earlier "(復元前)" holds the newest data and is kept.
    const bool hadData = pfs::exists(data);
    // Deleted only after the copy is complete, so a folder inside "(復元前)" can itself be the
    // source.
    if (hadData && pfs::exists(replaced)) CDB_AutoBackup::DeleteTree(replaced.c_str());
    if (hadData && !pfs::rename(data, replaced)) {
        Notice(this, "俳句データフォルダから復元先バックフォルダへのリネームに失敗しました。\n"
                     "俳句データは元のままです。");
        return 11;
    }
    // Between the two renames there is no data folder. A program that ends here leaves the state
    // RecoverInterruptedRestore looks for.
    if (!pfs::rename(work, data)) {
        // Without a previous data folder there is nothing to put back, and an existing "(復元前)"
        // keeps its name. If putting back fails, the message names the folder that now holds the
        // data.
        if (hadData && !pfs::rename(replaced, data)) {
            Notice(this, Printf("復元先作業フォルダから俳句データフォルダへのネームに失敗しました。\n"
                                   "元の俳句データは次のフォルダにあります。\n%s",
                                   replaced.c_str()));
            return 11;
        }
        Notice(this, "復元先作業フォルダから俳句データフォルダへのネームに失敗しました。\n"
                     "俳句データは元のままです。");
        return 11;
    }

    Notice(this, "俳句データの復元が終了しました。\n");
    // Started before the callback, because the callback closes the program. The callback must not
    // destroy this dialog, as accept still runs on it.
    StartRestartProgram();
    if (onRestored_) onRestored_();
    accept();
    return 0;
}
