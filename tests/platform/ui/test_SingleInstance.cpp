// The single-instance channel between two real processes: this test
// program starts itself again as the second copy.
#include "platform/proc/Process.h"
#include "platform/text/Cp932.h"
#include "platform/ui/SingleInstance.h"
#include "support/SelfProgram.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* kRoleVar = "KESTRIN_SINGLE_INSTANCE_ROLE";
const char* kDirVar = "KESTRIN_SINGLE_INSTANCE_DIR";

// Starts this program as a copy with a role; CP932 arguments for platform/proc.
bool StartCopy(proc::Child& child, const std::string& role, const std::string& dir)
{
    setenv(kRoleVar, role.c_str(), 1);
    setenv(kDirVar, dir.c_str(), 1);
    const bool ok = child.start({testsupport::selfProgram(), "--gtest_filter=SingleInstanceCopy.Run"});
    unsetenv(kRoleVar);
    unsetenv(kDirVar);
    return ok;
}

constexpr int kExitPrimary = 10;
constexpr int kExitSecond = 20;

// Waits, processing events, until the child ends; its exit code or -1.
int WaitForCopy(proc::Child& child)
{
    testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 20000);
    return child.state() == proc::Child::Exited ? child.exitCode() : -1;
}

using SingleInstanceTest = testsupport::GuiTest;

}  // namespace

// The body of the second copy (skipped in the normal run).
TEST(SingleInstanceCopy, Run)
{
    const char* role = std::getenv(kRoleVar);
    if (!role) GTEST_SKIP() << "runs only as the second copy";
    testsupport::guiApp();
    ui::SingleInstance instance(QStringLiteral("Kestrin"), QString::fromUtf8(std::getenv(kDirVar)));
    const bool primary = instance.acquire();
    if (std::string(role) == "hold" && primary) {
        // Holds the lock until killed.
        for (;;) pause();
    }
    _exit(primary ? kExitPrimary : kExitSecond);
}

TEST_F(SingleInstanceTest, SecondStartTellsTheFirstAndEnds)
{
    testsupport::TempDir dir;
    QMainWindow window;
    window.show();
    window.showMinimized();

    auto first = std::make_unique<ui::SingleInstance>(QStringLiteral("Kestrin"),
                                                      QString::fromStdString(dir.path()));
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(first->isPrimary());
    int activations = 0;
    QObject::connect(first.get(), &ui::SingleInstance::activationRequested, &window, [&] {
        ++activations;
        ui::bringToFront(&window);
    });

    for (int round = 1; round <= 2; ++round) {
        proc::Child second;
        ASSERT_TRUE(StartCopy(second, "second", dir.path()));
        EXPECT_EQ(WaitForCopy(second), kExitSecond);
        EXPECT_TRUE(testsupport::waitFor([&] { return activations == round; }));
    }
    EXPECT_FALSE(window.isMinimized());

    // Once the first copy has gone, the next start is the first again.
    first.reset();
    proc::Child next;
    ASSERT_TRUE(StartCopy(next, "second", dir.path()));
    EXPECT_EQ(WaitForCopy(next), kExitPrimary);
}

TEST_F(SingleInstanceTest, LockOfACopyThatDiedIsTakenOver)
{
    testsupport::TempDir dir;
    proc::Child holder;
    struct KillOnExit {
        proc::Child& child;
        ~KillOnExit()
        {
            if (child.state() == proc::Child::Running) {
                kill(child.pid(), SIGKILL);
                child.wait();
            }
        }
    } guard{holder};
    ASSERT_TRUE(StartCopy(holder, "hold", dir.path()));
    ui::SingleInstance probe(QStringLiteral("Kestrin"), QString::fromStdString(dir.path()));
    probe.setEndingWait(300);  // the holder never answers
    // Wait until the holder has its lock.
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(probe.lockPath()); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(probe.socketPath()); }));
    EXPECT_FALSE(probe.acquire());  // the holder runs

    kill(holder.pid(), SIGKILL);
    EXPECT_EQ(WaitForCopy(holder), 128 + SIGKILL);
    ui::SingleInstance after(QStringLiteral("Kestrin"), QString::fromStdString(dir.path()));
    EXPECT_TRUE(after.acquire());  // the lock of the dead copy is stale
    // And its socket works again for a later start.
    int activations = 0;
    QObject::connect(&after, &ui::SingleInstance::activationRequested, [&] { ++activations; });
    proc::Child second;
    ASSERT_TRUE(StartCopy(second, "second", dir.path()));
    EXPECT_EQ(WaitForCopy(second), kExitSecond);
    EXPECT_TRUE(testsupport::waitFor([&] { return activations == 1; }));
}

// A start while the running copy is ending (it takes the request but does
// not answer): the start waits for its lock and then runs as the first
// copy, instead of ending with nothing on the screen.
TEST_F(SingleInstanceTest, StartDuringTheEndOfTheRunningCopyGoesOn)
{
    testsupport::TempDir dir;
    auto first = std::make_unique<ui::SingleInstance>(QStringLiteral("Kestrin"),
                                                      QString::fromStdString(dir.path()));
    ASSERT_TRUE(first->acquire());
    bool ending = false;
    int activations = 0;
    first->setActivationFilter([&] { return !ending; });
    QObject::connect(first.get(), &ui::SingleInstance::activationRequested, [&] { ++activations; });

    ending = true;
    proc::Child second;
    ASSERT_TRUE(StartCopy(second, "second", dir.path()));
    // The request arrives and goes unanswered; then the copy ends.
    ASSERT_TRUE(testsupport::waitFor([&] { return second.poll() == proc::Child::Running; }));
    testsupport::pumpEvents(1500);
    first.reset();
    EXPECT_EQ(WaitForCopy(second), kExitPrimary);
    EXPECT_EQ(activations, 0);
}
