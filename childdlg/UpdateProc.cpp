/*
 * Takes a program update from the save question to a running package, as a chain in which a failed
 * step ends the run. The version check yields a package address, the download turns it into a file
 * in the cache folder, and Run copies that file into the work folder, checks the copy and starts
 * it. The download runs in a worker under the progress window, so address, path, result and cancel
 * flag pass between the two sides through members. The caller reads the path and result only after
 * the progress window's call has returned.
 */
#include "childdlg/UpdateProc.h"

#include <QMessageBox>
#include <chrono>
#include <thread>
#include <vector>

#include "base/core/ProgressDlg.h"
#include "childdlg/FramePort.h"
#include "childdlg/msgdlg.h"
#include "data/ManualVersion.h"
#include "data/OnlineSettings.h"
#include "data/RegistryEntries.h"
#include "data/Settings.h"
#include "data/UpdateService.h"
#include "data/VersionFile.h"
#include "platform/fs/Fs.h"
#include "platform/net/Download.h"
#include "platform/net/H_Http.h"
#include "platform/proc/Process.h"
#include "platform/sign/Signature.h"
#include "platform/text/qt/QtText.h"

namespace {

const char kConfirm[] = "確認(&X)";
const char kYes[] = "はい(&Y)";
const char kNo[] = "いいえ(&N)";
const char kNotCompleted[] = "ダウンロードを完了させることができませんでした。";
const char kStartFailed[] = "更新プログラムの起動に失敗しました。error=%d";
const char kInfoFailed[] = "プログラムの更新情報取得に失敗しました";
const char kWorkFolder[] = "$$$UpDn$$$";

// Kept as a function-local static, so it exists from its first use, whatever the order in which
// the globals of other files are set up.
SystemMessageFn& SystemMessage()
{
    static SystemMessageFn fn;
    return fn;
}

// An installed function takes the whole call and gets the CP932 bytes as they are; only the box
// needs them converted.
void ShowSystemMessage(const std::string& caption, const std::string& text)
{
    if (SystemMessage()) {
        SystemMessage()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Question, qFromCp932(caption), qFromCp932(text), QMessageBox::Ok);
    box.exec();
}

void Notice(QWidget* parent, const std::string& text)
{
    CMsgDlg msg(parent);
    msg.ShowMessage1(kMsgInformation, kConfirm, text.c_str());
}

}  // namespace

void SetUpdateSystemMessage(SystemMessageFn show) { SystemMessage() = std::move(show); }

CUpdateProc::~CUpdateProc() = default;

// The order matters: the network is not used before the notebook is dealt with and the user has
// agreed, and the program folder is not written to before the download is complete.
int CUpdateProc::Run(QWidget* parent, int icon, const std::function<void()>& onStarted)
{
    // Kind 3: the update may replace the notebook. 8 the user stays; 0 saved
    // or nothing to save and 9 go on without saving.
    const int saved = FrameSaveIfModified(1, 3);
    if (saved == 8) {
        CMsgDlg msg(parent);
        msg.ShowMessage1(kMsgExclamation, kConfirm, "プログラムの更新を中止しました。");
        return -1;
    }
    // This end shows no message here, unlike the stop at the save question above.
    if (saved != 0 && saved != 9) return -2;

    {
        CMsgDlg msg(parent);
        if (msg.ShowMessage2(kMsgQuestion, kYes, kNo, "プログラムの更新を行います。\nよろしいですか？") != 1)
            return -1;
    }

    std::string url;
    // Both 0 (nothing offered, or declined) and the negative codes become -3 here; only 1 comes
    // with an address.
    if (CheckUpdate(parent, &url) != 1) return -3;

    std::string cached;
    if (DownloadUpdate(parent, icon, url, &cached) != 0) return -4;

    const std::string programFolder = GetSettingText(kSetProgramFolder);
    if (SetUpdateDir(programFolder.c_str()) != 1) {
        Notice(parent, "更新ディレクトリの保存に失敗しました。");
        return -5;
    }

    // The cached file's name and extension, in the work folder.
    const size_t slash = cached.rfind('/');
    // For example "/a/cache/p.run" gives "p.run"; a path without a slash is used whole.
    const std::string name = slash == std::string::npos ? cached : cached.substr(slash + 1);
    const std::string work = programFolder + "/" + kWorkFolder;
    const std::string target = work + "/" + name;

    // A work folder left by an earlier run is used again.
    if (!pfs::isDir(work) && !pfs::makeDir(work)) {
        Notice(parent, "作業フォルダの作成に失敗しました。");
        return -7;
    }
    // An older file (or a link) of that name goes first, so the copy never
    // writes through a link.
    if (pfs::exists(target)) pfs::removeFile(target);
    if (!pfs::copyFile(cached, target)) {
        Notice(parent, "ダウンロードファイルの作業フォルダのコピーに失敗しました。");
        return -8;
    }

    // The copy in the work folder is checked, because that is the file started below. The
    // signature stays beside the cached package and is not copied.
    const int check = VerifyDetachedSignature(target, cached + ".sig", UpdatePublicKeyFile());
    if (check != kSignatureValid) {
        // A refused package is not kept anywhere, the cache included.
        pfs::removeFile(target);
        pfs::removeFile(cached);
        pfs::removeFile(cached + ".sig");
        Notice(parent, msgdlg::Format(kStartFailed, check));
        return -6;
    }

    proc::Child child;
    if (!pfs::makeOwnerExecutable(target) || !child.start({target}, programFolder)) {
        // The child's error number comes first, and without one the file layer's last errno is
        // used. Both are negated, so errno 13 is shown as error=-13; if neither gives a number,
        // the message shows -1.
        const int code = child.errorNumber() ? -child.errorNumber() : -pfs::lastErrno();
        Notice(parent, msgdlg::Format(kStartFailed, code < 0 ? code : -1));
        return -6;
    }
    // Let go before onStarted, which has the main window closed while the package goes on running.
    child.detach();

    if (onStarted) onStarted();
    return 0;
}

int CUpdateProc::CheckUpdate(QWidget* parent, std::string* downloadUrl)
{
    int32_t numbers[5] = {};
    const int version = ParseVersion(GetSettingText(kSetVersionFile), &numbers[0], &numbers[1], &numbers[2],
                                     &numbers[3], &numbers[4]);
    // Zero is success here; any other value is shown to the user in brackets.
    if (version != 0) {
        ShowSystemMessage("問い合わせ", msgdlg::Format("現在のプログラムバージョンを取得できませんでした。(%d)", version));
        return -2;
    }

    std::string requestTemplate;
    if (GetUpdateCgi(requestTemplate) != 1) return -3;

    std::string folder, word, pdf;
    // The folder and the flag are overwritten by the second call and not used; only the two
    // version strings go into the request.
    int32_t present = 0;
    ReadWordManualVersion(&folder, &present, &word);
    ReadPdfManualVersion(&folder, &present, &pdf);
    const std::string request = FillUpdateTemplate(requestTemplate.c_str(), numbers, word.c_str(), pdf.c_str());

    CH_Http http;
    std::string message, response;
    uint32_t status = kHttpStatusUnset;
    // A non-zero return means the request itself failed and message says why. The HTTP status is
    // looked at only after a zero return.
    if (http.Get(request.c_str(), nullptr, 0, &message, &status, &response, 1, kHttpAccessPreconfig,
                 kHttpRequestFlags) != 0) {
        Notice(parent, msgdlg::Format("インターネットの接続に失敗しました。\n\n%s", message.c_str()));
        return -5;
    }
    // Integer division leaves the class of the status: 204 gives 2 and passes, while 302 gives 3
    // and 404 gives 4 and both stop here.
    if (status / 100 != 2) {
        Notice(parent, msgdlg::Format("インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ %u\n", status));
        return -4;
    }

    const UpdateReply reply = ReadUpdateReply(response);
    // The status is compared as text. Anything but "1" ends as 0, not as an error, with the
    // service's own words shown if it sent any.
    if (reply.status != "1") {
        Notice(parent, reply.message.empty() ? std::string(kInfoFailed) : reply.message);
        return 0;
    }
    // An offer must be complete before the user is asked. The new version is only tested for
    // presence; the question shows the message alone.
    if (reply.message.empty() || reply.url.empty() || reply.newVersion.empty()) {
        Notice(parent, kInfoFailed);
        return -6;
    }
    CMsgDlg msg(parent);
    const std::string question = reply.message + "\n\nプログラムの更新を行いますか？";
    if (msg.ShowMessage2(kMsgInformation, kYes, kNo, question.c_str()) != 1) return 0;
    if (downloadUrl) *downloadUrl = reply.url;
    return 1;
}

int CUpdateProc::DownloadUpdate(QWidget* parent, int icon, const std::string& url, std::string* path)
{
    // Everything the worker reads or writes is reset first, so a second call on the same object
    // cannot see the result or the cancel of the one before.
    if (path) path->clear();
    cancel_ = 0;
    downloadResult_ = 0;
    url_ = url;
    path_.clear();

    // Set by the worker's body, so a progress window that never got as far as running it is told
    // apart from a download that ran.
    bool started = false;
    ProgressDlgSetFontSize(14);
    ProgressDlgRunWorker(
        kRunLeavesNotebook, parent, "ダウンロード", "プログラムの更新データを取得しています。", "しばらくお待ち下さい。", nullptr, icon, 2,
        1,
        [&] {
            started = true;
            DownloadUpdateThread();
        },
        &cancel_);
    if (!started) {
        Notice(parent, kNotCompleted);
        return -1;
    }
    if (path) *path = path_;
    // A zero result with an empty path counts as a failure too and is returned as -1.
    if (downloadResult_ != 0 || path_.empty()) {
        Notice(parent, kNotCompleted);
        return downloadResult_ != 0 ? downloadResult_ : -1;
    }
    return 0;
}

void CUpdateProc::DownloadUpdateThread()
{
    // Only 1 lets the download begin; otherwise -1 is stored. The window is closed on both paths,
    // and last, because the caller reads result and path once the progress call is over.
    const int open = ProgressDlgWaitOpen(&cancel_);
    downloadResult_ = open == 1 ? DownloadToCache(url_, &path_) : -1;
    ProgressDlgClose();
}

int CUpdateProc::DownloadToCache(const std::string& url, std::string* path)
{
    if (path) path->clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::string folder = UpdateCacheFolder();
    if (folder.empty() || !pfs::makeDirs(folder)) return -1;
    const std::string package = folder + "/" + UpdatePackageName(url);
    // Run builds the same name, the package path plus ".sig", to find the signature; the two must
    // stay alike.
    const std::string signature = package + ".sig";
    // An older signature must never pass for the new package.
    if (pfs::exists(signature)) pfs::removeFile(signature);

    // The product is taken in 64 bits before the division: 512 of 2048 bytes gives 25. A total of
    // zero or less leaves the bar where it is and avoids dividing by zero. The returned value is
    // false once the user has cancelled.
    auto progress = [this](int64_t done, int64_t total) {
        if (total > 0) ProgressDlgSetPos(static_cast<int>(done * 100 / total));
        return cancel_.load() == 0;
    };
    if (DownloadToFile(url, package, progress) != kDownloadDone) return -1;
    // Without a signature the package is kept: the check then tells the user.
    const int signed_ = DownloadToFile(UpdateSignatureUrl(url), signature, [this](int64_t, int64_t) {
        return cancel_.load() == 0;
    });
    // The flag is tested again because a cancel can arrive after the last progress call, when the
    // download itself no longer reports it.
    if (signed_ == kDownloadCancelled || cancel_.load() != 0) {
        pfs::removeFile(package);
        pfs::removeFile(signature);
        return -1;
    }
    if (path) *path = package;
    return 0;
}
