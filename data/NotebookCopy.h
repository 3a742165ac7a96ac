// Copying haiku of the open notebook into another notebook, and writing a
// notebook as "work.csv" for the collection editor.
//
// The copy loads the target's "俳句.dat" into a table of its own, skips every
// selected haiku whose text the target already holds (a record of the
// target's word index "000" whose whole text it is, or a record of status 1
// or 2 with exactly that text) together with its revision chain, appends
// the others as new haiku (id -1, status 2, a parent link reset to -1),
// stores the ReindexMark (the target is indexed when it is opened next) and
// saves the target by writing a new file and renaming it into place. The
// open notebook is not changed.
//
// "work.csv" (read by the collection editor): CP932 bytes, no byte-order
// mark, every line ended by CR LF, no end-of-file marker.
//   line 1:  the notebook's name, TAB, "作者"
//   then one line per record of status 0, 1 or 2 in table order:
//            ["　" for a derived haiku] text TAB author [TAB date]
//            (an empty text gives the line's TAB alone before the author;
//            the date composed as display text only while the Shift key is
//            held as the writing begins, empty for a record without date)
// A TAB, CR, LF or 0x1A inside a field, and a lead byte without its second
// byte, are written as a blank, so the editor's fields never shift.
//
// Codes of the copy: 0; 1 the target is not in the notebook list; its load
// code (5000-5006); CIndexFile::Open's code other than 0, 1110 and 1111;
// 5070 a copied haiku or the mark could not be stored (no memory); the save
// code (5010-5014); 999 the free disk space is below the target table's
// size (nothing written); 998 stopped as the program ends
// (ProgressDlgStopping; nothing written).
// Codes of the text writer: 0; 1 the folder cannot be made; 2 an existing
// folder cannot be emptied; 3 the file cannot be opened; 4 the notebook is
// not in the list; 5000-5006 its "俳句.dat" cannot be loaded; 5 line 1
// cannot be written; 6 a text field; 7 an author or date field; 8 a line
// end; 9 a haiku record cannot be read; 10 the end of the file cannot be
// written (the last bytes or the close failed).
#pragma once
#include <cstdint>

#include "base/core/BitSet.h"
#include "platform/ui/port/UiPort.h"

constexpr int32_t kCopyStopped = 998;

// Selections above this many haiku are copied under the progress window.
constexpr int32_t kCopyProgressThreshold = 1000;

// Copies the selected rows of the open notebook into notebook `target`.
// Skipped rows (with their chains) are removed from rows and set in
// skipped (made with the size of rows); rows of deleted haiku (not purged
// yet) are removed from rows and are in neither.
int32_t CopyToNotebookDirect(CBitSet* rows, CBitSet* skipped, int32_t target);
// CopyToNotebookDirect at once for up to 1000 rows, else on a worker thread
// under the modal progress window (font 14, the title, the text and
// "しばらくお待ち下さい。", the icon, the abort button shown disabled).
int32_t CopyToNotebook(CBitSet* rows, CBitSet* skipped, int32_t target, uiport::WindowHandle parent,
                       const char* title, const char* text, int icon);

// Writes notebook `notebook` as read from its folder into folder/fileName.
// An existing folder is emptied first, a missing one made.
int32_t WriteNotebookTextFile(int32_t notebook, const char* folder, const char* fileName);
// WriteNotebookTextFile; on a failure the folder is removed with everything
// in it.
int32_t WriteNotebookText(int32_t notebook, const char* folder, const char* fileName);

// Tells whether the Shift key is held (nonzero); installed by the window
// layer. Without one the key counts as not held.
using ShiftKeyQuery = int (*)();
void SetShiftKeyQuery(ShiftKeyQuery query);
