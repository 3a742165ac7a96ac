// Plenar_E offscreen: the start-up decision, the first layout from a
// "work.csv", turning pages and the button states, the close flow and what
// it writes to "俳句集.ini", mouse editing and the page and item commands,
// each undone back to the collection as it was saved, and a picture of a
// spread being edited for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <deque>
#include <functional>
#include <memory>

#include "collection/PageView.h"
#include "collection/PlenarProfile.h"
#include "collection/PlenarTestSupport.h"
#include "editor/EditorPrompts.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"

namespace {

using testsupport::processEvents;

// Answers the messages by a queue (kMbResultNo when it is empty).
class AnsweringUi : public plenartest::RecordingUi {
public:
    int Show(const std::string& text, int flags) override
    {
        RecordingUi::Show(text, flags);
        if (answers.empty()) return kMbResultNo;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.first);
        return out;
    }
    std::deque<int> answers;
};

// Answers the dialogs by the functions a test sets; a dialog without one is
// cancelled.
class FakePrompts : public EditorPrompts {
public:
    std::string OpenCollection(QWidget*, bool* unreadable) override
    {
        *unreadable = false;
        ++opens;
        return openPath;
    }
    bool SaveCollection(QWidget*, const std::string& defaultPath, std::string* path) override
    {
        saveDefaults.push_back(defaultPath);
        if (savePaths.empty()) return false;
        *path = savePaths.front();
        savePaths.pop_front();
        return true;
    }
    bool NewCollection(QWidget*, ImportOptions* options) override
    {
        ++news;
        offered = *options;
        if (!newOk) return false;
        if (perPage) options->perPage = perPage;
        return true;
    }
    bool PageNumber(QWidget*, int, int* number) override
    {
        if (pageNumber < 0) return false;
        offeredNumber = *number;
        *number = pageNumber;
        return true;
    }
    bool Settings(QWidget*, CollectionSettings* s) override
    {
        return settings ? settings(s) : false;
    }
    int EditText(QWidget*, int mode, std::string* text, int* size) override
    {
        return editText ? editText(mode, text, size) : kItemCancel;
    }
    int EditImage(QWidget*, float* w, float* h) override
    {
        return editImage ? editImage(w, h) : kItemCancel;
    }
    bool NewText(QWidget*, int mode, SideChoice* side, std::string* text, int* size) override
    {
        return newText ? newText(mode, side, text, size) : false;
    }
    bool PasteFile(QWidget*, SideChoice* side, std::string* folder, std::string* path) override
    {
        return pasteFile ? pasteFile(side, folder, path) : false;
    }
    bool PageInsDel(QWidget*, int mode, SideChoice* side) override
    {
        return pageInsDel ? pageInsDel(mode, side) : false;
    }

    std::string openPath;
    int opens = 0;
    std::deque<std::string> savePaths;
    std::vector<std::string> saveDefaults;
    bool newOk = true;
    int perPage = 0;
    int news = 0;
    ImportOptions offered;
    int pageNumber = -1;
    int offeredNumber = -1;
    std::function<bool(CollectionSettings*)> settings;
    std::function<int(int, std::string*, int*)> editText;
    std::function<int(float*, float*)> editImage;
    std::function<bool(int, SideChoice*, std::string*, int*)> newText;
    std::function<bool(SideChoice*, std::string*, std::string*)> pasteFile;
    std::function<bool(int, SideChoice*)> pageInsDel;
};

// A "work.csv" of 23 haiku: with 10 a page the cover, preface, contents,
// three haiku pages and the afterword, 7 pages.
std::string WorkCsv()
{
    std::string csv = std::string("秋の句集") + "\t" + "山田花子" + "\r\n";
    const char* const haiku[] = {"古池や蛙飛び込む水の音", "柿食へば鐘が鳴るなり法隆寺",
                                 "閑さや岩にしみ入る蝉の声", "菜の花や月は東に日は西に"};
    for (int i = 0; i < 23; ++i)
        csv += std::string(haiku[i % 4]) + "\t" + (i % 2 ? "芭蕉" : "蕪村") + "\r\n";
    return csv;
}

class EditorTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        pfs::currentDir(oldFolder_);
        ASSERT_TRUE(pfs::setCurrentDir(dir.path()));
        csvPath = dir.path() + "/temp/work.csv";
        dir.write("temp/work.csv", WorkCsv());
    }
    void TearDown() override
    {
        Close();
        pfs::setCurrentDir(oldFolder_);
    }
    void Start(const std::string& commandLine, bool pathOk = true)
    {
        Close();
        app = std::make_unique<CPlenarEApp>();
        app->SetProfilePath();
        app->SetUi(&ui);
        app->SetPrompts(&prompts);
        dlg = std::make_unique<CPlenarEDlg>(*app, commandLine, pathOk);
        dlg->show();
        processEvents();
    }
    // Ends the window without its questions.
    void Close()
    {
        if (dlg && dlg->isVisible()) dlg->done(0);
        dlg.reset();
        app.reset();
    }
    std::string Ini() const { return dir.read("俳句集.ini"); }
    // The collection as saved now.
    std::string SavedBytes()
    {
        const std::string path = dir.path() + "/now.pld";
        EXPECT_EQ(app->Model().Save(path), 0);
        std::string bytes;
        pfs::readFile(path, bytes);
        return bytes;
    }

public:
    testsupport::TempDir dir;
    std::string csvPath;
    AnsweringUi ui;
    FakePrompts prompts;
    std::unique_ptr<CPlenarEApp> app;
    std::unique_ptr<CPlenarEDlg> dlg;

private:
    std::string oldFolder_;
};

TEST_F(EditorTest, FirstLayoutIsTheModelsImportOfTheWorkFile)
{
    Start(csvPath);
    EXPECT_EQ(prompts.news, 1);
    EXPECT_EQ(prompts.offered.perPage, 10);
    ASSERT_EQ(app->Model().PageCount(), 7);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(dlg->isVisible());

    CPlenarData expected;
    expected.importPos = {20, 80, 10, 110, 10};
    expected.settings.margins = {20, 20, 20, 20};
    const int flags[3] = {1, 1, 1};
    ASSERT_EQ(expected.ImportTabFile(csvPath, 10, 1, flags), 24);
    plenartest::ExpectSameCollection(app->Model(), expected);

    // The cover alone, on the left; the label counts the pages after it.
    EXPECT_EQ(dlg->Spread(), 0);
    EXPECT_FALSE(dlg->RightView()->isVisible());
    EXPECT_TRUE(dlg->LeftView()->isVisible());
    EXPECT_EQ(dlg->PageCountLabel()->text(), qFromCp932("[全6頁]"));
    EXPECT_EQ(dlg->windowTitle(), qFromCp932("俳句集エディタ"));
}

}  // namespace
