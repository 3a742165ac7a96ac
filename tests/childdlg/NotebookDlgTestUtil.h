// Pieces of the notebook-dialog suites: a program folder with notebooks
// (from the Kestrin suites' support), scripted answers for the one-line
// input dialog and a fake main window behind the frame port.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/AppTestSupport.h"
#include "childdlg/FramePort.h"
#include "childdlg/dbcontcld.h"
#include "platform/text/Cp932.h"

namespace dlgtest {

using apptest::Cp;

// Answers every CDbcontCld with the queued texts (CP932); cancels once the
// queue is empty. Records the mode and the text each showing started with.
class ScriptedLines : public LineInputSink {
public:
    ScriptedLines() { previous_ = SetLineInputSink(this); }
    ~ScriptedLines() override { SetLineInputSink(previous_); }
    int Answer(int mode, std::string& text) override
    {
        shown.emplace_back(mode, text);
        if (answers.empty()) return 2;
        text = answers.front();
        answers.pop_front();
        return 1;
    }
    std::deque<std::string> answers;
    std::vector<std::pair<int, std::string>> shown;

private:
    LineInputSink* previous_ = nullptr;
};

// The main window's side: the save point answers `saveResult`, the reloads
// and help requests are counted.
struct FakeFrame {
    FakeFrame()
    {
        FramePort port;
        port.saveIfModified = [this](int showErrors, int kind) {
            saves.emplace_back(showErrors, kind);
            return saveResult;
        };
        port.winHelp = [this](unsigned context) { help.push_back(context); };
        port.reloadCurrent = [this] { ++reloads; };
        SetFramePort(port);
    }
    ~FakeFrame() { ClearFramePort(); }
    int saveResult = 0;
    std::vector<std::pair<int, int>> saves;
    std::vector<unsigned> help;
    int reloads = 0;
};

inline std::string Utf8(const std::string& cp932) { return cp932::toUtf8Lossy(cp932); }

}  // namespace dlgtest

#include "childdlg/ExchangeFileDlg.h"

namespace dlgtest {

// Answers the file dialogs with the queued paths (CP932); cancels once the
// queue is empty. Records every request.
class ScriptedFiles : public FileChooserSink {
public:
    ScriptedFiles() { previous_ = SetFileChooserSink(this); }
    ~ScriptedFiles() override { SetFileChooserSink(previous_); }
    bool Choose(const FileChooserRequest& request, std::string& chosen) override
    {
        requests.push_back(request);
        if (answers.empty()) return false;
        chosen = answers.front();
        answers.pop_front();
        return true;
    }
    std::deque<std::string> answers;
    std::vector<FileChooserRequest> requests;

private:
    FileChooserSink* previous_ = nullptr;
};

}  // namespace dlgtest
