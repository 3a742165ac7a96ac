// CUpdateProc: the program update from the maker's update service. Run
// saves the open notebook, asks the user, sends the installed program and
// manual versions to the update service (UpdateService.h), and when an
// update is offered and wanted downloads the package under the progress
// window into the user's cache folder, records the program folder as the
// update folder ("UpDtDir"), copies the package into "$$$UpDn$$$" of the
// program folder, checks its detached signature against the publisher's
// public key (platform/sign), starts it and has the program closed.
//
// Nothing unverified is ever started: a package whose signature is missing
// or wrong is removed from the work folder and the user is told the check's
// code (SignatureCheck). The package is started from an argument vector
// (itself, no arguments), never through a shell, with the program folder as
// its working folder; it is made executable for its owner first.
//
// Results of Run: 0 the package was started (the program is closing), -1
// the user stopped at the save question or declined, -2 the save failed,
// -3 no update (CheckUpdate told why), -4 the download failed or was
// cancelled, -5 "UpDtDir" could not be written, -6 the package failed the
// check or could not be started, -7 the work folder could not be made, -8
// the package could not be copied into it.
#pragma once
#include <atomic>
#include <functional>
#include <string>

class QWidget;

// The system's own message box (no owner, one OK button, the question
// icon), which the update uses for an unreadable version file. Tests
// replace it (null: a QMessageBox).
using SystemMessageFn = std::function<void(const std::string& caption, const std::string& text)>;
void SetUpdateSystemMessage(SystemMessageFn show);

class CUpdateProc {
public:
    CUpdateProc() = default;
    virtual ~CUpdateProc();
    CUpdateProc(const CUpdateProc&) = delete;
    CUpdateProc& operator=(const CUpdateProc&) = delete;

    // icon: a uiport::ProgressIcon for the download window. onStarted runs
    // once the package runs: it must clear the save-enable flag and close
    // the main window.
    int Run(QWidget* parent, int icon, const std::function<void()>& onStarted);

    // 1 an update is offered and wanted (downloadUrl set); 0 none, declined
    // or refused by the service (told); -2 the installed version could not
    // be read; -3 no online settings; -4 a status other than 2xx; -5 the
    // HTTP client failed; -6 the reply lacks a message, address or version.
    int CheckUpdate(QWidget* parent, std::string* downloadUrl);

    // 0 with path set to the package in the cache, or -1 (told).
    int DownloadUpdate(QWidget* parent, int icon, const std::string& url, std::string* path);

    // The worker's body: waits for the window, downloads, closes it.
    void DownloadUpdateThread();
    // The package and its signature into the cache folder: 0 with path set,
    // or -1 (a cancel removes what was fetched).
    int DownloadToCache(const std::string& url, std::string* path);

private:
    int downloadResult_ = 0;
    std::atomic<int> cancel_{0};
    std::string url_;
    std::string path_;
};
