// CRestoreDlg: replaces the whole data folder P with a backup: a folder of
// the manual backup (one that holds the data itself, or holds it in its
// "KestrinBK" folder) or a generation of the automatic backup. The backup
// is copied by the backup's copy procedure into P + "($$$作業$$$)"; only a
// complete copy is swapped in: P becomes P + "(復元前)" (the previous one
// is removed first, unless P is missing: it then holds the newest data),
// the copy becomes P. A failure at any step leaves P as it was (a failed
// second rename gives P its name back) and says so.
//
// After a restore the restart program "ReStart.sub" is started (as
// ReStart.sub -Mode=Restore -MutexKey=<application> -ExeName=<this program's
// absolute path> -WorkPath=<program folder>, one argument each) and the
// caller's onRestored closes the program without saving and without the
// automatic backup; the restart program starts it again once it has ended.
#pragma once
#include "childdlg/KestrinDialog.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CColorButton;
class CColorCombo;
class CColorEdit;
class CColorGroup;
class CColorRadio;
class CColorStatic;
class CFileList;
class QLabel;

// Starts a program without waiting: 0 started. Tests replace it (null: the
// launcher's RunNoWait).
using RestartStarterFn = std::function<int(const std::vector<std::string>& argv)>;
void SetRestartStarter(RestartStarterFn starter);

class CRestoreDlg : public CKestrinDialog {
    Q_OBJECT
public:
    // onRestored runs after a successful restore (the restart program has
    // been started): it must stop every later save and close the program.
    explicit CRestoreDlg(QWidget* parent = nullptr, std::function<void()> onRestored = {});
    ~CRestoreDlg() override;

    // Shows the dialog modally; 0.
    static int Run(QWidget* parent, std::function<void()> onRestored);
    // Run at start-up before the data folder is read. A restore that ended
    // between its renames leaves no data folder beside "(復元前)": that
    // folder gets the data folder's name back and the work folder is
    // deleted. 0 nothing to do; 1 put back; -1 the rename failed
    // (*replaced, when given, names the folder that holds the data).
    static int RecoverInterruptedRestore(std::string* replaced = nullptr);

    // "実行(&R)": the restore with its questions. 0 done (the dialog ends),
    // otherwise the dialog stays open.
    int OnOK();
    // "選択(&S)": the folder picker.
    void OnSelect();
    // A click on radio 0 (manual) or 1 (automatic).
    void SetSourceKind(int kind);
    int SourceKind() const { return kind_; }

    CColorEdit* FolderEdit() const { return edit_; }
    CColorCombo* GenerationCombo() const { return combo_; }
    CColorRadio* ManualRadio() const { return manual_; }
    CColorRadio* AutomaticRadio() const { return automatic_; }
    CColorButton* SelectButton() const { return select_; }
    CColorButton* OkButton() const { return ok_; }
    CColorGroup* ManualGroup() const { return manualGroup_; }
    CColorGroup* AutomaticGroup() const { return automaticGroup_; }

protected:

private:
    void evaluate();
    static void editFocus(CColorEdit* control, QWidget* other, int gained);

    std::function<void()> onRestored_;
    int kind_ = -1;
    std::unique_ptr<CFileList> generations_;
    int generationCount_ = 0;
    CColorRadio* manual_ = nullptr;
    CColorRadio* automatic_ = nullptr;
    CColorGroup* manualGroup_ = nullptr;
    CColorGroup* automaticGroup_ = nullptr;
    CColorStatic* manualText_ = nullptr;
    CColorStatic* automaticText_ = nullptr;
    CColorEdit* edit_ = nullptr;
    CColorButton* select_ = nullptr;
    CColorCombo* combo_ = nullptr;
    CColorButton* ok_ = nullptr;
    CColorButton* cancel_ = nullptr;
    bool initialised_ = false;
};
