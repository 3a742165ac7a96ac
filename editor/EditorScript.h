// A scripted run of the editor, for the tests that start the real program:
// the file named by the environment variable PLENAR_E_SCRIPT holds one
// instruction a line, and the run answers every message and dialog from it
// instead of showing them.
//
//   yes | no            the answer to the next yes/no question
//   new <n> | new cancel  the new-collection dialog: OK with n haiku a page
//   open <path> | open cancel   the open dialog
//   save <path> | save cancel   the save dialog
//   do <command>        run once the collection is there, in order:
//                       save, close, next, prev, last, cover, undo
//
// A question without an answer gets "いいえ", a dialog without one is
// cancelled. Every message is written to the standard error as a line
// "message: <text>" (UTF-8). Paths are in the file system's encoding.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "collection/PlenarUi.h"
#include "editor/EditorPrompts.h"

class CPlenarEDlg;

class EditorScript : public PlenarUi, public EditorPrompts {
public:
    // The script's text; false with *error set for a line it does not know.
    bool Parse(const std::string& text, std::string* error);

    // Queues the script's commands on the window.
    void Start(CPlenarEDlg* window);

    int Show(const std::string& text, int flags) override;
    std::string OpenCollection(QWidget* parent, bool* unreadable) override;
    bool SaveCollection(QWidget* parent, const std::string& defaultPath,
                        std::string* path) override;
    bool NewCollection(QWidget* parent, ImportOptions* options) override;
    bool PageNumber(QWidget*, int, int*) override { return false; }
    bool Settings(QWidget*, CollectionSettings*) override { return false; }
    int EditText(QWidget*, int, std::string*, int*) override { return kItemCancel; }
    int EditImage(QWidget*, float*, float*) override { return kItemCancel; }
    bool NewText(QWidget*, int, SideChoice*, std::string*, int*) override { return false; }
    bool PasteFile(QWidget*, SideChoice*, std::string*, std::string*) override { return false; }
    bool PageInsDel(QWidget*, int, SideChoice*) override { return false; }

    // The messages shown (CP932).
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    // The next answer of that kind ("" when none is left).
    std::string Take(std::deque<std::string>& queue);

    std::deque<std::string> answers_;
    std::deque<std::string> news_;
    std::deque<std::string> opens_;
    std::deque<std::string> saves_;
    std::vector<std::string> commands_;
    std::vector<std::string> messages_;
};

// The script named by PLENAR_E_SCRIPT: null when the variable is not set;
// *failed (with the reason on the standard error) when it is set but the
// file cannot be read or parsed.
std::unique_ptr<EditorScript> LoadEditorScript(bool* failed);
