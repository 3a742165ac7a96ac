/*
 * Answers the editor's messages and dialogs from a script. LoadEditorScript reads it, Parse sorts
 * its lines into one queue for each kind of answer, and the dialog methods that use the script
 * take from the front of theirs. So order counts within a kind but not between kinds: a save line
 * may stand before an open line that is used first. Start hands the do commands to the window's
 * event loop.
 */
#include "editor/EditorScript.h"

#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "editor/PlenarEDlg.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

// A path of the script (file system encoding) as the system holds it.
std::string SystemPath(const std::string& native)
{
    std::string path;
    // A path that cannot be converted comes back as "", which the open and save methods report as
    // cancelled.
    return pfs::fromNative(native, path) ? path : std::string();
}

}  // namespace

bool EditorScript::Parse(const std::string& text, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Done before the blank-line test, so an empty line of a CRLF file is skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Only the first space separates, so a path may hold spaces.
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if ((word == "yes" || word == "no") && rest.empty()) {
            answers_.push_back(word);
        } else if (word == "new" && !rest.empty()) {
            news_.push_back(rest);
        } else if (word == "open" && !rest.empty()) {
            opens_.push_back(rest);
        } else if (word == "save" && !rest.empty()) {
            saves_.push_back(rest);
        } else if (word == "do" && (rest == "save" || rest == "close" || rest == "next" ||
                                    rest == "prev" || rest == "last" || rest == "cover" ||
                                    rest == "undo")) {
            commands_.push_back(rest);
        } else {
            *error = "unknown script line: " + line;
            return false;
        }
    }
    return true;
}

void EditorScript::Start(CPlenarEDlg* window)
{
    for (const std::string& c : commands_) {
        void (CPlenarEDlg::*command)() = nullptr;
        if (c == "save") command = &CPlenarEDlg::OnOK;
        else if (c == "close") command = &CPlenarEDlg::OnCancel;
        else if (c == "next") command = &CPlenarEDlg::OnNextPage;
        else if (c == "prev") command = &CPlenarEDlg::OnPrevPage;
        else if (c == "last") command = &CPlenarEDlg::OnLastPage;
        else if (c == "cover") command = &CPlenarEDlg::OnCoverPage;
        else if (c == "undo") command = &CPlenarEDlg::OnUndo;
        // Queued, so the commands run from the event loop after Start has returned, in script
        // order. A word added to Parse needs a branch above as well, or it is dropped here
        // silently.
        if (command) QMetaObject::invokeMethod(window, command, Qt::QueuedConnection);
    }
    commands_.clear();
}

std::string EditorScript::Take(std::deque<std::string>& queue)
{
    // Parse stores no empty answer, so "" can only mean that the queue is used up.
    if (queue.empty()) return {};
    std::string answer = queue.front();
    queue.pop_front();
    return answer;
}

int EditorScript::Show(const std::string& text, int flags)
{
    messages_.push_back(text);
    std::fprintf(stderr, "message: %s\n", cp932::toUtf8Lossy(text).c_str());
    // The low four bits pick the buttons. A message that is no yes/no question takes nothing from
    // the queue, so the script needs no line for it.
    if ((flags & 0x0F) != kMbYesNo) return kMbResultYes;
    return Take(answers_) == "yes" ? kMbResultYes : kMbResultNo;
}

std::string EditorScript::OpenCollection(QWidget*, bool* unreadable)
{
    if (unreadable) *unreadable = false;
    const std::string answer = Take(opens_);
    return answer.empty() || answer == "cancel" ? std::string() : SystemPath(answer);
}

bool EditorScript::SaveCollection(QWidget*, const std::string&, std::string* path)
{
    const std::string answer = Take(saves_);
    if (answer.empty() || answer == "cancel") return false;
    *path = SystemPath(answer);
    return !path->empty();
}

bool EditorScript::NewCollection(QWidget*, ImportOptions* options)
{
    const std::string answer = Take(news_);
    if (answer.empty() || answer == "cancel") return false;
    options->perPage = std::atoi(answer.c_str());
    return true;
}

std::unique_ptr<EditorScript> LoadEditorScript(bool* failed)
{
    *failed = false;
    const char* name = std::getenv("PLENAR_E_SCRIPT");
    // An empty variable counts as unset: null with *failed false.
    if (!name || !*name) return nullptr;
    auto script = std::make_unique<EditorScript>();
    std::string text, error;
    if (!pfs::readFile(SystemPath(name), text)) {
        error = std::string("cannot read the script ") + name;
    } else if (script->Parse(text, &error)) {
        return script;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    *failed = true;
    return nullptr;
}
