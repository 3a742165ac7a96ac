/*
 * Copies the data folder into a work folder beside the earlier backups and gives it the newest
 * name only once the copy is complete. OnOK drives this in order: question, destination checks,
 * work folder, file list and space check, copy, renames. The copy runs on a worker thread that
 * shares an abort flag and a result with the dialog through CopyWithProgress. The destination
 * field is read-only and is changed through the folder picker, which opens when the field gains
 * focus or the settings button is pressed. The helpers in backupdlg do the path checks, messages
 * and cleanup.
 */
#include "childdlg/BackupDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/core/FileList.h"
#include "base/core/Number.h"
#include "base/core/PathUtil.h"
#include "base/core/ProgressDlg.h"
#include "base/core/WinFile.h"
#include "childdlg/BrowseForFolder.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/FramePort.h"
#include "childdlg/msgdlg.h"
#include "data/Settings.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

const BackupCopyTexts kBackupCopyTexts = {
    "俳句データのバックアップを開始することができませんでした。",
    "俳句データのバックアップ",
    "俳句データのバックアップを行っています。",
    "しばらくお待ち下さい。",
    "俳句データのバックアップを中止しました。",
    "俳句データの作業バックアップフォルダへのコピーに失敗しました。(%d)",
};

namespace {

constexpr const char* kNewest = "KestrinBK";
constexpr const char* kPrevious = "KestrinBK(１つ前)";
constexpr const char* kWork = "KestrinBK($$$作業$$$)";
constexpr const char* kOldest = "KestrinBK($$$削除$$$)";
constexpr uint64_t kBytesPerFile = 32768;

const char kWarning[] =
    "【注意】\n\nバックアップの保存先をこのプログラムと同じハードディスクにした場合このマシンに障害が発生した時に"
    "復旧できなくなる可能性があります。\n\nもし、お使いのパソコンに別のハードディスクやＭＯ等の記憶装置があり"
    "ましたら、安全のためにそちらへの保存をお勧めします。\n\nＣＤ－Ｒ／ＤＶＤ－Ｒなどの光磁気装置に保存する場合"
    "は、一旦、ハードディスク上の作業フォルダにバックアップを行い、その保存先フォルダの配下を、ＣＤ－Ｒ／ＤＶＤ"
    "－Ｒなどに書き込んでください。\n\nＣＤ－Ｒ／ＤＶＤ－Ｒなどの光磁気装置の保存方法は、各装置の説明書を参照"
    "してください。";

// The static inside the function is built on first use, so a picker can be installed at any time.
// An empty function selects BrowseForFolder.
FolderPickerFn& Picker()
{
    static FolderPickerFn picker;
    return picker;
}

// ToUpperAscii works in place on a terminated buffer, hence the copy with a zero byte added.
std::string Upper(const std::string& text)
{
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    ToUpperAscii(buf.data());
    return buf.data();
}

// The copy's worker reads this without a lock, so a hook has to be installed before a copy starts
// and left alone until it ends.
CopyProgressHook& CopyHook()
{
    static CopyProgressHook hook;
    return hook;
}

}  // namespace

void SetBackupFolderPicker(FolderPickerFn picker) { Picker() = std::move(picker); }
void SetBackupCopyHook(CopyProgressHook hook) { CopyHook() = std::move(hook); }

namespace backupdlg {

std::string Trimmed(const std::string& text)
{
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    StrRemoveBlanks(buf.data());
    return buf.data();
}

std::string Printf(const char* format, ...)
{
    // The arguments are walked twice, once to measure and once to write, and a va_list cannot be
    // reused after the first pass. If measuring fails, n is negative, the buffer is one byte and
    // the result is empty.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> buf(size_t(n > 0 ? n : 0) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, again);
    va_end(again);
    return buf.data();
}

// After a successful backup the work folder has been renamed, so the path no longer exists and
// nothing is deleted. On an earlier return it removes whatever was copied so far.
WorkFolderCleanup::~WorkFolderCleanup()
{
    if (!path.empty() && pfs::exists(path)) CDB_AutoBackup::DeleteTree(path.c_str());
}

int PickFolder(QWidget* owner, const char* prompt, const char* initial, char* out)
{
    // The current folder belongs to the whole process, and a picker may move it. It is put back
    // whether or not a folder was chosen.
    std::string saved;
    pfs::currentDir(saved);
    const int r = Picker() ? Picker()(owner, prompt, initial, out) : BrowseForFolder(owner, prompt, initial, out);
    if (!saved.empty()) pfs::setCurrentDir(saved);
    return r;
}

std::string InitialFolder()
{
    std::string folder = GetSettingText(kSetLastBackupFolder);
    if (folder.empty()) {
        folder = GetSettingText(kSetBackupFolder);
        if (!pfs::exists(folder)) MakeFolderPath(folder.c_str(), nullptr, nullptr, nullptr);
    }
    return folder;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() < folder.size()) return false;
    const std::string p = Upper(path), f = Upper(folder);
    if (p.compare(0, f.size(), f) != 0) return false;
    // The character after the prefix decides. For folder /a/data, /a/DATA/x is below it, but
    // /a/data2 is not, as the next character is 2. The last test covers a folder that itself ends
    // in a slash, such as the root, where no separator follows the prefix.
    return p.size() == f.size() || p[f.size()] == '/' || p[f.size()] == '\\' || f.back() == '/';
}

std::string CanonicalDataFolder()
{
    PathsRecord paths;
    GetPaths(&paths);
    // Edits the text in the record itself, so the fallback return below also has no trailing
    // slash.
    RemoveTrailingSlash(paths.dataFolder);
    std::string canonical;
    if (pfs::canonicalPath(paths.dataFolder, canonical)) return canonical;
    return paths.dataFolder;
}

std::string SpaceText(const char* format, uint64_t need, uint64_t free)
{
    char a[32], b[32];
    FormatNumber(need, a, 20, 3, ',', ' ');
    FormatNumber(free, b, 20, 3, ',', ' ');
    // Each number has at most 31 characters, so 64 bytes beyond the format hold both and the
    // terminator.
    std::vector<char> buf(std::strlen(format) + 64);
    std::snprintf(buf.data(), buf.size(), format, a, b);
    return buf.data();
}

int PrepareWorkFolder(const std::string& folder)
{
    pfs::Stat st;
    // lstat looks at the link itself. A link to a folder is therefore removed here; otherwise the
    // emptying below would be applied to the folder it points to.
    if (pfs::lstat(folder, st) && st.type != pfs::FileType::Dir) pfs::removeFile(folder);
    if (pfs::isDir(folder)) {
        CFileList list;
        list.DeleteFolderTree(folder.c_str(), 0, nullptr);
        return 0;
    }
    return MakeFolderPath(folder.c_str(), nullptr, nullptr, nullptr);
}

void Notice(QWidget* owner, const std::string& text) { msgdlg::Notice(owner, text); }

bool Ask(QWidget* owner, const char* text)
{
    CMsgDlg msg(owner);
    return msg.ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)", text) == 1;
}

}  // namespace backupdlg

using namespace backupdlg;

CBackupDlg::CBackupDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CBackupDlg"));
    setModal(true);
    const QFont font = DialogFont("ＭＳ ゴシック", 14);
    setFont(font);
    SetDialogCaption("俳句データのバックアップ");
    // The units are derived from the font, so the font has to be settled before any control is
    // placed.
    const DialogUnits du(font);

    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setTextFormat(Qt::PlainText);
    warning_->setWordWrap(true);
    warning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    warning_->setGeometry(du.rect(4, 8, 276, 132));

    prompt_ = new QLabel(qFromCp932("俳句データの保存先フォルダを設定してください。"), this);
    prompt_->setGeometry(du.x(5), du.y(155), du.x(276), du.y(10));

    settings_ = new CColorButton("設定(&S)", this);
    settings_->setObjectName(QStringLiteral("settings"));
    settings_->setGeometry(du.rect(5, 170, 35, 12));

    edit_ = new CColorEdit(this);
    edit_->setObjectName(QStringLiteral("destination"));
    edit_->setGeometry(du.rect(45, 170, 235, 12));
    // Typing is blocked, so the text changes through SetWindowText only.
    if (edit_->LineEdit()) edit_->LineEdit()->setReadOnly(true);

    ok_ = new CColorButton("実行(&R)", this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(185, 190, 44, 16));
    ok_->setDefault(true);
    cancel_ = new CColorButton("中止(&E)", this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(235, 190, 45, 16));
    setFixedSize(du.x(286), du.y(216));

    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(settings_, &QPushButton::clicked, this, &CBackupDlg::OnSettings);
    connect(edit_, &CColorEdit::changed, this, [this] { evaluate(); });

    // Initial update.
    edit_->SetWindowText(InitialFolder());
    const ColorRef inactive = GetSysColor(SysColor::BtnFace);
    edit_->SetColor(7, inactive);
    edit_->SetColor(8, inactive);
    edit_->FocusHook = &CBackupDlg::editFocus;
    warning_->setText(qFromCp932(kWarning));
    // Until this is set, evaluate ignores the change signals raised while the field is being
    // filled. The call below then sets the button's first state.
    initialised_ = true;
    evaluate();
}

CBackupDlg::~CBackupDlg() = default;

int CBackupDlg::Run(QWidget* parent)
{
    const int saved = FrameSaveIfModified(1, 2);
    if (saved == 8) {
        CMsgDlg msg(parent);
        msg.ShowMessage1(kMsgExclamation, "確認(&X)", "俳句データのバックアップを中止しました。");
        return saved;
    }
    if (saved != 0 && saved != 9) return saved;
    CBackupDlg dlg(parent);
    return dlg.exec();
}

void CBackupDlg::evaluate()
{
    if (!initialised_) return;
    ok_->setEnabled(!Trimmed(edit_->GetWindowText()).empty());
}

void CBackupDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        FrameHelp(0x20000 + 129);
        return;
    }
    CKestrinDialog::keyPressEvent(event);
}

// Entering the field acts like pressing the settings button. The call is queued so that the picker
// opens after the focus change has finished, not inside it. Focus moves to the button first; left
// on the field, it would come back when the picker closes and open it again. With dlg as the
// context, Qt drops the queued call if the dialog is gone by then.
void CBackupDlg::editFocus(CColorEdit* control, QWidget*, int gained)
{
    if (!gained) return;
    auto* dlg = qobject_cast<CBackupDlg*>(control->window());
    if (!dlg) return;
    QMetaObject::invokeMethod(
        dlg,
        [dlg] {
            dlg->settings_->setFocus();
            dlg->OnSettings();
        },
        Qt::QueuedConnection);
}

void CBackupDlg::OnSettings()
{
    char chosen[kPathBufferBytes] = {};
    const std::string current = edit_->GetWindowText();
    if (PickFolder(this, "俳句データの保存先フォルダを選択してください。", current.c_str(), chosen) != 1) return;
    // The new text raises the field's change signal, which brings evaluate to update the run
    // button.
    edit_->SetWindowText(chosen);
    edit_->SetSel(-1, -1);
    if (edit_->LineEdit()) edit_->LineEdit()->end(false);
}

int CBackupDlg::CopyWithProgress(QWidget* owner, int icon, const char* source, CFileList* files,
                                 const char* target, const BackupCopyTexts& texts)
{
    std::atomic<int> cancel{0};
    std::atomic<bool> started{false};
    int result = -1;  // written by the worker, read after it has ended
    const std::string from = source ? source : "", to = target ? target : "";
    // Everything is captured by reference, so these locals must outlive the worker; the function
    // may not return while it runs.
    auto work = [&] {
        started = true;
        int r = 1;  // aborted before the window was up
        const int open = ProgressDlgWaitOpen(&cancel);
        if (open == 1) {
            r = files->CopyFolderTree(from.c_str(), to.c_str(), 0, [&cancel](int done, int total, const char*) {
                // A total below 1 would divide by zero, so the copy just goes on. Returning 0
                // stops the copy and 1 continues it.
                if (total < 1) return 1;
                // The product is taken in 64 bits because a large count times 100 can exceed int.
                // 50 of 200 files gives 25.
                ProgressDlgSetPos(static_cast<int>(int64_t(done) * 100 / total));
                if (CopyHook()) CopyHook()(done, total, cancel);
                return cancel.load() ? 0 : 1;
            });
        } else if (open == 0) {
            r = -1;  // no window could be opened
        }
        // The result is stored before the window is told to close, so it is in place when the
        // waiting side goes on.
        result = r;
        ProgressDlgClose();
    };
    ProgressDlgSetFontSize(14);
    ProgressDlgRunWorker(kRunLeavesNotebook, owner, texts.title, texts.line1, texts.line2, nullptr, icon, 2, 1, work, &cancel);
    // Still false when the worker function was never entered, in which case result holds no
    // outcome of a copy.
    if (!started) {
        Notice(owner, texts.notStarted);
        return -1;
    }
    if (result != 0) {
        // Code 1 counts as the user's abort only if the flag is set as well. Otherwise it is
        // reported as a failure with its number.
        if (result == 1 && cancel.load()) Notice(owner, texts.aborted);
        else Notice(owner, Printf(texts.failed, result));
    }
    return result;
}

// The return value tells where the run stopped: 1 for a declined question, 3 for an unusable path,
// up to 10 for a failed rename. Only 0 closes the dialog. Up to the renames, the existing
// generations are not touched.
int CBackupDlg::OnOK()
{
    if (!Ask(this, "俳句データのバックアップを行います。\nよろしいですか？")) return 1;
    // A relative destination is resolved against the current folder, so this fixes the base before
    // canonicalPath is called.
    pfs::setCurrentDir(GetSettingText(kSetProgramFolder));

    const std::string typed = Trimmed(edit_->GetWindowText());
    if (typed.empty()) {
        Notice(this, "俳句データの保存先フォルダが設定されていません。");
        return 3;
    }
    std::string dest;
    if (!pfs::canonicalPath(typed, dest)) {
        Notice(this, Printf("\"%s\" のフルパスの取得に失敗しました。", typed.c_str()));
        return 3;
    }
    PathsRecord paths;
    GetPaths(&paths);
    RemoveTrailingSlash(paths.dataFolder);
    // Checked before the folder is created, so a refused destination leaves no new folder inside
    // the data. Inside the data folder, the backup would become part of what the next run copies.
    if (IsSameOrBelow(dest, CanonicalDataFolder())) {
        Notice(this, Printf("指定の保存先フォルダは、実データフォルダの配下のフォルダです。\n"
                               "実データフォルダの配下以外のフォルダを指定してください。\n\n実データフォルダ\n%s\n",
                               paths.dataFolder));
        return 4;
    }
    if (!pfs::isDir(dest)) {
        if (!Ask(this, "指定された俳句データの保存先フォルダがありません。\n作成しますか？")) return 5;
        const int code = MakeFolderPath(dest.c_str(), nullptr, nullptr, nullptr);
        if (code != 0) {
            Notice(this, Printf("俳句データの保存先フォルダ作成に失敗しました。(%d)\n", code));
            return 5;
        }
    }

    // All four names share one parent, so the rotation can rename folders instead of copying them.
    const std::string newest = dest + "/" + kNewest;
    const std::string previous = dest + "/" + kPrevious;
    const std::string work = dest + "/" + kWork;
    const std::string oldest = dest + "/" + kOldest;
    // Declared before the work folder is made, so that every return from here on cleans it up.
    WorkFolderCleanup cleanup{work};
    if (const int code = PrepareWorkFolder(work)) {
        Notice(this, Printf("俳句データの保存先作業フォルダの作成に失敗しました。(%d)\n作業フォルダ=%s", code, work.c_str()));
        return 6;
    }

    CFileList files;
    uint64_t total = 0;
    // This also fills the list of files that the copy below works through, so it has to run before
    // CopyWithProgress.
    const int count = files.GetFolderSize(paths.dataFolder, "*.*", 1, &total);
    if (count <= 0) {
        Notice(this, "保存する俳句データがありません。");
        return 7;
    }
    // Each file adds a fixed allowance to the plain byte total: 10 files with 1,000,000 bytes
    // together need 1,000,000 + 327,680 = 1,327,680. The free space is asked for the work folder,
    // which exists by now and lies on the target disk.
    const uint64_t need = total + kBytesPerFile * uint64_t(count);
    const uint64_t free = GetDiskFreeBytes(work.c_str());
    if (free < need) {
        Notice(this, SpaceText("保存先のディスクの空き容量が不足しています。\n\n必要容量    \t%s バイト\nディスク残量\t%s バイト\n",
                               need, free));
        return 8;
    }
    if (CopyWithProgress(this, uiport::kIconApplication, paths.dataFolder, &files, work.c_str()) != 0) return 9;

    // Rotation: the oldest generation aside, the newest to the previous
    // name, the copy to the newest name; each failure undoes the renames
    // before it.
    if (pfs::exists(oldest)) CDB_AutoBackup::DeleteTree(oldest.c_str());
    const bool hadNewest = pfs::exists(newest);
    // Setting aside is needed only when both generations exist. With just the newest, it moves to
    // the free previous name. With just the previous one, it stays put and the copy takes the
    // newest name.
    const bool setAside = hadNewest && pfs::exists(previous);
    const char* renameFailed = "俳句データの保存先フォルダからバックフォルダへのリネームに失敗しました。";
    if (setAside && !pfs::rename(previous, oldest)) {
        Notice(this, renameFailed);
        return 10;
    }
    if (hadNewest && !pfs::rename(newest, previous)) {
        if (setAside) pfs::rename(oldest, previous);
        Notice(this, renameFailed);
        return 10;
    }
    if (!pfs::rename(work, newest)) {
        // Undone in reverse order: the previous name must be free again before the set-aside
        // generation can take it back.
        if (hadNewest) pfs::rename(previous, newest);
        if (setAside) pfs::rename(oldest, previous);
        Notice(this, "俳句データの保存先作業フォルダから保存先フォルダへのネームに失敗しました。");
        return 10;
    }
    if (setAside) CDB_AutoBackup::DeleteTree(oldest.c_str());

    Notice(this, "俳句データのバックアップが終了しました。");
    // Stores the canonical path, which InitialFolder offers first the next time.
    SetSettingText(kSetLastBackupFolder, dest.c_str());
    accept();
    return 0;
}
