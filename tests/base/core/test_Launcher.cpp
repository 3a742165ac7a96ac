// Program launcher with real child processes, and the document opener's
// rules over a fake desktop.
#include "base/core/Launcher.h"
#include "base/core/ZfvTable.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using testsupport::TempDirTest;

namespace {

#define U8(text) std::string(reinterpret_cast<const char*>(u8##text))

// A failed conversion marks the test as failed but does not stop it, so the caller goes on with
// whatever out holds. The UTF-8 input is added to the failure message.
std::string Cp932(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(cp932::fromUtf8(utf8, out)) << utf8;
    return out;
}

// Counts its polls; the owner it was given is kept.
class FakePump : public uiport::WaitPump {
public:
    // The hook runs before poll() in each pass, so something the hook changes in pass 2 is seen by
    // the poll() of that same pass. The body runs once before poll() is first asked, so polls is
    // at least 1 after any wait.
    void wait(uiport::WindowHandle o, int intervalMs, const std::function<bool()>& poll) override
    {
        owner = o;
        interval = intervalMs;
        do {
            ++polls;
            if (onPoll) onPoll(polls);
            // A tenth of the requested interval lets real time pass for the child while keeping
            // the tests short; the full interval is still recorded in interval.
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs / 10));
        } while (poll());
    }
    uiport::WindowHandle owner = nullptr;
    int interval = 0;
    int polls = 0;
    std::function<void(int)> onPoll;
};

// Logs each request with a "path:" or "url:" prefix, so a test sees both which of the two calls
// was made and the exact string it got. answer is what the desktop reports back.
class FakeOpener : public uiport::DesktopOpener {
public:
    bool openPath(const std::string& p) override
    {
        opened.push_back("path:" + p);
        return answer;
    }
    bool openUrl(const std::string& u) override
    {
        opened.push_back("url:" + u);
        return answer;
    }
    std::vector<std::string> opened;
    bool answer = true;
};

class LauncherTest : public TempDirTest {
protected:
    // The ports are global and hold plain pointers into this fixture. TearDown has to clear them,
    // or the next user of the ports would reach objects that are already destroyed.
    void SetUp() override
    {
        uiport::ports().wait.store(&pump);
        uiport::ports().opener.store(&opener);
    }
    void TearDown() override
    {
        uiport::ports().wait.store(nullptr);
        uiport::ports().opener.store(nullptr);
    }
    FakePump pump;
    FakeOpener opener;
};

}  // namespace

TEST_F(LauncherTest, RunAndWaitKeepsTheExitCodeAndPollsThroughTheUi)
{
    // Only the address of this variable matters: it stands in for a window handle and is compared
    // with what the pump received.
    int owner = 0;
    int startedPid = 0;
    // The return value 0 says only that the program ran; the child's own code, 5, comes from
    // GetLastExitCode(). The sleep keeps the child alive beyond the first poll, which the check
    // for at least two polls relies on.
    ASSERT_EQ(RunAndWait(&owner, "/bin/sh", {"-c", "sleep 0.3; exit 5"},
                         [&](int pid) { startedPid = pid; }),
              0);
    EXPECT_EQ(GetLastExitCode(), 5);
    EXPECT_GT(startedPid, 0);
    EXPECT_EQ(pump.owner, &owner);
    EXPECT_EQ(pump.interval, kLaunchPollMs);
    EXPECT_GE(pump.polls, 2);

    EXPECT_EQ(RunAndWait(nullptr, "/no/such/program"), -1);
    EXPECT_EQ(RunAndWait(nullptr, nullptr), -1);

    // Without a user interface the wait polls on the calling thread.
    uiport::ports().wait.store(nullptr);
    EXPECT_EQ(RunAndWait(nullptr, "/bin/sh", {"-c", "exit 9"}), 0);
    EXPECT_EQ(GetLastExitCode(), 9);
    EXPECT_EQ(RunAndPoll(nullptr, "/bin/sh", {"-c", "exit 11"}), 0);
    EXPECT_EQ(GetLastExitCode(), 11);
    EXPECT_EQ(RunAndPoll(nullptr, "/no/such/program"), -1);
}

TEST_F(LauncherTest, ArgumentWithBlanksAndTheProgramFolderAsWorkingFolder)
{
    // The program folder is the current folder; the executable lives
    // elsewhere (here: /bin).
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // After -c and the script, sh takes the next word as $0 and the one after it as $1. So "sh" is
    // a filler and the path with the blank must arrive whole as $1.
    const int r = RunAndWait(nullptr, "/bin/sh",
                             {"-c", "pwd -P > pwd.txt; printf '%s' \"$1\" > arg.txt", "sh",
                              "tmp/俳句 集/work.csv"});
    // The current folder belongs to the whole process, so it is put back before r is checked. A
    // failing ASSERT would otherwise leave later tests running inside the temporary folder.
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(r, 0);
    char real[PATH_MAX];
    // pwd -P prints the path with symbolic links resolved, so the expected folder has to be
    // resolved in the same way.
    ASSERT_TRUE(realpath(dir.path().c_str(), real));
    EXPECT_EQ(dir.read("pwd.txt"), std::string(real) + "\n");
    // The child must receive the argument in UTF-8, so the expected text is built with U8 and not
    // from a plain literal.
    EXPECT_EQ(dir.read("arg.txt"), U8("tmp/俳句 集/work.csv"));
}

TEST_F(LauncherTest, AbortWaitEndsTheWaitButNotTheChild)
{
    const std::string marker = dir.file("done");
    pump.onPoll = [](int polls) {
        if (polls == 2) AbortWait();
    };
    const auto t0 = std::chrono::steady_clock::now();
    // The marker path is passed as $0, and the redirection creates that file only after the two
    // seconds of sleep. The file therefore tells whether the child got to its end.
    ASSERT_EQ(RunAndWait(nullptr, "/bin/sh", {"-c", "sleep 2; : > \"$0\"", Cp932(marker)}), 0);
    // The limit lies below the child's 2 seconds, so a wait that ended because the child did would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(GetLastExitCode(), 0);  // unknown: it still runs
    EXPECT_FALSE(dir.exists("done"));
    // The next user-interface wait starts with the flag cleared.
    pump.onPoll = nullptr;
    EXPECT_EQ(RunAndWait(nullptr, "/bin/sh", {"-c", "sleep 0.2; exit 4"}), 0);
    EXPECT_EQ(GetLastExitCode(), 4);
    // The child of the aborted wait finishes on its own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Nobody waits for this child any more, so its end can only be seen through the marker. The 10
    // second limit turns a lost child into a failure instead of a hang.
    while (!dir.exists("done") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(dir.exists("done"));
}

TEST_F(LauncherTest, RunNoWaitAndLaunchProgramOptions)
{
    const std::string marker = dir.file("nowait");
    // The marker is looked for only at the end of the test, since the child may create it at any
    // time after this call returns.
    ASSERT_EQ(RunNoWait("/bin/sh", {"-c", ": > \"$0\"", Cp932(marker)}), 0);
    EXPECT_EQ(GetLastExitCode(), 0);
    EXPECT_EQ(RunNoWait("/no/such/program"), -1);

    const std::string work = dir.file("work");
    const std::string after = dir.file("after");
    ASSERT_TRUE(pfs::makeDir(Cp932(work).c_str()));
    ASSERT_TRUE(pfs::makeDir(Cp932(after).c_str()));
    CZfvTable options;
    ASSERT_EQ(options.SetString(kLaunchOptWorkDir, Cp932(work).c_str()), 0);
    ASSERT_EQ(options.SetString(kLaunchOptAfterDir, Cp932(after).c_str()), 0);

    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    int started = 0;
    // LaunchProgram returns 1 for a started program and 0 for a failure, unlike RunAndWait with 0
    // and -1. The child runs in the work folder, while the calling process ends up in the after
    // folder.
    EXPECT_EQ(LaunchProgram(nullptr, "/bin/sh", {"-c", "pwd -P > here.txt; exit 3"}, kLaunchWaitPoll,
                            &options, [&](int) { ++started; }),
              1);
    char now[PATH_MAX];
    // The folder left by the launch is noted first and the old one restored at once, so the checks
    // below cannot leave the process in the temporary folder.
    ASSERT_TRUE(getcwd(now, sizeof now));
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(GetLastExitCode(), 3);
    EXPECT_EQ(started, 1);
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(work.c_str(), real));
    EXPECT_EQ(dir.read("work/here.txt"), std::string(real) + "\n");
    ASSERT_TRUE(realpath(after.c_str(), real));
    EXPECT_STREQ(now, real);

    // Mode 0 returns at once without the callback; mode 1 waits through the UI.
    EXPECT_EQ(LaunchProgram(nullptr, "/bin/sh", {"-c", "exit 0"}, kLaunchNoWait, nullptr,
                            [&](int) { ++started; }),
              1);
    EXPECT_EQ(started, 1);
    // Reset so that the count below can only come from the wait through the dialog.
    pump.polls = 0;
    EXPECT_EQ(LaunchProgram(nullptr, "/bin/sh", {"-c", "sleep 0.2; exit 6"}, kLaunchWaitDialog,
                            nullptr),
              1);
    EXPECT_EQ(GetLastExitCode(), 6);
    EXPECT_GE(pump.polls, 1);
    EXPECT_EQ(LaunchProgram(nullptr, "/no/such/program", {}, kLaunchWaitPoll, nullptr), 0);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!dir.exists("nowait") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(dir.exists("nowait"));
}

TEST_F(LauncherTest, OpenDocumentAddressesAndFiles)
{
    dir.write("kept.txt", "content");
    const std::string missing = Cp932(dir.file(U8("新規 メモ.txt")));
    // An empty opened means that the desktop must not be asked at all.
    struct Case { std::string target; int result; std::string opened; };
    // The scheme is matched without regard to case and the address is handed on unchanged, blank
    // included. Schemes other than http and https are refused before the opener is called. A
    // missing file is created when its folder exists, but a missing folder gives kOpenDocNotFound.
    const Case cases[] = {
        {"https://example.com/a b?q=1", kOpenDocOk, "url:https://example.com/a b?q=1"},
        {"HTTP://example.com/", kOpenDocOk, "url:HTTP://example.com/"},
        {"mailto:someone@example.com", kOpenDocRefused, ""},
        {"file:///etc/passwd", kOpenDocRefused, ""},
        {"javascript:alert(1)", kOpenDocRefused, ""},
        {"ftp://example.com/x", kOpenDocRefused, ""},
        {"", kOpenDocNotFound, ""},
        {Cp932(dir.file("kept.txt")), kOpenDocOk, "path:" + Cp932(dir.file("kept.txt"))},
        {Cp932(dir.path()), kOpenDocOk, "path:" + Cp932(dir.path())},
        {missing, kOpenDocOk, "path:" + missing},
        {Cp932(dir.file("no/such/folder/x.txt")), kOpenDocNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        opener.opened.clear();
        EXPECT_EQ(OpenDocument(nullptr, c.target.c_str()), c.result);
        // Comparing the whole vector also proves that the opener was called exactly once.
        if (c.opened.empty()) EXPECT_TRUE(opener.opened.empty());
        else EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened});
    }
    EXPECT_EQ(dir.read("kept.txt"), "content");  // an existing file is left as it is
    ASSERT_TRUE(dir.exists(U8("新規 メモ.txt")));
    EXPECT_EQ(dir.read(U8("新規 メモ.txt")), "");  // a missing one was created empty
    EXPECT_EQ(OpenDocument(nullptr, nullptr), kOpenDocNotFound);

    // When the desktop declines, addresses and files give the same result code.
    opener.answer = false;
    EXPECT_EQ(OpenDocument(nullptr, "https://example.com/"), kOpenDocNoOpener);
    EXPECT_EQ(OpenDocument(nullptr, Cp932(dir.file("kept.txt")).c_str()), kOpenDocNoOpener);
    EXPECT_LT(kOpenDocNoOpener, 0);
    EXPECT_LT(kOpenDocRefused, 0);
    EXPECT_LT(kOpenDocNotFound, 0);
}
