// The watches of the test support that answer modal dialogs (watchModal,
// onNextModal) end with the test that armed them, or with the scope of a
// ModalWatchScope: a watch whose dialog never came is not offered the
// dialog of a later test or of a later call, whose captures are gone.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

namespace {

// The dialogs a watch of an earlier test or scope took.
int g_staleTakes = 0;

// Arms a watch that takes the next message box for a stale one.
void ArmStaleWatch()
{
    testsupport::onNextModal<QMessageBox>([](QMessageBox* box) {
        ++g_staleTakes;
        box->done(QMessageBox::No);
    });
}

// A message box answered Yes by a watch armed now; the box's answer.
int AskAnsweredYes()
{
    testsupport::onNextModal<QMessageBox>([](QMessageBox* box) { box->done(QMessageBox::Yes); });
    QMessageBox box(QMessageBox::Question, QStringLiteral("Asked"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    return box.exec();
}

class ModalWatchTest : public testsupport::GuiTest {};

// Its box never comes: the watch is left armed at the test's end.
TEST_F(ModalWatchTest, AWatchWhoseDialogNeverCameIsLeftArmed) { ArmStaleWatch(); }

// Runs after the test above (the order they are written in).
TEST_F(ModalWatchTest, TheNextTestsDialogGoesToItsOwnWatch)
{
    g_staleTakes = 0;
    EXPECT_EQ(AskAnsweredYes(), QMessageBox::Yes);
    EXPECT_EQ(g_staleTakes, 0) << "the watch of the test before took the box";
}

TEST_F(ModalWatchTest, AScopesWatchEndsWithTheScope)
{
    g_staleTakes = 0;
    {
        const testsupport::ModalWatchScope scope;
        ArmStaleWatch();
    }
    EXPECT_EQ(AskAnsweredYes(), QMessageBox::Yes);
    EXPECT_EQ(g_staleTakes, 0) << "the watch of the scope took the box";
    // A watch armed before the scope outlives it.
    ArmStaleWatch();
    { const testsupport::ModalWatchScope scope; }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Asked"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.exec(), QMessageBox::No);
    EXPECT_EQ(g_staleTakes, 1);
}

}  // namespace
