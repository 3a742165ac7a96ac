// The haiku input dialog opened from the main window: the new-haiku and
// revise commands and a double click on a row, each after the revision
// snapshot (none in a special notebook), with the main window hidden while
// the dialog runs and the list refreshed after; F1 in the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"

using namespace apptest;

namespace {

using HaikuEntryCommandTest = KestrinAppTest;

// Runs act on the input dialog once it is up (it must close it).
void WhenDialogUp(const std::function<void(CSyousaiDlg&)>& act)
{
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<CSyousaiDlg*>(w); dlg && dlg->isVisible()) {
                act(*dlg);
                return;
            }
        }
        ADD_FAILURE() << "no input dialog";
    });
}

TEST_F(HaikuEntryCommandTest, NewHaikuFromTheMenu)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    const int rows = frame->View()->List()->Grid()->GetItemCount();
    bool mainHidden = false;
    WhenDialogUp([&](CSyousaiDlg& dlg) {
        mainHidden = !frame->isVisible();
        EXPECT_TRUE(dlg.windowTitle().endsWith(qFromCp932(" - 俳句の追加")));
        dlg.TextEdit()->SetWindowText("朝顔に釣瓶とられてもらひ水");
        sink.answers = {2};
        dlg.OnRegister();
        dlg.reject();
    });
    frame->View()->OnCommand(ID_HAIKU_NEW);
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(frame->isVisible());
    CSpreadList* grid = frame->View()->List()->Grid();
    ASSERT_EQ(grid->GetItemCount(), rows + 1);
    EXPECT_TRUE(grid->IsRowSelected(rows)) << "the new haiku, the last row, is selected";
    EXPECT_NE(std::string(grid->GetCellText(1, rows)).find("朝顔に釣瓶とられてもらひ水"), std::string::npos);
    EXPECT_TRUE(frame->Action(ID_HAIKU_UNDO)->isEnabled()) << "the snapshot makes it undoable";
}

TEST_F(HaikuEntryCommandTest, DoubleClickRevisesTheRow)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    std::string shown;
    WhenDialogUp([&](CSyousaiDlg& dlg) {
        shown = dlg.TextEdit()->GetWindowText();
        EXPECT_TRUE(dlg.windowTitle().endsWith(qFromCp932(" - 俳句の推敲")));
        dlg.reject();
    });
    frame->View()->ReviseListRow(3);
    EXPECT_EQ(shown, "夏草や兵どもが夢の跡");
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(HaikuEntryCommandTest, ReviseCommandOpensTheFirstSelectedRow)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    CKestrinView* view = frame->View();
    CSpreadList* grid = view->List()->Grid();
    grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    EXPECT_FALSE(view->IsCommandEnabled(ID_HAIKU_REVISE));
    grid->SetItemState(5, kSpreadSelected, kSpreadSelected);
    grid->SetItemState(3, kSpreadSelected, kSpreadSelected);
    EXPECT_TRUE(view->IsCommandEnabled(ID_HAIKU_REVISE));

    struct Case {
        int special;
        const char* shown;
        bool snapshot;
    };
    // The special notebook first: it takes no snapshot, so undo stays off.
    const Case cases[] = {{1, "夏草や兵どもが夢の跡", false}, {0, "夏草や兵どもが夢の跡", true}};
    for (const Case& c : cases) {
        SetSettingInt(kSetSystemNotebook, c.special);
        std::string shown;
        int readOnly = -1;
        WhenDialogUp([&](CSyousaiDlg& dlg) {
            shown = dlg.TextEdit()->GetWindowText();
            readOnly = dlg.ReadOnly();
            dlg.reject();
        });
        view->OnCommand(ID_HAIKU_REVISE);
        EXPECT_EQ(shown, c.shown) << "special " << c.special;
        EXPECT_EQ(readOnly, c.special);
        EXPECT_EQ(frame->Saver().HasSnapshot() != 0, c.snapshot) << "special " << c.special;
        grid->SetItemState(5, kSpreadSelected, kSpreadSelected);
        grid->SetItemState(3, kSpreadSelected, kSpreadSelected);
    }
    SetSettingInt(kSetSystemNotebook, 0);
}

// The snapshot before the dialog purges deleted haiku from the table; the
// row revised is still the one the list shows.
TEST_F(HaikuEntryCommandTest, RevisingAfterADeleteOpensTheShownHaiku)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    CSpreadList* grid = frame->View()->List()->Grid();
    grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    grid->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    sink.answers = {1};
    frame->View()->OnCommand(ID_HAIKU_DELETE);
    ASSERT_EQ(grid->GetItemCount(), 19);
    const std::string listed = grid->GetCellText(1, 2);
    std::string shown;
    WhenDialogUp([&](CSyousaiDlg& dlg) {
        shown = dlg.TextEdit()->GetWindowText();
        dlg.reject();
    });
    frame->View()->ReviseListRow(2);
    EXPECT_EQ(shown, "夏草や兵どもが夢の跡");
    EXPECT_NE(listed.find(shown), std::string::npos);
}

TEST_F(HaikuEntryCommandTest, F1InTheDialogAsksForItsHelp)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    WhenDialogUp([&](CSyousaiDlg& dlg) {
        QTest::keyClick(dlg.TextEdit()->EditWidget(), Qt::Key_F1);
        dlg.reject();
    });
    frame->View()->OnCommand(ID_HAIKU_NEW);
    EXPECT_EQ(frame->LastHelpContext(), 0x20000u + 140);
    // The help file is not installed here: the frame says so.
    ASSERT_FALSE(sink.seen.empty());
    EXPECT_EQ(Last().rfind("ヘルプファイルが見つかりません。", 0), 0u) << sink.LastText();
}

}  // namespace
