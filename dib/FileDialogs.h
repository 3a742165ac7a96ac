// The library's two file dialogs on QFileDialog: a multi-select open dialog
// and a save-as dialog, with one-shot options armed before the next dialog.
//
// Filters are a list of CP932 texts, description then pattern ("ＪＰＧ画像",
// "*.jpg", ..., "全ファイル(*.*)", "*.*"), ended by kFilterEnd; patterns may
// hold several globs separated by ';'. At most 2048 bytes of filter text
// are used, counting each text with its NUL and one NUL closing the list:
// the pairs that fit, in order; the pair that would pass that room and those
// after it are left out, so no description is offered without its pattern.
//
// Chosen paths come back as CP932. A chosen file the system cannot hold
// (UsableChosenFile) is never taken: the caller's refusal tells the writer,
// and the dialog opens again as it was left.
// Program-wide state, UI thread only; needs a QApplication.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class CZfvTable;

inline const char* const kFilterEnd = reinterpret_cast<const char*>(intptr_t(-1));

enum FileDialogOptionId : int {
    kDlgInitialFolder = 0,  // text: the folder the next dialog opens in
    kDlgFilterIndex = 1,    // 0-based filter chosen in the next dialog
    kDlgNoCheck = 2,        // open: the file need not exist; save: no overwrite question
    kDlgRestoreFolder = 3,  // restore the current folder after the next dialog
};

// Option 0 with a folder text (copied, at most 259 bytes).
void FileDialogOption(int option, const char* folder);
// Options 1-3; for 2 and 3 a nonzero value arms the flag, 0 disarms it.
void FileDialogOption(int option, int value);

// Tells the writer, in the program's own message box, that the file chosen
// cannot be used; the file dialog opens again once it returns.
using FileNameRefusal = std::function<void()>;

// Whether the system can hold a file chosen in a file dialog, with its path
// in *cp932: CP932 holds the path exactly as the system reads it back (no
// one-byte '\' in a name) and the path is shorter than the system's path
// texts (260 bytes); and for a file to be made (create) the file system
// takes the name (one too long for it, or with a character it refuses, is
// not taken): a file of that name is there, or one is made new and removed
// again. A folder that takes no file for another reason (missing, no right,
// full) refuses no name: the write that follows fails.
bool UsableChosenFile(const QString& path, bool create, std::string* cp932);

// Resets files and stores the chosen full paths as texts with their NUL:
// one name under key 0; n names with the last one given by the dialog under
// key 0, the second to the last but one under keys 1 .. n - 2, and the first
// under key n - 1. Returns n, 0 when cancelled. A choice holding a file the
// system cannot hold is refused as a whole.
int OpenFilesDialog(CZfvTable* files, const char* title, const char* const* filters,
                    const FileNameRefusal& refuse = {});

// The chosen path, "" when cancelled. A name typed without extension gets
// the chosen filter's extension (".jpg" for "*.jpg"; none for "*.*"), and
// the path with it is the one checked. The text stays valid until the next
// save dialog.
const char* SaveFileDialog(const char* title, const char* const* filters, const FileNameRefusal& refuse = {});

// Qt's filter text for a description and its patterns (CP932, globs
// separated by ';', "*.*" for every file): the description, then the globs
// Qt filters by in brackets. A dialog that hides the filter details
// (QFileDialog::HideNameFilterDetails) shows the description as it stands,
// so a description that names its patterns ("Kestrin形式(*.kt)") shows them
// once.
QString QtFileFilter(const char* description, const char* patterns);
