// The questions the editor's main window asks through dialogs: the files to
// open and save, the options of a new collection, the page number, the
// settings, and the item and page dialogs. The window asks them through
// this interface, so a test or a scripted run can answer them;
// QtEditorPrompts runs the real dialogs.
#pragma once
#include <string>

#include "editor/PlenarESettings.h"

class QWidget;
struct CollectionSettings;

// Results of the item dialogs.
enum ItemDialogResult : int {
    kItemCancel = 0,
    kItemOk = 1,
    kItemDelete = 1004,
};

// What the page and item dialogs start with and return: the side is 0 for
// the right page, 1 for the left one; a restriction of 1 or 2 fixes it.
struct SideChoice {
    int side = -1;
    int restriction = 0;
};

class EditorPrompts {
public:
    virtual ~EditorPrompts() = default;

    // The collection file to open (CP932), "" when cancelled; *unreadable
    // when the chosen name cannot be held in CP932.
    virtual std::string OpenCollection(QWidget* parent, bool* unreadable) = 0;
    // The path to save to, from the default name in the folder; false when
    // cancelled.
    virtual bool SaveCollection(QWidget* parent, const std::string& defaultPath,
                                std::string* path) = 0;
    // The new-collection options; false when cancelled.
    virtual bool NewCollection(QWidget* parent, ImportOptions* options) = 0;
    // A page number in 0..count-1, starting at *number; false when cancelled.
    virtual bool PageNumber(QWidget* parent, int count, int* number) = 0;
    // The settings dialog on the collection's settings; false when cancelled.
    virtual bool Settings(QWidget* parent, CollectionSettings* settings) = 0;
    // A text item (mode 1) or the cover title (mode 3).
    virtual int EditText(QWidget* parent, int mode, std::string* text, int* size) = 0;
    // A picture item's box.
    virtual int EditImage(QWidget* parent, float* w, float* h) = 0;
    // A new text; mode 0 from the command, 1 from a right click.
    virtual bool NewText(QWidget* parent, int mode, SideChoice* side, std::string* text,
                         int* size) = 0;
    // The file to paste and its page; *folder is where the file chooser
    // opens and what it chose last; *path comes in as the path to show.
    virtual bool PasteFile(QWidget* parent, SideChoice* side, std::string* folder,
                           std::string* path) = 0;
    // The page to insert after (mode 0) or to delete (mode 1).
    virtual bool PageInsDel(QWidget* parent, int mode, SideChoice* side) = 0;
};
