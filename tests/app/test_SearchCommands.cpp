// The search commands of the main window on the fixture notebook: a search
// through the condition dialog, narrowing, back one level (also from a first
// search, to all haiku), show all with their enabled states and the count
// line, and the option settings with the list face applied on return.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QTest>
#include <functional>

#include "KestrinAppTest.h"
#include "AppTestSupport.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/OptionDlg.h"
#include "childdlg/SearchInpDlg.h"
#include "data/FontList.h"
#include "data/SearchCondition.h"
#include "data/Settings.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using testsupport::processEvents;

namespace {

bool Faces(std::vector<pfont::FontFace>& out)
{
    out = {{"IPAex明朝", true, true}, {"IPAexゴシック", true, true}};
    return true;
}

class SearchCommandsTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<ProgramFolder>();
        folder->dir.write("run/.keep", "");
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        apptest::NoInputDialogAtStart();
        FlushSettings();
        ResetListColumns();
        SetFontFaceSource(&Faces);
        InstallMsgDlgPorts();  // as the program's main does
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        ASSERT_TRUE(app->InitInstance());
        frame = app->MainFrame();
        ASSERT_NE(frame, nullptr);
        frame->resize(1280, 720);
        (void)QTest::qWaitForWindowExposed(frame);
        processEvents(10);
    }
    void TearDown() override
    {
        if (app) {
            app->ExitInstance();
            app.reset();
        }
        SetFontFaceSource(nullptr);
        RemoveMsgDlgPorts();
        folder.reset();
    }
    // Runs a command whose modal dialog `act` handles (it must close it).
    template <class Dialog>
    void WithDialog(int id, const std::function<void(Dialog&)>& act)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            seen = true;
            act(*dlg);
            if (dlg->isVisible()) dlg->reject();
        });
        frame->View()->OnCommand(id);
        processEvents();
        EXPECT_TRUE(seen);
    }
    void Search(const char* word, bool narrow)
    {
        WithDialog<CSearchInpDlg>(ID_SEARCH, [&](CSearchInpDlg& d) {
            d.Word(0)->SetWindowText(word);
            (narrow ? d.NarrowButton() : d.SearchButton())->click();
        });
    }
    int Rows() const { return frame->View()->List()->Grid()->GetItemCount(); }
    bool Enabled(int id) const
    {
        frame->UpdateCommandUI();
        return frame->Action(id)->isEnabled();
    }

    ScriptedSink sink;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CKestrinApp> app;
    CMainFrame* frame = nullptr;
};

TEST_F(SearchCommandsTest, SearchNarrowStepBackAndShowAll)
{
    EXPECT_TRUE(Enabled(ID_SEARCH));
    EXPECT_FALSE(Enabled(ID_SHOW_ALL));
    EXPECT_FALSE(Enabled(ID_SEARCH_PREVIOUS));

    Search("や", false);  // 9 of the 20 haiku hold や
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_EQ(Rows(), 8);
    EXPECT_EQ(frame->CountPane()->text(), QStringLiteral(u" 20件中の8件が該当しました。"));
    EXPECT_TRUE(Enabled(ID_SHOW_ALL));
    EXPECT_TRUE(Enabled(ID_SEARCH_PREVIOUS));  // a first search can be taken back

    Search("蝉", true);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(GetSearchLevel(), 2);
    EXPECT_EQ(frame->CountPane()->text(), QStringLiteral(u" 20件中の2件が該当しました。"));

    frame->View()->OnCommand(ID_SEARCH_PREVIOUS);
    EXPECT_EQ(Rows(), 8);
    EXPECT_EQ(GetSearchLevel(), 1);
    frame->View()->OnCommand(ID_SEARCH_PREVIOUS);
    EXPECT_EQ(Rows(), 20);
    EXPECT_EQ(GetSearchLevel(), 0);
    EXPECT_FALSE(Enabled(ID_SEARCH_PREVIOUS));
    EXPECT_FALSE(Enabled(ID_SHOW_ALL));
    EXPECT_EQ(frame->CountPane()->text(), QStringLiteral(u" 20件の俳句が登録されています。"));

    Search("枯野", false);
    EXPECT_EQ(Rows(), 2);
    frame->View()->OnCommand(ID_SHOW_ALL);
    EXPECT_EQ(Rows(), 20);
    EXPECT_EQ(GetSearchLevel(), 0);
    EXPECT_STREQ(CurrentSearchCondition.word1, "");

    // No hits: the message, and the list as it was.
    Search("鰐", false);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen.back().text, "該当データが見つかりませんでした。");
    EXPECT_EQ(Rows(), 20);
}

TEST_F(SearchCommandsTest, OptionsApplyTheListFace)
{
    WithDialog<COptionDlg>(ID_OPTIONS, [](COptionDlg& d) {
        d.ListFontCombo()->SetCurSel(1);
        emit d.ListFontCombo()->selChange();
        d.VerticalFontCombo()->SetCurSel(0);  // the stored "@ＭＳ 明朝" is not installed
        d.OkButton()->click();
    });
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_STREQ(GetSettingText(kSetListFontName), "IPAex明朝");
    EXPECT_EQ(frame->View()->List()->Grid()->GetFontFace(), "IPAex明朝");

    // Cancelled: the face is set again all the same, from the store.
    frame->View()->List()->Grid()->SetFontFace("ＭＳ ゴシック");
    WithDialog<COptionDlg>(ID_OPTIONS, [](COptionDlg& d) { d.CancelButton()->click(); });
    EXPECT_EQ(frame->View()->List()->Grid()->GetFontFace(), "IPAex明朝");
}

}  // namespace
