// Plenar_E offscreen: the start-up decision, the first layout from a
// "work.csv", turning pages and the button states, the close flow (its
// questions also in the real boxes, answered by keys) and what it writes to
// "俳句集.ini", mouse editing and the page and item commands,
// each undone back to the collection as it was saved, the print command with
// the paper chosen under プロパティ, to a PDF file that cannot be made and
// in monochrome to a PDF file, and a picture of a spread being edited for a
// person to look at.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "collection/AboutDlg.h"
#include "collection/PageView.h"
#include "editor/EditItemDlg.h"
#include "editor/NewPropertyDlg.h"
#include "editor/PageInsDelDlg.h"
#include "collection/PlenarKeys.h"
#include "collection/PlenarProfile.h"
#include "collection/PlenarTestSupport.h"
#include "editor/EditorPrompts.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "collection/PlenarWindowTest.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"

namespace {

using testsupport::onNextModal;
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
        if (whileAsking) whileAsking();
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
        if (whileAsking) whileAsking();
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

    // Runs while the open or the new-collection dialog is up.
    std::function<void()> whileAsking;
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

// A point of a view in page units, in screen coordinates.
QPoint ScreenAt(CPlenarPageView* view, float x, float y)
{
    const int w = view->width();
    return view->mapToGlobal(QPoint(static_cast<int>(x * w / 100), static_cast<int>(y * w / 100)));
}

// The middle of an item of the page shown in the view.
QPoint ItemCentre(CPlenarPageView* view, const CollectionItem& item)
{
    return ScreenAt(view, item.x + item.w / 2, item.y + item.h / 2);
}

class EditorTest : public plenartest::PlenarWindowTest<CPlenarEApp, CPlenarEDlg, AnsweringUi> {
protected:
    void SetUp() override
    {
        PlenarWindowTest::SetUp();
        csvPath = dir.path() + "/temp/work.csv";
        dir.write("temp/work.csv", WorkCsv());
    }
    void PrepareApp(CPlenarEApp& a) override { a.SetPrompts(&prompts); }
    // The collection as saved now.
    std::string SavedBytes()
    {
        const std::string path = dir.path() + "/now.pld";
        EXPECT_EQ(app->Model().Save(path), 0);
        std::string bytes;
        pfs::readFile(path, bytes);
        return bytes;
    }

    // Pastes a file through the dialog onto the left page, the dialog
    // cancelled when it comes back; gives how often it was shown.
    int PasteOnLeftPage(const std::string& path)
    {
        int shown = 0;
        prompts.pasteFile = [&](SideChoice* c, std::string*, std::string* p) {
            c->side = 1;
            *p = path;
            return ++shown == 1;
        };
        dlg->OnPasteFile();
        prompts.pasteFile = nullptr;
        return shown;
    }
    // Drops a file on the left page through the window's drop event.
    void DropOnLeftPage(const std::string& path)
    {
        std::string native;
        ASSERT_TRUE(pfs::toNative(path, native));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(native))});
        const QPoint at = dlg->mapFromGlobal(ScreenAt(dlg->LeftView(), 20, 30));
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        static_cast<QObject*>(dlg.get())->event(&event);
    }

public:
    std::string csvPath;
    FakePrompts prompts;
};

TEST_F(EditorTest, FirstLayoutIsTheModelsImportOfTheWorkFile)
{
    Open(csvPath);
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


// Until a collection is loaded the page count keeps the template's text
// (the open or new-collection dialog is up over the window); then it counts
// the pages after the cover.
TEST_F(EditorTest, PageCountWaitsForTheCollection)
{
    const std::string pld = dir.path() + "/saved.pld";
    ASSERT_TRUE(plenartest::MakeCorpusCollection(dir.path(), "saved.pld", "春の句集", 12));
    const struct {
        const char* what;
        std::string commandLine, open;
        const char* loaded;
    } cases[] = {
        {"open dialog", "", pld, "[全5頁]"},
        {"new-collection dialog", csvPath, "", "[全6頁]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts = FakePrompts();
        prompts.openPath = c.open;
        QString asking;
        prompts.whileAsking = [&] {
            asking = dlg->PageCountLabel()->text();
            if (c.commandLine.empty()) testsupport::saveGrab(dlg.get(), "editor_before_load");
        };
        Open(c.commandLine);
        processEvents();
        EXPECT_EQ(asking.toStdString(), qFromCp932("[全XXXX頁]").toStdString());
        EXPECT_EQ(dlg->PageCountLabel()->text().toStdString(), qFromCp932(c.loaded).toStdString());
    }
}

TEST_F(EditorTest, StartUpOpensOrBuildsOrCloses)
{
    const std::string pld = dir.path() + "/saved.pld";
    ASSERT_TRUE(plenartest::MakeCorpusCollection(dir.path(), "saved.pld", "春の句集", 12));
    const struct {
        const char* what;
        std::string commandLine;
        bool pathOk;
        std::string open;   // what the open dialog gives
        bool newOk;         // the new-collection dialog's answer
        int pages;          // 0: the window closes at once
        std::vector<std::string> messages;
    } cases[] = {
        {"work file built", csvPath, true, "", true, 7, {}},
        {"new collection cancelled", csvPath, true, "", false, 0, {}},
        {"work file missing", dir.path() + "/無い.csv", true, "", true, 0,
         {"ファイルがオープンできません"}},
        {"name CP932 cannot hold", "", false, "", true, 0, {"ファイルがオープンできません"}},
        {"no command line, file opened", "", true, pld, true, 6, {}},
        {"no command line, dialog cancelled", "", true, "", true, 0, {}},
        {"no command line, not a collection", "", true, csvPath, true, 0,
         {"俳句集データではありません"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        prompts = FakePrompts();
        prompts.openPath = c.open;
        prompts.newOk = c.newOk;
        Open(c.commandLine, c.pathOk);
        processEvents();
        EXPECT_EQ(ui.Texts(), c.messages);  // no question when there are no pages
        EXPECT_EQ(prompts.opens, c.commandLine.empty() && c.pathOk ? 1 : 0);
        EXPECT_EQ(prompts.news, c.commandLine.empty() ? 0 : 1);
        EXPECT_EQ(dlg->isVisible(), c.pages > 0);
        if (c.pages > 0) {
            EXPECT_EQ(app->Model().PageCount(), c.pages);
            EXPECT_EQ(app->Model().Modified(), c.open.empty() ? 1 : 0);
        }
        Close();
        // The settings are written in every case; the command line stays.
        CPrivateProfile profile(dir.path() + "/俳句集.ini");
        EXPECT_EQ(profile.GetProfileString(kPlenarEditSection, "CSV_FILENAME", "?"), c.commandLine);
        EXPECT_EQ(profile.GetProfileString(kPlenarEditSection, "PLD_FILENAME", "?"), c.open);
    }
}

TEST_F(EditorTest, CloseFlowAsksAndSaves)
{
    const std::string pld = dir.path() + "/秋.pld";
    enum Outcome { kStays, kEnds };
    const struct {
        const char* what;
        std::deque<int> answers;
        std::deque<std::string> savePaths;
        std::vector<std::string> asked;
        Outcome outcome;
        bool saved;
    } cases[] = {
        {"not ended", {kMbResultNo}, {}, {"俳句集の作成を終わりますか？"}, kStays, false},
        {"ended without saving", {kMbResultYes, kMbResultNo}, {},
         {"俳句集の作成を終わりますか？", "俳句集を保存しますか？"}, kEnds, false},
        {"ended and saved", {kMbResultYes, kMbResultYes}, {pld},
         {"俳句集の作成を終わりますか？", "俳句集を保存しますか？"}, kEnds, true},
        {"save cancelled keeps the window", {kMbResultYes, kMbResultYes}, {},
         {"俳句集の作成を終わりますか？", "俳句集を保存しますか？"}, kStays, false},
        {"a failed save asks for another name",
         {kMbResultYes, kMbResultYes}, {dir.path() + "/Data/x.pld", pld},
         {"俳句集の作成を終わりますか？", "俳句集を保存しますか？", "このフォルダには保存できません"},
         kEnds, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pfs::removeFile(pld);
        prompts = FakePrompts();
        Open(csvPath);
        ui.messages.clear();
        ui.answers = c.answers;
        prompts.savePaths = c.savePaths;
        const int waits = ui.waits;
        dlg->Button(CPlenarEDlg::kClose)->click();
        EXPECT_EQ(ui.Texts(), c.asked);
        for (const auto& m : ui.messages)
            if (m.first != "このフォルダには保存できません") {
                EXPECT_EQ(m.second, kMbAskDefaultNo);
            }
        EXPECT_EQ(dlg->isVisible(), c.outcome == kStays);
        EXPECT_EQ(app->Model().PageCount() > 0, c.outcome == kStays);
        EXPECT_EQ(pfs::exists(pld), c.saved);
        if (c.saved) {
            EXPECT_EQ(prompts.saveDefaults.front(), dir.path() + "/俳句集/秋の句集.pld");
        }
        if (c.outcome == kEnds) {
            EXPECT_GT(ui.waits, waits);
            EXPECT_EQ(ui.open, 0);
            const ProfileRect r = ReadWindowRect(CPrivateProfile(dir.path() + "/俳句集.ini"),
                                                 kPlenarEditSection, {});
            EXPECT_EQ(r.right - r.left, dlg->frameGeometry().width());
        }
    }
    // A saved collection closes with the one question.
    prompts = FakePrompts();
    Open(csvPath);
    prompts.savePaths = {pld};
    dlg->OnOK();
    EXPECT_EQ(app->Model().Modified(), 0);
    EXPECT_EQ(dlg->CollectionPath(), pld);
    ui.messages.clear();
    ui.answers = {kMbResultYes};
    dlg->reject();  // Esc
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"俳句集の作成を終わりますか？"});
    EXPECT_FALSE(dlg->isVisible());
}

// The close flow's two questions in the real boxes, answered by keys: the
// button the focus was moved to is the answer, so はい reached by Tab and
// pressed by Enter ends the editor and saves the collection.
TEST_F(EditorTest, CloseQuestionsTakeTheFocusedButton)
{
    const std::string pld = dir.path() + "/秋.pld";
    enum Outcome { kStays, kEnds };
    const struct {
        const char* what;
        std::vector<std::string> keys;  // at 終わりますか, then at 保存しますか
        Outcome outcome;
        bool saved;
    } cases[] = {
        {"Enter at いいえ", {"Enter"}, kStays, false},
        {"Tab to はい, Enter, twice", {"Tab Enter", "Tab Enter"}, kEnds, true},
        {"Left to はい, Enter; Enter at いいえ", {"Left Enter", "Enter"}, kEnds, false},
        {"Shift+Tab to はい, Enter; Space on はい", {"S-Tab Enter", "Tab Space"}, kEnds, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pfs::removeFile(pld);
        prompts = FakePrompts();
        Open(csvPath);
        app->SetUi(nullptr);
        prompts.savePaths = {pld};
        plenartest::ModalKeys keys(c.keys);
        dlg->Button(CPlenarEDlg::kClose)->click();
        EXPECT_EQ(keys.pressed.size(), c.keys.size());
        EXPECT_EQ(dlg->isVisible(), c.outcome == kStays);
        EXPECT_EQ(pfs::exists(pld), c.saved);
        if (c.saved && pfs::exists(pld)) {
            CPlenarData saved;
            plenartest::RecordingUi quiet;
            saved.SetUi(&quiet);
            EXPECT_EQ(saved.Load(pld), 0);
            EXPECT_EQ(saved.PageCount(), 7);
        }
    }
}

TEST_F(EditorTest, ButtonStatesFollowTheSpreadAndTheChanges)
{
    Open(csvPath);  // 7 pages: spreads 0, 2, 4, 6
    using B = CPlenarEDlg;
    const struct {
        const char* what;
        std::function<void(EditorTest&)> act;
        int spread;
        bool coverPrev, nextLast, undo, deletePage, right, left;
        int side, restriction;  // what the page dialogs are offered
    } steps[] = {
        {"start", [](EditorTest&) {}, 0, false, true, false, false, false, true, 1, 2},
        {"next", [](EditorTest& t) { t.dlg->Button(B::kNext)->click(); }, 2, true, true, false,
         true, true, true, 1, 0},
        {"click on the right page",
         [](EditorTest& t) { t.dlg->HitPage(ScreenAt(t.dlg->RightView(), 50, 130)); }, 2, true,
         true, false, true, true, true, 0, 0},
        {"last", [](EditorTest& t) { t.dlg->Button(B::kLast)->click(); }, 6, true, true, false,
         true, true, true, 1, 0},
        {"next at the last spread stays", [](EditorTest& t) { t.dlg->OnNextPage(); }, 6, true,
         true, false, true, true, true, 1, 0},
        {"insert a page after the left one",
         [](EditorTest& t) {
             t.prompts.pageInsDel = [](int mode, SideChoice* c) {
                 EXPECT_EQ(mode, 0);
                 c->side = 1;
                 return true;
             };
             t.dlg->OnInsertPage();
         },
         6, true, true, true, true, true, true, 1, 0},
        {"next shows the new page alone on the right", [](EditorTest& t) { t.dlg->OnNextPage(); },
         8, true, false, true, true, true, false, 0, 1},
        {"undo", [](EditorTest& t) { t.dlg->Button(B::kUndo)->click(); }, 8, true, false, false,
         true, true, false, 0, 1},
        {"go to page 3", [](EditorTest& t) {
             t.prompts.pageNumber = 3;
             t.dlg->OnGoToPage();
         }, 4, true, true, false, true, true, true, 1, 0},
        {"cover", [](EditorTest& t) { t.dlg->Button(B::kCover)->click(); }, 0, false, true, false,
         false, false, true, 1, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(*this);
        processEvents();
        EXPECT_EQ(dlg->Spread(), s.spread);
        EXPECT_EQ(dlg->Button(B::kCover)->isEnabled(), s.coverPrev);
        EXPECT_EQ(dlg->Button(B::kPrev)->isEnabled(), s.coverPrev);
        EXPECT_EQ(dlg->Button(B::kNext)->isEnabled(), s.nextLast);
        EXPECT_EQ(dlg->Button(B::kLast)->isEnabled(), s.nextLast);
        EXPECT_EQ(dlg->Button(B::kUndo)->isEnabled(), s.undo);
        EXPECT_EQ(dlg->Button(B::kDeletePage)->isEnabled(), s.deletePage);
        EXPECT_EQ(dlg->RightView()->isVisible(), s.right);
        EXPECT_EQ(dlg->LeftView()->isVisible(), s.left);
        int restriction = 0;
        EXPECT_EQ(dlg->GetTargetSide(&restriction), s.side);
        EXPECT_EQ(restriction, s.restriction);
    }
    // The go-to dialog offers the number entered last.
    prompts.pageNumber = 5;
    dlg->OnGoToPage();
    EXPECT_EQ(prompts.offeredNumber, 3);
    EXPECT_EQ(dlg->Spread(), 6);
}

TEST_F(EditorTest, EveryChangeIsUndoneBackToTheFile)
{
    Open(csvPath);
    const std::string original = SavedBytes();
    const struct {
        const char* what;
        std::function<void(EditorTest&)> act;
    } cases[] = {
        {"drag the cover title",
         [](EditorTest& t) {
             CPlenarPageView* view = t.dlg->LeftView();
             const QPoint from = ItemCentre(view, *t.app->Model().Page(0)->items[0]);
             t.dlg->OnLButtonDown(from);
             ASSERT_TRUE(t.dlg->Dragging());
             t.dlg->OnMouseMove(from + QPoint(-30, 25));
             t.dlg->OnLButtonUp(from + QPoint(-30, 25));
         }},
        {"edit the cover title",
         [](EditorTest& t) {
             t.prompts.editText = [](int mode, std::string* text, int* size) {
                 EXPECT_EQ(mode, 3);
                 EXPECT_EQ(*text, "秋の句集");
                 *text = "冬の句集";
                 *size = 10;
                 return static_cast<int>(kItemOk);
             };
             t.dlg->OnPageRightClick(ItemCentre(t.dlg->LeftView(), *t.app->Model().Page(0)->items[0]));
         }},
        {"delete a haiku",
         [](EditorTest& t) {
             t.dlg->ShowSpread(4);
             CollectionItem& haiku = *t.app->Model().Page(4)->items[0];
             t.prompts.editText = [](int mode, std::string*, int*) {
                 EXPECT_EQ(mode, 1);
                 return static_cast<int>(kItemDelete);
             };
             t.dlg->OnPageRightClick(ItemCentre(t.dlg->LeftView(), haiku));
         }},
        {"new text by a right click on an empty spot",
         [](EditorTest& t) {
             t.dlg->ShowSpread(2);
             t.prompts.newText = [](int mode, SideChoice* c, std::string* text, int*) {
                 EXPECT_EQ(mode, 1);
                 EXPECT_EQ(c->side, 0);
                 EXPECT_EQ(c->restriction, 1);
                 *text = "序にかへて";
                 return true;
             };
             t.dlg->OnPageRightClick(ScreenAt(t.dlg->RightView(), 50, 130));
             const CollectionPage& page = *t.app->Model().Page(1);
             EXPECT_EQ(plenartest::ItemData(*page.items.back()), "序にかへて");
             EXPECT_NEAR(page.items.back()->x, 50, 1);
         }},
        {"new text by the command",
         [](EditorTest& t) {
             t.prompts.newText = [](int mode, SideChoice* c, std::string* text, int* size) {
                 EXPECT_EQ(mode, 0);
                 EXPECT_EQ(c->restriction, 2);  // at the cover only the left page exists
                 *text = "一句";
                 *size = 3;
                 return true;
             };
             t.dlg->OnCoverPage();
             t.dlg->OnNewText();
         }},
        {"paste a refused file, then a text file at the corner of the chosen page",
         [](EditorTest& t) {
             t.dlg->ShowSpread(2);
             t.dir.write("paste/a.png", "\x89PNG");
             t.dir.write("paste/haiku.txt", "名月や\r\n池をめぐりて");
             int shown = 0;
             t.prompts.pasteFile = [&](SideChoice* c, std::string* folder, std::string* path) {
                 ++shown;
                 EXPECT_EQ(c->restriction, 0);
                 EXPECT_EQ(*path, shown == 1 ? std::string() : t.dir.path() + "/paste/a.png")
                     << "the refused path is offered again";
                 *folder = t.dir.path() + "/paste/";
                 c->side = 0;
                 *path = t.dir.path() + (shown == 1 ? "/paste/a.png" : "/paste/haiku.txt");
                 return shown <= 2;
             };
             t.ui.messages.clear();
             t.dlg->OnPasteFile();
             EXPECT_EQ(shown, 2);  // shown again after the refusal only
             EXPECT_EQ(t.ui.Texts(), std::vector<std::string>{"このファイルは貼付できません"});
             EXPECT_EQ(t.dlg->Settings().pasteFolder, t.dir.path() + "/paste/");
             const CollectionItem& item = *t.app->Model().Page(1)->items.back();
             EXPECT_EQ(plenartest::ItemData(item), "名月や\r\n池をめぐりて");
             EXPECT_FLOAT_EQ(item.x, 0);
             EXPECT_FLOAT_EQ(item.y, 0);
         }},
        {"drop three files: the first, a text, is pasted at the cursor",
         [](EditorTest& t) {
             t.dlg->ShowSpread(2);
             t.dir.write("drop/broken.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 11));
             t.dir.write("drop/b.txt", "秋");
             const size_t before = t.app->Model().Page(2)->items.size();
             t.dlg->OnDropFiles({t.dir.path() + "/drop/b.txt", t.dir.path() + "/drop/broken.jpg",
                                 t.dir.path() + "/drop/broken.jpg"},
                                ScreenAt(t.dlg->LeftView(), 30, 60));
             const CollectionPage& page = *t.app->Model().Page(2);
             ASSERT_EQ(page.items.size(), before + 1);
             EXPECT_EQ(plenartest::ItemData(*page.items.back()), "秋");
             EXPECT_NEAR(page.items.back()->x, 30, 1);
         }},
        {"drop a picture through the window's drop event",
         [](EditorTest& t) {
             t.dlg->ShowSpread(2);
             ASSERT_TRUE(pfs::copyFile(plenartest::FixturePath("pictures/tiny.bmp"),
                                       t.dir.path() + "/小さな絵.bmp"));
             std::string native;
             ASSERT_TRUE(pfs::toNative(t.dir.path() + "/小さな絵.bmp", native));
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(native))});
             const QPoint at =
                 t.dlg->mapFromGlobal(ScreenAt(t.dlg->RightView(), 40, 40));
             QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
             // Straight to the window: the application passes drops on only
             // while a drag runs.
             static_cast<QObject*>(t.dlg.get())->event(&drop);
             const CollectionPage& page = *t.app->Model().Page(1);
             ASSERT_FALSE(page.items.empty());
             EXPECT_EQ(page.items.back()->kind, kItemPicture);
             EXPECT_TRUE(page.items.back()->picture);
         }},
        {"insert and delete pages",
         [](EditorTest& t) {
             t.dlg->ShowSpread(2);
             t.prompts.pageInsDel = [](int, SideChoice* c) {
                 c->side = 0;
                 return true;
             };
             t.dlg->OnInsertPage();
             t.dlg->OnDeletePage();
             t.dlg->OnDeletePage();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts = FakePrompts();
        c.act(*this);
        processEvents();
        ASSERT_GT(app->Model().UndoSteps(), 0);
        EXPECT_NE(SavedBytes(), original);
        while (app->Model().UndoSteps() > 0) dlg->OnUndo();
        EXPECT_EQ(SavedBytes(), original);
    }
}

// 頁の挿入 puts the new empty page behind the page of the chosen side:
// side 0 behind the right page (s - 1), side 1 behind the left page (s);
// every other page keeps its place and its items.
TEST_F(EditorTest, InsertedPageFollowsThePageOfTheChosenSide)
{
    // Each page by its items' data, in page order.
    auto pages = [this] {
        std::vector<std::string> out;
        for (int i = 0; i < app->Model().PageCount(); ++i) {
            std::string items;
            for (const auto& item : app->Model().Page(i)->items) items += plenartest::ItemData(*item) + "|";
            out.push_back(items);
        }
        return out;
    };
    const struct {
        const char* what;
        int spread, side;
        int newPage;  // the index the empty page gets
    } kCases[] = {
        {"right page of spread 4", 4, 0, 4},
        {"left page of spread 4", 4, 1, 5},
        {"the cover alone", 0, 1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Open(csvPath);  // 7 pages; pages 3 to 5 hold the haiku
        dlg->ShowSpread(c.spread);
        ASSERT_EQ(dlg->Spread(), c.spread);
        std::vector<std::string> want = pages();
        ASSERT_EQ(want.size(), 7u);
        ASSERT_NE(want[3], want[4]);
        want.insert(want.begin() + c.newPage, std::string());
        prompts.pageInsDel = [&](int mode, SideChoice* choice) {
            EXPECT_EQ(mode, 0);
            choice->side = c.side;
            return true;
        };
        dlg->OnInsertPage();
        processEvents();
        EXPECT_EQ(pages(), want);
        EXPECT_EQ(dlg->Spread(), c.spread);
    }
}

// A picture file that does not decode as the page view decodes it is
// refused through ファイル貼付 and through a drop, and adds nothing; the good
// BMP and JPEG it was made from are taken as their bytes.
TEST_F(EditorTest, PicturesThatDoNotDecodeAreRefusedByPasteAndDrop)
{
    Open(csvPath);
    dlg->resize(900, 640);
    dlg->ShowSpread(2);
    processEvents();
    QImage source(60, 40, QImage::Format_RGB32);
    source.fill(QColor(40, 90, 160));
    const QByteArray encoded = testsupport::encodedImage(source, "JPEG");
    ASSERT_FALSE(encoded.isEmpty());
    const std::string jpeg(encoded.constData(), static_cast<size_t>(encoded.size()));
    const std::string bmp = plenartest::FixtureBytes("pictures/tiny.bmp");
    auto paste = [this](const std::string& path) { return PasteOnLeftPage(path); };
    auto drop = [this](const std::string& path) { DropOnLeftPage(path); };
    const CollectionPage& page = *app->Model().Page(2);
    for (const plenartest::NamedBytes& bad : plenartest::UndecodablePictures(bmp, jpeg)) {
        SCOPED_TRACE(bad.name);
        dir.write("paste/" + bad.name, bad.bytes);
        const std::string path = dir.path() + "/paste/" + bad.name;
        const size_t items = page.items.size();
        const int steps = app->Model().UndoSteps();
        ui.messages.clear();
        EXPECT_EQ(paste(path), 2) << "the dialog comes back after the refusal";
        drop(path);
        EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"このファイルは貼付できません", "このファイルは貼付できません"}));
        EXPECT_EQ(page.items.size(), items);
        EXPECT_EQ(app->Model().UndoSteps(), steps);
    }
    for (const plenartest::NamedBytes& good : {plenartest::NamedBytes{"good.bmp", bmp}, {"good.jpg", jpeg}}) {
        SCOPED_TRACE(good.name);
        dir.write("paste/" + good.name, good.bytes);
        const std::string path = dir.path() + "/paste/" + good.name;
        ui.messages.clear();
        for (int way = 0; way < 2; ++way) {
            const size_t items = page.items.size();
            if (way == 0)
                EXPECT_EQ(paste(path), 1);
            else
                drop(path);
            ASSERT_EQ(page.items.size(), items + 1);
            EXPECT_EQ(page.items.back()->kind, kItemPicture);
            EXPECT_TRUE(page.items.back()->picture);
            EXPECT_EQ(plenartest::ItemData(*page.items.back()), good.bytes);
        }
        EXPECT_TRUE(ui.messages.empty()) << ui.Last();
    }
    // A picture item whose bytes do not decode, as a collection file may
    // hold one, still draws what the page has.
    app->Model().Page(2)->items.push_back(
        app->Model().NewPictureItem(plenartest::PictureBlock(bmp.data(), 30), 30, 60, 90, {400, 566}));
    processEvents();
    EXPECT_FALSE(testsupport::saveGrab(dlg.get(), "editor_pasted_pictures").empty());
}

// Text files through ファイル貼付 and a drop: UTF-8 with an emoji is refused
// with its message and the dialog comes back; lines ended by CR alone are
// kept as lines; an empty text adds nothing and says nothing.
TEST_F(EditorTest, PastedAndDroppedTextsKeepTheirLinesOrSayWhyNot)
{
    Open(csvPath);
    dlg->ShowSpread(2);
    processEvents();
    const CollectionPage& page = *app->Model().Page(2);
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;  // null: pasted
        std::string text = "";
        int lines = 0;
    } cases[] = {
        // Bytes that pass the CP932 ranges too.
        {"emoji.txt", reinterpret_cast<const char*>(u8"雪とけて😀村いつぱいの子どもかな"),
         "シフトJISにない文字があり貼付できません"},
        {"cr.txt", "古池や\r蛙飛び込む\r水の音", nullptr, "古池や\r\n蛙飛び込む\r\n水の音", 3},
        {"utf8-cr.txt", reinterpret_cast<const char*>(u8"古池や\r蛙飛び込む\r水の音"), nullptr,
         "古池や\r\n蛙飛び込む\r\n水の音", 3},
        {"empty.txt", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(std::string("paste/") + c.name, c.bytes);
        const std::string path = dir.path() + "/paste/" + c.name;
        ui.messages.clear();
        for (int way = 0; way < 2; ++way) {
            const size_t items = page.items.size();
            const int steps = app->Model().UndoSteps();
            if (way == 0)
                EXPECT_EQ(PasteOnLeftPage(path), c.refusal ? 2 : 1);
            else
                DropOnLeftPage(path);
            if (c.refusal || c.bytes.empty()) {
                EXPECT_EQ(page.items.size(), items);
                EXPECT_EQ(app->Model().UndoSteps(), steps);
                continue;
            }
            ASSERT_EQ(page.items.size(), items + 1);
            const CollectionItem& item = *page.items.back();
            EXPECT_EQ(item.kind, kItemText);
            EXPECT_EQ(plenartest::ItemData(item), c.text);
            EXPECT_EQ(item.lines, c.lines);
        }
        const std::vector<std::string> told(c.refusal ? 2 : 0, c.refusal ? c.refusal : "");
        EXPECT_EQ(ui.Texts(), told);
    }
}

TEST_F(EditorTest, DragStopsAtTheEdgesAndLeavingTheViewCancels)
{
    Open(csvPath);
    CPlenarPageView* view = dlg->LeftView();
    const CollectionItem& title = *app->Model().Page(0)->items[0];
    const float x0 = title.x, y0 = title.y;
    const QPoint from = ItemCentre(view, title);

    // A click without movement moves nothing and takes no snapshot.
    dlg->OnLButtonDown(from);
    dlg->OnLButtonUp(from);
    EXPECT_EQ(app->Model().UndoSteps(), 0);

    // Far to the left: the frame stops at the edge, vertical movement goes on.
    const QRect r(view->mapToGlobal(QPoint(0, 0)), view->size());
    dlg->OnLButtonDown(from);
    for (int step = 1; step <= 60; ++step)
        dlg->OnMouseMove(QPoint(std::max(r.left() + 3, from.x() - 10 * step), from.y() + step));
    const float acceptedDx = dlg->DragDx();
    EXPECT_LT(acceptedDx, 0);
    // 60 pixels down of a view the page's 141.5 units high.
    EXPECT_NEAR(dlg->DragDy(), 60 * 141.5f / view->height(), 0.01f);
    EXPECT_GT(dlg->DragFrame().boundingRect().left(), 0);
    dlg->OnLButtonUp(QPoint());
    EXPECT_EQ(app->Model().UndoSteps(), 1);
    EXPECT_FLOAT_EQ(title.x, x0 + acceptedDx);
    EXPECT_GT(title.y, y0);
    EXPECT_GE(title.x, 0);

    // Leaving the view cancels: the item stays and no snapshot is taken.
    const float x1 = title.x;
    dlg->OnLButtonDown(ItemCentre(view, title));
    dlg->OnMouseMove(QPoint(r.right() + 10, from.y()));
    EXPECT_FALSE(dlg->Dragging());
    dlg->OnLButtonUp(QPoint());
    EXPECT_EQ(app->Model().UndoSteps(), 1);
    EXPECT_FLOAT_EQ(title.x, x1);

    // The hidden right view at the cover selects nothing.
    EXPECT_EQ(dlg->HitPage(ScreenAt(dlg->RightView(), 50, 50)), 0);
    EXPECT_EQ(dlg->HitPage(ScreenAt(dlg->LeftView(), 50, 50)), 2);
}

TEST_F(EditorTest, TextsAreHitBeforePicturesAndTheLastAddedFirst)
{
    Open(csvPath);
    CPlenarData& model = app->Model();
    // Pages large enough that one pixel is well under the fifth of a unit
    // the cases below tell apart, whatever the dialog font makes of the
    // dialog's own size.
    dlg->resize(1600, 1500);
    ASSERT_GT(dlg->LeftView()->width(), 600);
    dlg->ShowSpread(2);
    CollectionPage* page = model.Page(2);
    page->items.clear();
    auto text = CPlenarData::NewTextItem("上", kSlotOther, 6, 10, 10);
    auto picture = std::make_unique<CollectionItem>();
    picture->kind = kItemPicture;
    picture->x = 5, picture->y = 5, picture->w = 40, picture->h = 40;
    auto second = CPlenarData::NewTextItem("下", kSlotOther, 6, 10, 10);
    page->items.push_back(std::move(text));
    page->items.push_back(std::move(picture));  // added after the texts
    page->items.push_back(std::move(second));
    const struct {
        float x, y;
        bool hit;
        int item;
    } cases[] = {
        {12, 12, true, 2},  // both texts: the one added last
        {30, 30, true, 1},  // the picture only
        {4.2f, 20, true, 1},  // up to one unit left of the box
        {45, 45, true, 1},  // the right-bottom corner
        {46.5f, 20, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ASSERT_EQ(dlg->HitPage(ScreenAt(dlg->LeftView(), c.x, c.y)), 2);
        EXPECT_EQ(dlg->BeginDrag(ScreenAt(dlg->LeftView(), c.x, c.y)), c.hit);
        if (c.hit) {
            EXPECT_EQ(dlg->DragItem(), c.item);
        }
        dlg->EndDrag();
    }
}

TEST_F(EditorTest, SettingsFileDefaultsAndTheNextDefaults)
{
    // A haiku count outside 1-10 is taken as 10.
    ASSERT_TRUE(pfs::writeFile(dir.path() + "/俳句集.ini",
                               "[PLENAR_EDIT]\r\nPAGE_HAIKU_SU=0\r\nINIT_MOKUJI=0\r\n"));
    Open(csvPath);
    EXPECT_EQ(prompts.offered.perPage, 10);
    EXPECT_EQ(prompts.offered.contents, 0);
    EXPECT_EQ(app->Model().PageCount(), 6);  // no contents page
    // Settings of this collection become the next defaults.
    prompts.settings = [](CollectionSettings* s) {
        s->faces[3] = "@IPAex明朝";
        s->pageColor = 0xE0F0FF;
        s->margins = {1, 2, 3, 4};
        return true;
    };
    dlg->OnSettings();
    EXPECT_EQ(app->Model().UndoSteps(), 0);
    EXPECT_EQ(app->Renderer().PageColor(), 0xE0F0FF);
    ui.answers = {kMbResultYes, kMbResultNo};
    dlg->OnCancel();
    ASSERT_FALSE(dlg->isVisible());
    Close();
    const std::string ini = Ini();
    // Every key, in its order after the rectangle of the close; the two
    // keys the file held stay where they were.
    EXPECT_EQ(ini.find("[PLENAR_EDIT]\r\nPAGE_HAIKU_SU=10\r\nINIT_MOKUJI=0\r\nWIN_RECT_LEFT="), 0u);
    const char* const keys[] = {"WIN_RECT_BOTTOM", "CSV_FILENAME", "PLD_FILENAME", "PAGE_SAKUSYA",
                                "INIT_JYOBUN", "INIT_ATOGAKI", "FONT_0", "FONT_5",
                                "PAGE_NUM_POS", "BACK_COLOR_0", "BACK_COLOR_1", "MARGIN_TOP",
                                "MARGIN_BOTTOM", "MARGIN_LEFT", "MARGIN_RIGHT", "AUTO_FORM_TITLE",
                                "AUTO_FORM_USER", "AUTO_FORM_HAIKU", "AUTO_FORM_NAME",
                                "AUTO_FORM_OTR", "PASTE_DIR"};
    size_t at = 0;
    for (const char* key : keys) {
        const size_t found = ini.find(std::string("\n") + key + "=", at);
        EXPECT_NE(found, std::string::npos) << key;
        if (found != std::string::npos) at = found;
    }
    CPrivateProfile profile(dir.path() + "/俳句集.ini");
    EXPECT_EQ(profile.GetProfileInt(kPlenarEditSection, "PAGE_HAIKU_SU", 0), 10);
    EXPECT_EQ(profile.GetProfileString(kPlenarEditSection, "FONT_3", ""), "@IPAex明朝");
    EXPECT_EQ(profile.GetProfileInt(kPlenarEditSection, "MARGIN_RIGHT", 0), 3);
    EXPECT_EQ(profile.GetProfileString(kPlenarEditSection, "PASTE_DIR", ""),
              dir.path() + "/俳句集/");

    prompts = FakePrompts();
    Open(csvPath);
    EXPECT_EQ(app->Model().settings.faces[3], "@IPAex明朝");
    EXPECT_EQ(app->Model().settings.pageColor, 0xE0F0FF);
    EXPECT_EQ(app->Model().settings.margins, (std::array<int32_t, 4>{1, 2, 3, 4}));
}

TEST_F(EditorTest, SpreadBeingEditedPicture)
{
    Open(csvPath);
    dlg->resize(1200, 860);
    processEvents();
    dlg->ShowSpread(4);
    processEvents();
    CPlenarPageView* view = dlg->LeftView();
    const QPoint from = ItemCentre(view, *app->Model().Page(4)->items[2]);
    dlg->OnLButtonDown(from);
    dlg->OnMouseMove(from + QPoint(-40, 30));
    processEvents();
    ASSERT_TRUE(dlg->Dragging());
    const QImage image = testsupport::grabImage(dlg.get());
    ASSERT_FALSE(testsupport::savePng(image, "editor_spread").empty());
    // The buttons' and labels' texts are whole, clear of the pages.
    int texts = 0;
    EXPECT_EQ(testsupport::textsNotWhole(dlg.get(), &texts), std::vector<std::string>{});
    EXPECT_GE(texts, 8);
    // The frame is drawn in the page.
    const QRect frame = dlg->DragFrame().boundingRect().translated(view->geometry().topLeft());
    const QRgb corner = image.pixel(frame.topLeft());
    EXPECT_NE(corner, qRgb(255, 255, 255));
    dlg->OnLButtonUp(QPoint());
}

TEST_F(EditorTest, TheRealDialogsCarryTheAnswers)
{
    Close();
    app = std::make_unique<CPlenarEApp>();
    app->SetProfilePath();
    app->SetUi(&ui);
    // The new-collection dialog offers the stored options; 4 haiku a page.
    onNextModal<CNewPropertyDlg>([](CNewPropertyDlg* d) {
        EXPECT_EQ(d->PerPageList()->currentIndex(), 9);
        d->PerPageList()->setCurrentIndex(3);
        d->OkButton()->click();
    });
    dlg = std::make_unique<CPlenarEDlg>(*app, csvPath, true);
    dlg->show();
    processEvents();
    QApplication::processEvents(QEventLoop::AllEvents, 500);
    ASSERT_EQ(app->Model().PageCount(), 10);  // cover, preface, contents, 6 haiku pages, afterword
    EXPECT_EQ(dlg->Settings().import.perPage, 4);

    // A right click on the cover title opens the title dialog with its text.
    onNextModal<CEditItemDlg>([](CEditItemDlg* d) {
        EXPECT_EQ(d->mode, CEditItemDlg::kModeTitle);
        d->TextEdit()->setPlainText(QString::fromUtf16(u"冬の句集"));
        d->OnTimer();
        d->OkButton()->click();
    });
    dlg->OnPageRightClick(ItemCentre(dlg->LeftView(), *app->Model().Page(0)->items[0]));
    EXPECT_EQ(app->Model().GetTitle(), "冬の句集");

    // Deleting a page asks first.
    dlg->ShowSpread(2);
    ui.answers = {kMbResultYes};
    onNextModal<CPageInsDelDlg>([](CPageInsDelDlg* d) {
        d->RightRadio()->setChecked(true);
        d->OkButton()->click();
    });
    dlg->OnDeletePage();
    EXPECT_EQ(ui.Last(), "この頁を削除してよろしいですか？");
    EXPECT_EQ(app->Model().PageCount(), 9);
}

// The texts of the context menu a context-menu event on the window brings
// up ({} when none comes up); fn, when given, runs with the menu's first
// action while the menu is up.
QStringList WindowMenu(QWidget* window, QContextMenuEvent::Reason reason, const QPoint& screen,
                       const std::function<void(QMenu*, QAction*)>& fn = {})
{
    QStringList texts;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        timer.stop();
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text();
        menu->hide();
        if (fn && !menu->actions().isEmpty()) fn(menu, menu->actions().front());
    });
    timer.start();
    QContextMenuEvent event(reason, window->mapFromGlobal(screen), screen);
    QApplication::sendEvent(window, &event);
    return texts;
}

// The print command prints on the sheet chosen under プロパティ.
TEST_F(EditorTest, PrintKeepsThePaperChosen)
{
    Open(csvPath);
    plenartest::PrintAnswer answer{"PDF ファイル", 0, false, true};  // A5 縦
    answer.pdfPath = QString::fromStdString(dir.path() + "/a5.pdf");
    QString shown;
    plenartest::AnswerPrintRoad(answer, &shown);
    dlg->Button(CPlenarEDlg::kPrint)->click();
    EXPECT_EQ(shown, qFromCp932("A5 縦（148 × 210 mm）"));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.size();
    const testsupport::PdfInfo info = testsupport::readPdfInfo(answer.pdfPath);
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.widthPt, 419.5, 1.0);
    EXPECT_NEAR(info.heightPt, 595.3, 1.0);
}

TEST_F(EditorTest, PrintToAFileThatCannotBeMadeFailsBeforeTheFirstPage)
{
    Open(csvPath);
    CheckFileThatCannotBeMadeFailsBeforeTheFirstPage();
}

TEST_F(EditorTest, AFileChoiceCancelledOrRefusedAsksAgain)
{
    Open(csvPath);
    CheckFileChoiceCancelledOrRefused();
}

TEST_F(EditorTest, MonochromePrintToAFileIsGreyOnEveryPage)
{
    Open(csvPath);
    CheckMonochromeFileIsGrey();
}

TEST_F(EditorTest, WindowMenuOpensTheAboutBox)
{
    Open(csvPath);
    dlg->ShowSpread(2);
    processEvents();

    // The program icon on the window, at the sizes a window manager asks for.
    ASSERT_FALSE(dlg->windowIcon().isNull());
    for (int size : {16, 32, 48}) {
        const QImage icon = dlg->windowIcon().pixmap(size, size).toImage();
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_EQ(icon, PlenarIcon(PlenarProgram::Editor).pixmap(size, size).toImage()) << size;
        EXPECT_NE(icon.pixelColor(size / 2, size / 2).alpha(), 0) << size;
        EXPECT_EQ(icon.pixelColor(size - 1, size - 1).alpha(), 0) << size;  // transparent corner
    }
    // Its own drawing, not the viewer's.
    EXPECT_NE(PlenarIcon(PlenarProgram::Editor).pixmap(32, 32).toImage(),
              PlenarIcon(PlenarProgram::Viewer).pixmap(32, 32).toImage());
    testsupport::savePng(PlenarIcon(PlenarProgram::Editor).pixmap(128, 128).toImage(), "editor_icon");

    const QStringList about{qFromCp932("Plenar_E のﾊﾞｰｼﾞｮﾝ情報(&A)...")};
    const QPoint page = dlg->LeftView()->mapToGlobal(dlg->LeftView()->rect().center());
    const QPoint beside = dlg->HintLabel()->mapToGlobal(QPoint(0, 0)) + QPoint(2, -4);
    const struct {
        const char* where;
        QContextMenuEvent::Reason reason;
        QPoint screen;
        QStringList menu;
    } cases[] = {
        {"right click beside the pages", QContextMenuEvent::Mouse, beside, about},
        {"right click on a page edits it instead", QContextMenuEvent::Mouse, page, {}},
        {"the menu key, even over a page", QContextMenuEvent::Keyboard, page, about},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowMenu(dlg.get(), c.reason, c.screen), c.menu) << c.where;

    // The item opens the About box; the window stays.
    QString caption;
    onNextModal<CAboutDlg>([&](CAboutDlg* d) {
        caption = d->windowTitle();
        testsupport::saveGrab(d, "editor_about");
        d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    WindowMenu(dlg.get(), QContextMenuEvent::Mouse, beside, [](QMenu*, QAction* a) { a->trigger(); });
    EXPECT_EQ(caption, qFromCp932("Plenar_E のﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_TRUE(dlg->isVisible());

    // Command 16 of the window menu opens it directly; others do nothing.
    caption.clear();
    onNextModal<CAboutDlg>([&](CAboutDlg* d) {
        caption = d->windowTitle();
        d->reject();
    });
    dlg->OnSysCommand(CPlenarEDlg::kSysAbout);
    EXPECT_EQ(caption, qFromCp932("Plenar_E のﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
