// The file side of the export and import dialogs: the save and open file
// dialogs they show, the folder a dialog starts in, the absolute form of a
// path and the extension rules of the exchange files.
//
// Paths are CP932 with '/' as separator. A file-chooser sink
// (SetFileChooserSink) takes the place of the dialogs: tests and scripted
// runs answer by script.
#pragma once
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "childdlg/DlgCommon.h"

class CColorButton;
class CColorEdit;
class QButtonGroup;
class QWidget;

enum FileChooserKind : int {
    kChooseSave = 0,  // no overwrite question, no extension added
    kChooseOpen = 1,  // the file must exist
};

// One filter of a file dialog: what the user reads and the patterns
// ("*.csv;*.txt").
struct FileFilter {
    std::string description;
    std::string patterns;
};

// What a file dialog is asked for.
struct FileChooserRequest {
    int kind = kChooseSave;
    std::string title;
    std::vector<FileFilter> filters;
    std::string folder;    // the folder it starts in ("" the current one)
    std::string proposed;  // the file name (or path) it proposes
};

class FileChooserSink {
public:
    virtual ~FileChooserSink() = default;
    // true with chosen set, false for cancel.
    virtual bool Choose(const FileChooserRequest& request, std::string& chosen) = 0;
};

// The file dialog filters of the two exchange formats: the own one (its
// extension, setting 39) and text ("*.csv;*.txt").
FileFilter OwnFormatFilter();
FileFilter TextFormatFilter();

// The first two lines of the export and import dialogs: the file format
// after its label (radios "Kestrin形式" 0 and "テキスト形式" 1) and the file
// name (its label, the chooser button, the name field with the read-only
// look). The name is never typed: while active() holds, the field's gaining
// the focus moves the focus to the button and runs choose(), once the focus
// change is over.
class CExchangeFileRow : public QObject {
public:
    CExchangeFileRow(QWidget* dialog, const DialogUnits& du, const char* formatLabel, const char* fileLabel,
                     const char* chooseCaption, std::function<bool()> active, std::function<void()> choose);

    // -1 when neither radio is checked; setting another value unchecks both.
    int Format() const;
    void SetFormat(int format);
    std::string FileName() const;
    // Shown from its end, where the file's own name is.
    void SetFileName(const std::string& path);
    // An empty name with the read-only look.
    void Clear();

    QButtonGroup* FormatGroup() const { return format_; }
    CColorEdit* FileEdit() const { return file_; }
    CColorButton* ChooseButton() const { return choose_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* dialog_;
    QButtonGroup* format_ = nullptr;
    CColorEdit* file_ = nullptr;
    CColorButton* choose_ = nullptr;
    std::function<bool()> active_;
    std::function<void()> chooser_;
};

// Installs a sink for every file dialog of these dialogs (null: show the
// dialog); returns the previous one.
FileChooserSink* SetFileChooserSink(FileChooserSink* sink);

// Shows the dialog: true with the chosen path (CP932), false when the user
// cancelled. A file the system cannot hold (UsableChosenFile) is refused
// with RefuseChosenFileName and the dialog opens again on it.
bool ChooseFile(QWidget* parent, const FileChooserRequest& request, std::string& chosen);

// Tells the user that the file chosen in a file dialog cannot be used and
// that another one is to be chosen (the program's message box over parent).
void RefuseChosenFileName(QWidget* parent);

// The file dialog of an exchange file (request holds kind, title, filters):
// with a name in the field (current, more than one character) it proposes
// that name, starting in its folder when the name is absolute; else it
// starts in the folder of the last file (lastFile), or the exchange folder
// (made when missing) when there was none, and proposes fallbackName.
bool ChooseExchangeFile(QWidget* parent, FileChooserRequest request, const std::string& current,
                        const std::string& lastFile, const std::string& fallbackName,
                        std::string& chosen);

// The path made absolute against the current folder and cleaned of "." and
// ".." parts; false when the current folder cannot be read.
bool AbsolutePath(const std::string& path, std::string& out);
// Whether the path is absolute ('/' first).
bool IsAbsolutePath(const std::string& path);
// The extension of the path's last part, with its dot ("" for none).
std::string PathExtension(const std::string& path);
// Whether the path ends in "." + the own extension (setting 39), ASCII
// letters without regard to case.
bool HasOwnExtension(const std::string& path);
// The folder part of a path ("" for none).
std::string FolderOf(const std::string& path);
// The name without folder and extension.
std::string BaseNameOf(const std::string& path);
