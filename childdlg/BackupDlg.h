// CBackupDlg: the manual backup. The whole data folder is copied into a
// folder D that the user chooses, where two generations are kept:
//
//   D/KestrinBK                the newest backup
//   D/KestrinBK(１つ前)         the one before
//   D/KestrinBK($$$作業$$$)     the copy in progress (a worker thread under
//                              the progress window, which can abort it)
//   D/KestrinBK($$$削除$$$)     the oldest generation while the new one is
//                              rotated in; removed once it is in place
//
// Only a complete copy is rotated in. The rotation renames, never copies:
// the oldest generation is set aside first and removed only after the new
// one has its name, so a failed rename at any step puts the names back and
// D again holds two whole generations. D may not be the data folder or lie
// below it, compared as canonical paths (links and ".." resolved).
//
// The copy procedure (CopyWithProgress) and the folder checks are shared
// with the restore (RestoreDlg.h). Messages go through CMsgDlg; the folder
// picker can be replaced for tests (SetFolderPicker).
#pragma once
#include "childdlg/KestrinDialog.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class CColorButton;
class CColorEdit;
class CFileList;
class QLabel;

// The texts of one run of CBackupDlg::CopyWithProgress (CP932).
struct BackupCopyTexts {
    const char* notStarted;  // the worker could not be started
    const char* title;       // the progress window
    const char* line1;
    const char* line2;
    const char* aborted;     // the user aborted
    const char* failed;      // the copy failed: "%d" takes its code
};
extern const BackupCopyTexts kBackupCopyTexts;

// Chooses a folder: 1 with the path in out (kPathBufferBytes), 0 cancelled.
using FolderPickerFn =
    std::function<int(QWidget* owner, const char* prompt, const char* initial, char* out)>;
// Replaces the folder picker of both dialogs (null: BrowseForFolder again).
void SetBackupFolderPicker(FolderPickerFn picker);

// For tests: called on the copy's worker after each file with the run's
// cancel flag (an abort can then be made to land in the middle of a copy).
using CopyProgressHook = std::function<void(int done, int total, const std::atomic<int>& cancel)>;
void SetBackupCopyHook(CopyProgressHook hook);

namespace backupdlg {

// The picker as installed, with the current folder kept around it.
int PickFolder(QWidget* owner, const char* prompt, const char* initial, char* out);
// The folder first shown: setting 84, else setting 93 (made when missing).
std::string InitialFolder();
// Whether path is folder or lies below it: both canonical, the bytes of
// folder compared with ASCII letter case ignored, then the end of path or
// a separator.
bool IsSameOrBelow(const std::string& path, const std::string& folder);
// The data folder of the paths record, canonical (its own text when it
// cannot be resolved).
std::string CanonicalDataFolder();
// The free-space message: need and free right-aligned in 20 places with
// ',' after every three digits.
std::string SpaceText(const char* format, uint64_t need, uint64_t free);
// Makes sure folder is an empty real folder: an existing one is emptied, a
// file or link of that name removed first. 0, or MakeFolderPath's code.
int PrepareWorkFolder(const std::string& folder);
// The text without surrounding blanks (half- and full-width spaces, tabs).
std::string Trimmed(const std::string& text);
// printf into a string of any length.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Removes the work folder, with everything in it, when the handler ends.
struct WorkFolderCleanup {
    std::string path;
    ~WorkFolderCleanup();
};
// One-button notice of kind 2 with "確認(&X)"; a yes/no question of kind 2.
void Notice(QWidget* owner, const std::string& text);
bool Ask(QWidget* owner, const char* text);

}  // namespace backupdlg

class CBackupDlg : public CKestrinDialog {
    Q_OBJECT
public:
    explicit CBackupDlg(QWidget* parent = nullptr);
    ~CBackupDlg() override;

    // First the main frame's save point (SaveIfModified with kind 2), so
    // that the backup holds the data as last saved: 8 (the user stays)
    // stops with a notice, 0 and 9 show the dialog, any other result stops
    // (the frame told the user). The dialog's result, or the save point's
    // when it stopped.
    static int Run(QWidget* parent);

    // Copies the listed files of source to the same relative paths under
    // target on a worker thread, under the progress window with its abort
    // button. 0 when complete; -1 the worker did not start; else the
    // code of CFileList::CopyFolderTree (1 aborted). Failures are told.
    static int CopyWithProgress(QWidget* owner, int icon, const char* source, CFileList* files,
                                const char* target, const BackupCopyTexts& texts = kBackupCopyTexts);

    // "実行(&R)": the backup with its questions. 0 done (the dialog ends);
    // otherwise the dialog stays open (a notice was shown or the user said
    // no).
    int OnOK();
    // "設定(&S)": the folder picker.
    void OnSettings();

    CColorEdit* DestinationEdit() const { return edit_; }
    CColorButton* OkButton() const { return ok_; }
    CColorButton* CancelButton() const { return cancel_; }
    CColorButton* SettingsButton() const { return settings_; }

protected:
    // F1: the help at this dialog's page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void evaluate();
    static void editFocus(CColorEdit* control, QWidget* other, int gained);

    QLabel* warning_ = nullptr;
    QLabel* prompt_ = nullptr;
    CColorEdit* edit_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    CColorButton* settings_ = nullptr;
    bool initialised_ = false;
};
