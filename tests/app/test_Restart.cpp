// The restart program "ReStart.sub" as a real child process, against a
// stand-in Kestrin (a script that records each start) whose lock this test
// holds: it waits while the lock is held and then starts the program once,
// in the program folder and without arguments; it gives up at its time
// limit without starting anything; wrong arguments start nothing.
#include <gtest/gtest.h>

#include <QLockFile>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/ui/SingleInstance.h"
#include "support/TempDir.h"

namespace {

std::string RestartProgram()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? size_t(n) : 0);
    return exe.substr(0, exe.rfind('/')) + "/../ReStart.sub";
}

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lock lives in the runtime folder, here one of the test's own.
        runtime = dir.file("run");
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) oldRuntime = old;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Arguments are CP932 texts, as Kestrin passes them; the folder's
        // name on the disk is UTF-8.
        work = dir.file("プログラム");
        ASSERT_TRUE(pfs::makeDir(work));
        ASSERT_TRUE(pfs::toNative(work, workNative));
        marker = dir.file("started.txt");
        standIn = dir.file("Kestrin stand-in");
        dir.write("Kestrin stand-in", "#!/bin/sh\necho \"$PWD $#\" >> '" + marker + "'\n");
        ASSERT_EQ(chmod(standIn.c_str(), 0755), 0);
        ASSERT_EQ(access(RestartProgram().c_str(), X_OK), 0) << RestartProgram();
    }
    void TearDown() override
    {
        if (oldRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    }

    std::vector<std::string> Argv(const std::string& extra = std::string()) const
    {
        std::vector<std::string> argv = {RestartProgram(), "-Mode=Restore", "-MutexKey=\"Kestrin\"",
                                         "-ExeName=" + standIn, "-WorkPath=" + work};
        if (!extra.empty()) argv.push_back(extra);
        return argv;
    }
    // Waits (at most 20 s) until the child has ended; its exit code, or -1.
    static int Finish(proc::Child& child)
    {
        for (int i = 0; i < 2000 && child.poll() == proc::Child::Running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return child.state() == proc::Child::Exited ? child.exitCode() : -1;
    }
    // The starts the stand-in recorded, once it has had time to write.
    std::string Starts(bool expectOne) const
    {
        for (int i = 0; expectOne && i < 500 && dir.read("started.txt").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return dir.read("started.txt");
    }

    testsupport::TempDir dir;
    std::string runtime, work, workNative, marker, standIn, oldRuntime;
};

TEST_F(RestartTest, WaitsForTheLockThenStartsTheProgramOnce)
{
    QLockFile lock(ui::instanceLockPath(QStringLiteral("Kestrin")));
    ASSERT_TRUE(lock.tryLock(0));
    ASSERT_TRUE(lock.fileName().startsWith(QString::fromStdString(runtime)));

    proc::Child child;
    ASSERT_TRUE(child.start(Argv()));
    // While the lock is held, nothing is started.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(child.poll(), proc::Child::Running);
    EXPECT_TRUE(dir.read("started.txt").empty());

    lock.unlock();
    EXPECT_EQ(Finish(child), 0);
    EXPECT_EQ(Starts(true), workNative + " 0\n");
    // The restart program leaves the lock free for the program it started.
    QLockFile again(ui::instanceLockPath(QStringLiteral("Kestrin")));
    EXPECT_TRUE(again.tryLock(0));
}

TEST_F(RestartTest, GivesUpAtItsTimeLimit)
{
    QLockFile lock(ui::instanceLockPath(QStringLiteral("Kestrin")));
    ASSERT_TRUE(lock.tryLock(0));
    proc::Child child;
    ASSERT_TRUE(child.start(Argv("-WaitLimit=1")));
    EXPECT_EQ(Finish(child), 1);
    EXPECT_TRUE(Starts(false).empty());
}

TEST_F(RestartTest, AFreeLockStartsAtOnce)
{
    proc::Child child;
    ASSERT_TRUE(child.start(Argv()));
    EXPECT_EQ(Finish(child), 0);
    EXPECT_EQ(Starts(true), workNative + " 0\n");
}

TEST_F(RestartTest, WrongArgumentsStartNothing)
{
    // A copy of the stand-in without the execute bit, and a stand-in the
    // relative name would find in the child's working folder.
    const std::string script = dir.read("Kestrin stand-in");
    dir.write("not executable", script);
    dir.write("standin", script);
    ASSERT_EQ(chmod(dir.file("standin").c_str(), 0755), 0);
    // Held throughout: a refusal must come up front, not after the wait.
    QLockFile lock(ui::instanceLockPath(QStringLiteral("Kestrin")));
    ASSERT_TRUE(lock.tryLock(0));
    const std::vector<std::string> good = {RestartProgram(), "-Mode=Restore", "-MutexKey=Kestrin",
                                           "-ExeName=" + standIn, "-WorkPath=" + work};
    auto with = [&good](size_t at, const std::string& arg) {
        std::vector<std::string> argv = good;
        if (at < argv.size()) argv[at] = arg;
        else argv.push_back(arg);
        return argv;
    };
    const std::vector<std::vector<std::string>> cases = {
        {RestartProgram()},
        with(1, "-Mode=Update"),
        {RestartProgram(), "-Mode=Restore", "-ExeName=" + standIn, "-WorkPath=" + work},
        with(3, "-ExeName=Kestrin stand-in"),
        with(3, "-ExeName=./standin"),
        with(3, "-ExeName=" + marker),
        with(3, "-ExeName=" + dir.file("not executable")),
        with(4, "-WorkPath=" + work + "/ない"),
        with(5, "-Other=1"),
        with(5, "-WaitLimit=3601"),
        with(5, "-WaitLimit=-1"),
    };
    for (const auto& argv : cases) {
        proc::Child child;
        ASSERT_TRUE(child.start(argv, dir.path()));
        EXPECT_EQ(Finish(child), 2) << argv.back();
    }
    EXPECT_TRUE(Starts(false).empty());
}

}  // namespace
