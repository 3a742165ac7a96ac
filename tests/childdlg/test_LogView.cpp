// The text viewer: line ends, the anchoring of its controls as the window
// grows, its minimum size, Enter and Esc, wrapping, and a picture of it.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/AppTestSupport.h"
#include "childdlg/LogView.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"

namespace {

// gtest builds a new fixture for each test, so the folder is constructed before the test body runs
// and outlives the views, which are locals of that body.
class LogViewTest : public testsupport::GuiTestBase {
protected:
    apptest::ProgramFolder folder;
};

TEST_F(LogViewTest, EveryLineEndsWithCrLf)
{
    // A lone LF gains a CR, a CR LF pair stays as it is and a CR without an LF is left alone: in
    // the third case only the second LF changes.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},
        {"a\r\n\nb\r", "a\r\n\r\nb\r"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CLogView::NormaliseLineEnds(c.in), c.out) << c.in;
    CLogView view;
    view.Prepare("取込エラー", "一行目\n二行目\r\n三行目", 0);
    // The text mixes LF and CR LF; three blocks show that a CR LF counts as one break and leaves
    // no empty line.
    EXPECT_EQ(view.TextBox()->document()->blockCount(), 3);
    EXPECT_EQ(view.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - 取込エラー"));
}

TEST_F(LogViewTest, AnchorKindsFollowTheGrowth)
{
    // The growth is 5 across and 7 down, unequal so that swapped axes would show: moving right and
    // down turns (10, 20) into (15, 27), growing both ways turns 100 x 50 into 105 x 57.
    const QRect r(10, 20, 100, 50);
    const struct {
        int kind;
        QRect want;
    } cases[] = {
        {kAnchorMoveDown, {10, 27, 100, 50}},       {kAnchorMoveRight, {15, 20, 100, 50}},
        {kAnchorMoveRightDown, {15, 27, 100, 50}},  {kAnchorGrowHeight, {10, 20, 100, 57}},
        {kAnchorGrowWidth, {10, 20, 105, 50}},      {kAnchorGrowBoth, {10, 20, 105, 57}},
        {kAnchorDownGrowWidth, {10, 27, 105, 50}},  {kAnchorRightGrowHeight, {15, 20, 100, 57}},
    };
    for (const auto& c : cases) EXPECT_EQ(CDialogAnchors::Place(r, c.kind, 5, 7), c.want) << c.kind;
}

TEST_F(LogViewTest, GrowsWithTheWindowAndNeverBelowItsFirstSize)
{
    CLogView view;
    view.Prepare("表示", "本文", 0);
    showAt(&view, view.InitialSize().width(), view.InitialSize().height());
    const QRect text0 = view.TextBox()->geometry(), button0 = view.CloseButton()->geometry();
    view.resize(view.width() + 120, view.height() + 80);
    testsupport::processEvents();
    EXPECT_EQ(view.TextBox()->geometry(), text0.adjusted(0, 0, 120, 80));
    EXPECT_EQ(view.CloseButton()->geometry(), button0.translated(120, 80));
    // This asks for 50 less each way; Qt holds resize() to the minimum size.
    view.resize(view.InitialSize().width() - 50, view.InitialSize().height() - 50);
    testsupport::processEvents();
    EXPECT_GE(view.width(), view.InitialSize().width());
    EXPECT_GE(view.height(), view.InitialSize().height());
    EXPECT_EQ(view.minimumSize(), view.InitialSize());
}

TEST_F(LogViewTest, OnlyTheButtonAndTheCloseBoxClose)
{
    CLogView view;
    bool stillOpen = false;
    // Show() returns only once the viewer is closed, so the checks are queued to run inside its
    // event loop. The click at their end is what lets the test go on.
    QTimer::singleShot(0, [&] {
        QTest::keyClick(view.CloseButton(), Qt::Key_Return);
        QTest::keyClick(view.TextBox(), Qt::Key_Escape);
        QTest::keyClick(&view, Qt::Key_Escape);
        stillOpen = view.isVisible();
        testsupport::saveGrab(&view, "logview");
        view.CloseButton()->click();
    });
    EXPECT_EQ(view.Show("送信内容", "宛先：山田花子\n本文：古池や蛙飛びこむ水の音\n", 0), 2);
    EXPECT_TRUE(stillOpen);
    CLogView boxed;
    QTimer::singleShot(0, [&] { boxed.close(); });
    EXPECT_EQ(boxed.Show("表示", "本文", 0), 2);
}

TEST_F(LogViewTest, NoWrapKeepsLongLinesWhole)
{
    const std::string line(600, 'x');
    for (int noWrap : {0, 1}) {
        CLogView view;
        view.Prepare("表示", line.c_str(), noWrap);
        // The scroll bar's range depends on the laid out width, so the view is shown before it is
        // read.
        showAt(&view, view.InitialSize().width(), view.InitialSize().height());
        EXPECT_EQ(view.TextBox()->lineWrapMode(), noWrap ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(view.TextBox()->horizontalScrollBar()->maximum() > 0, noWrap != 0) << noWrap;
    }
}

}  // namespace
