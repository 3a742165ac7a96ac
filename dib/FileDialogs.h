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
// Chosen paths come back as CP932; a name CP932 cannot hold is left out.
// Program-wide state, UI thread only; needs a QApplication.
#pragma once
#include <QString>
#include <cstdint>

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

// Resets files and stores the chosen full paths as texts with their NUL:
// one name under key 0; n names with the last one given by the dialog under
// key 0, the second to the last but one under keys 1 .. n - 2, and the first
// under key n - 1. Returns n, 0 when cancelled.
int OpenFilesDialog(CZfvTable* files, const char* title, const char* const* filters);

// The chosen path, "" when cancelled. A name typed without extension gets
// the chosen filter's extension (".jpg" for "*.jpg"; none for "*.*"). The
// text stays valid until the next save dialog.
const char* SaveFileDialog(const char* title, const char* const* filters);

// Qt's filter text for a description and its patterns (CP932, globs
// separated by ';', "*.*" for every file): the description, then the globs
// Qt filters by in brackets. A dialog that hides the filter details
// (QFileDialog::HideNameFilterDetails) shows the description as it stands,
// so a description that names its patterns ("Kestrin形式(*.kt)") shows them
// once.
QString QtFileFilter(const char* description, const char* patterns);
