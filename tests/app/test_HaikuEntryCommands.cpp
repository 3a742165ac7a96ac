// The haiku input dialog opened from the main window: the new-haiku command
// and a double click on a row, each after the revision snapshot, with the
// main window hidden while the dialog runs and the list refreshed after.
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

}  // namespace
