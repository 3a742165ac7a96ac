// Real child processes started from argument vectors.
#include "platform/proc/Process.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using testsupport::TempDirTest;

namespace {

// The CP932 form of a UTF-8 path of the test folder.
std::string Cp932(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(cp932::fromUtf8(utf8, out)) << utf8;
    return out;
}

// A UTF-8 literal as a plain char text (narrow literals are CP932).
#define U8(text) std::string(reinterpret_cast<const char*>(u8##text))

// A signal mask line of /proc/<pid>/status ("SigIgn", "SigBlk"), as bits.
unsigned long long SignalMask(const std::string& pid, const std::string& key)
{
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
    }
    ADD_FAILURE() << "no " << key << " for " << pid;
    return ~0ull;
}
unsigned long long Bit(int signal) { return 1ull << (signal - 1); }
// The signals a program may use: the C library keeps those between 31 and
// SIGRTMIN for itself (and sets them up in every program it starts).
unsigned long long ProgramSignals()
{
    unsigned long long bits = 0;
    for (int s = 1; s <= 64; ++s)
        if (s < 32 || s >= SIGRTMIN) bits |= Bit(s);
    return bits;
}

}  // namespace

using ProcessTest = TempDirTest;

TEST_F(ProcessTest, ExitCodesOfEndedChildren)
{
    struct Case { const char* script; int code; };
    for (const Case c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"exit 255", 255},
                         Case{"kill -9 $$", 128 + SIGKILL}, Case{"kill -TERM $$", 128 + SIGTERM}}) {
        SCOPED_TRACE(c.script);
        proc::Child child;
        ASSERT_TRUE(child.start({"/bin/sh", "-c", c.script}));
        EXPECT_GT(child.pid(), 0);
        EXPECT_TRUE(child.wait());
        EXPECT_EQ(child.state(), proc::Child::Exited);
        EXPECT_EQ(child.exitCode(), c.code);
        EXPECT_EQ(proc::runToEnd({"/bin/sh", "-c", c.script}), c.code);
    }
}

TEST_F(ProcessTest, ArgumentsArriveIntact)
{
    const std::string out = dir.file("args.bin");
    // Arguments a shell string would have split, expanded or unquoted; and
    // a CP932 one (表 ends in the byte of a backslash).
    const std::vector<std::string> args = {"a b  c", "it's \"quoted\"", "$HOME `id` ; rm -rf x",
                                           "", "back\\slash", "*", "表示 ソフト.csv"};
    std::vector<std::string> argv = {"/bin/sh", "-c", "printf '%s\\0' \"$@\" > \"$0\"",
                                     Cp932(out)};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(proc::runToEnd(argv), 0);

    std::string want;
    for (const std::string& a : args) {
        std::string utf8;
        ASSERT_TRUE(cp932::toUtf8(a, utf8));
        want += utf8;
        want.push_back('\0');
    }
    EXPECT_EQ(testsupport::readFile(out), want);
}

TEST_F(ProcessTest, MissingProgramIsReported)
{
    struct Case { std::string program; int error; };
    for (const Case& c : {Case{"/nonexistent/folder/prog", ENOENT},
                          Case{"no-such-program-anywhere-4711", ENOENT},
                          Case{Cp932(dir.path()), EACCES}}) {
        SCOPED_TRACE(c.program);
        proc::Child child;
        EXPECT_FALSE(child.start({c.program, "x"}));
        EXPECT_EQ(child.errorNumber(), c.error);
        EXPECT_EQ(child.state(), proc::Child::NotStarted);
        EXPECT_FALSE(child.wait());
        EXPECT_EQ(proc::runToEnd({c.program}), -1);
    }
    proc::Child empty;
    EXPECT_FALSE(empty.start({}));
    EXPECT_EQ(empty.errorNumber(), EINVAL);
    proc::Child badText;
    EXPECT_FALSE(badText.start({"/bin/true", std::string("\x81", 1)}));  // a lone lead byte
    EXPECT_EQ(badText.errorNumber(), EILSEQ);
}

TEST_F(ProcessTest, WorkingFolderAndRelativeProgram)
{
    // A folder whose CP932 name holds a 0x5C second byte.
    const std::string sub = dir.file(U8("作業表"));
    ASSERT_TRUE(pfs::makeDir(Cp932(sub).c_str()));
    const std::string out = dir.file("pwd.txt");
    ASSERT_EQ(proc::runToEnd({"/bin/sh", "-c", "pwd -P > \"$0\"", Cp932(out)}, Cp932(sub)), 0);
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(sub.c_str(), real));
    EXPECT_EQ(testsupport::readFile(out), std::string(real) + "\n");

    // Without a folder the child starts in the caller's current folder.
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(proc::runToEnd({"/bin/sh", "-c", "pwd -P > \"$0\"", Cp932(out)}), 0);
    ASSERT_TRUE(realpath(here, real));
    EXPECT_EQ(testsupport::readFile(out), std::string(real) + "\n");

    // A relative program path is taken from the caller's folder, not from
    // the child's working folder.
    dir.write("tool.sh", "#!/bin/sh\nexit 42\n");
    ASSERT_EQ(chmod(dir.file("tool.sh").c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const int code = proc::runToEnd({"./tool.sh"}, Cp932(sub));
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(code, 42);

    proc::Child missingDir;
    EXPECT_FALSE(missingDir.start({"/bin/true"}, Cp932(dir.file("nowhere"))));
    EXPECT_EQ(missingDir.errorNumber(), ENOENT);
}

TEST_F(ProcessTest, ChildGetsNoOtherOpenFiles)
{
    const int fd = open(dir.path().c_str(), O_RDONLY);  // not close-on-exec
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 57), 57);
    const int code = proc::runToEnd({"/bin/sh", "-c", "test -e /proc/$$/fd/57 && exit 1; exit 0"});
    close(57);
    close(fd);
    EXPECT_EQ(code, 0);
}

TEST_F(ProcessTest, PollSeesTheEndAndDroppedChildrenAreReaped)
{
    proc::Child child;
    ASSERT_TRUE(child.start({"/bin/sleep", "30"}));
    EXPECT_EQ(child.poll(), proc::Child::Running);
    EXPECT_FALSE(child.start({"/bin/true"}));  // one process per object
    kill(child.pid(), SIGKILL);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child.poll() == proc::Child::Running && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(child.state(), proc::Child::Exited);
    EXPECT_EQ(child.exitCode(), 128 + SIGKILL);

    int pid = -1;
    {
        proc::Child dropped;
        ASSERT_TRUE(dropped.start({"/bin/sh", "-c", "sleep 0.1"}));
        pid = dropped.pid();
    }
    // Reaped in the background: the pid disappears instead of staying a zombie.
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < until + std::chrono::seconds(10)) {
        gone = kill(pid, 0) != 0 && errno == ESRCH;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

// The programs ignore SIGPIPE from their start (and one started by nohup
// ignores SIGHUP); what they start begins with every signal at its default
// and none blocked all the same.
TEST_F(ProcessTest, ChildStartsWithDefaultSignals)
{
    struct sigaction pipeBefore = {}, hupBefore = {}, ignore = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipeBefore), 0);
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &hupBefore), 0);
    proc::ignoreBrokenPipes();
    sigset_t usr1, maskBefore;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &maskBefore), 0);

    EXPECT_NE(SignalMask("self", "SigIgn") & Bit(SIGPIPE), 0u);
    proc::Child child;
    const bool started = child.start({"/bin/sleep", "30"});
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    sigaction(SIGHUP, &hupBefore, nullptr);
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    ASSERT_TRUE(started);
    const std::string pid = std::to_string(child.pid());
    EXPECT_EQ(SignalMask(pid, "SigIgn") & ProgramSignals(), 0u);
    EXPECT_EQ(SignalMask(pid, "SigBlk") & ProgramSignals(), 0u);
    kill(child.pid(), SIGKILL);
    child.wait();
}
