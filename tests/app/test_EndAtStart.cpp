// The session's end from the first moment of a start: Kestrin itself (this
// build's program, from its main()) started as a new process in a program
// folder whose notebook of 150,000 haiku carries the re-index mark, as an
// import leaves it, so that the start's last step, the open with its index
// update under the progress window, runs for a while. SIGTERM, SIGHUP or
// SIGINT at a moment of the start (as main() begins, 50 ms and 300 ms after
// the process started, and, in a copy of the program run as main() runs it,
// at the box the start shows before its window once it has mended a cut
// swap) ends the program with code 0: the start leaves between its steps,
// Kestrin.ini stays byte for byte as it was, and the notebook's files too
// (the box's own step done, none after it; on a machine quick enough to
// have the update done and saved before the signal, as it saved them),
// nothing half-made is left, and the single-instance lock and socket are
// gone. A signal that comes before
// main() (the loader still at work) may end the process by its default
// action, leaving nothing. A signal that comes before the application
// object keeps its end, and one ignored when the program was started
// (nohup) stays ignored.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "BuiltPrograms.h"
#include "SessionEndChild.h"
#include "app/KestrinApp.h"
#include "platform/proc/Process.h"
#include "support/LoadBounds.h"
#include "support/SelfProgram.h"
#include "support/TempDir.h"
#include "support/qt/GuiTest.h"

using namespace apptest;
using namespace sessionend;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// main() has begun: among its first statements it ignores SIGPIPE (the
// child is started with every signal at its default).
bool MainBegun(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1)) & 1;
    }
    return false;
}

// The notebook's size: the least that keeps the signal 300 ms after the
// process started inside the start's index update on an idle machine (at
// 100,000 haiku the update is over before then, the list still being
// made, and the window follows within 50 ms).
constexpr int kStartHaiku = 150000;

const char kDirVar[] = "KESTRIN_END_AT_START_DIR";

// When the signal goes.
enum class At {
    Exec,       // at once: the loader is at work, before main()
    MainBegun,  // as soon as main() has begun
    Ms,         // this long after the process started
    Box,        // while the box the start shows before its window is up
};
struct Moment {
    const char* what;
    At at;
    int ms;
};

const Moment kMoments[] = {
    {"at 0 ms (before main)", At::Exec, 0},
    {"as main() begins", At::MainBegun, 0},
    {"at 50 ms", At::Ms, 50},
    {"at 300 ms", At::Ms, 300},
    {"at the box of a mended swap (the copy)", At::Box, 0},
};

const struct Signal {
    const char* what;
    int signal;
} kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

}  // namespace

// The copy for the box: the program as main() runs it, the end's handlers
// first, in the folder the test names; a file "box" in the folder as a box
// of the program comes up. Ends as main() ends.
TEST(EndAtStartCopy, Run)
{
    const char* dir = std::getenv(kDirVar);
    if (!dir) GTEST_SKIP() << "runs only as the copy";
    CKestrinApp::InstallEndHandlers();
    ASSERT_TRUE(PrepareCopy(dir));
    struct BoxUp : QObject {
        std::string dir;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && watched->inherits("CMsgDlg")) std::ofstream(dir + "/box") << "up";
            return false;
        }
    } up;
    up.dir = dir;
    qApp->installEventFilter(&up);
    auto app = std::make_unique<CKestrinApp>(QString::fromStdString(std::string(dir) + "/runtime"));
    const bool windowUp = app->InitInstance();
    const bool left = app->StartupStepReached() == kStartupEnded;
    app->ExitInstance();
    app.reset();
    _exit(!windowUp && left ? 0 : kQuitReturned);
}

namespace {

class EndAtStartTest : public SessionEndChildTest {
protected:
    static void TearDownTestSuite()
    {
        marked.reset();
        SessionEndChildTest::TearDownTestSuite();
    }

    // This row's program folder: notebook 0 of kStartHaiku haiku of the
    // corpus generator's as an import leaves it (every haiku new, no index,
    // the re-index mark), made once per suite.
    void UseMarkedNotebook()
    {
        if (!marked) {
            folder.reset();
            MakeFolder();
            std::vector<std::string> texts;
            MakeNotebook(0, "コーパスの句", CorpusHaiku(kStartHaiku, texts));
            SetSettingInt(kSetCurrentNotebook, 0);
            FlushSettings();
            LeaveAsImported();
            marked = std::make_unique<testsupport::TempDir>();
            fs::copy(folder->dir.path(), marked->file("program"), fs::copy_options::recursive);
        }
        UseCopyOf(marked->file("program"));
    }

    // What the row's folder holds that the start must leave as it was.
    struct Kept {
        std::string ini;
        std::map<std::string, std::string> notebook;
    };
    Kept Keep() const { return {folder->dir.read("Kestrin.ini"), TreeBytes(folder->Path("Data/00000"))}; }

    // Starts Kestrin in the row's folder, its lock and socket in the folder
    // "runtime" (XDG_RUNTIME_DIR), sends sig at the moment and waits for the
    // end. The exit code (128 + the signal when the signal ended the
    // process, -1 when it did not end and was killed); *mainBegun: whether
    // main() had begun when the signal went. For the box, the copy runs in
    // place of the program.
    int Run(const Moment& m, int sig, bool* mainBegun)
    {
        *mainBegun = false;
        const std::string runtime = folder->Path("runtime");
        fs::remove_all(runtime);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        const std::vector<std::string> argv =
            m.at == At::Box ? std::vector<std::string>{testsupport::selfProgram(), "--gtest_filter=EndAtStartCopy.Run"}
                            : std::vector<std::string>{BuiltProgram("Kestrin")};
        const Environment env({{"XDG_RUNTIME_DIR", runtime}, {"SESSION_MANAGER", ""}, {kDirVar, folder->dir.path()}});
        proc::Child child;
        // The child's standard error, for the row's message.
        const int saved = dup(2);
        const int errors = open(folder->Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(errors, 2);
        close(errors);
        const Clock::time_point startedAt = Clock::now();
        const bool started = child.start(argv, folder->dir.path());
        dup2(saved, 2);
        close(saved);
        env.Restore();
        if (!started) {
            ADD_FAILURE() << "Kestrin did not start (" << child.errorNumber() << ")";
            return -1;
        }
        const auto until = startedAt + std::chrono::milliseconds(testsupport::kLoadedWaitMs);
        const auto waitUntil = [&](const std::function<bool()>& state) {
            while (!state() && child.poll() == proc::Child::Running && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            return state() && child.poll() == proc::Child::Running;
        };
        bool reached = true;
        switch (m.at) {
        case At::Exec: break;
        case At::MainBegun: reached = waitUntil([&] { return MainBegun(child.pid()); }); break;
        case At::Ms: std::this_thread::sleep_until(startedAt + std::chrono::milliseconds(m.ms)); break;
        case At::Box: reached = waitUntil([&] { return folder->dir.exists("box"); }); break;
        }
        if (reached && child.poll() == proc::Child::Running) {
            *mainBegun = MainBegun(child.pid());
            clock_gettime(CLOCK_REALTIME, &signalledAt);
            kill(child.pid(), sig);
        }
        EXPECT_TRUE(reached) << "the start never came to the moment (exit " << child.exitCode() << "): "
                             << folder->dir.read("stderr.txt");
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, kEndHangMs);
        if (child.poll() == proc::Child::Running) {
            kill(child.pid(), SIGKILL);
            child.wait();
            return -1;
        }
        child.wait();
        return child.exitCode();
    }

    // The last write to a file under `root` came before the last signal
    // (the file system's clock, on the wall clock).
    bool WrittenBeforeTheSignal(const std::string& root) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            struct stat st = {};
            if (stat(entry.path().c_str(), &st) != 0) return false;
            const timespec& t = st.st_mtim;
            if (t.tv_sec > signalledAt.tv_sec || (t.tv_sec == signalledAt.tv_sec && t.tv_nsec > signalledAt.tv_nsec))
                return false;
        }
        return true;
    }

    // The single-instance lock and socket, and anything else, left in the
    // runtime folder.
    std::vector<std::string> LeftInRuntime() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder->Path("runtime")))
            left.push_back(entry.path().filename().string());
        return left;
    }
    // The work folders of a save or a swap left in the data folder.
    std::vector<std::string> HalfMadeLeft() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder->Path("Data"))) {
            const std::string name = entry.path().filename().string();
            if (name == "99999" || name.find("_$$$") != std::string::npos) left.push_back(name);
        }
        return left;
    }

    timespec signalledAt = {};  // the wall-clock moment of the last signal
    inline static std::unique_ptr<testsupport::TempDir> marked;
};

TEST_F(EndAtStartTest, ASignalDuringTheStartEndsKestrinWithCode0AndLeavesEverythingAsItWas)
{
    for (const Moment& m : kMoments) {
        for (const Signal& s : kSignals) {
            SCOPED_TRACE(std::string(s.what) + " " + m.what);
            UseMarkedNotebook();
            const Kept before = Keep();
            const auto dataBefore = TreeBytes(folder->Path("Data"));
            if (m.at == At::Box) {
                // A save cut between its renames: the start puts the
                // notebook back and says so in a box before its window.
                fs::rename(folder->Path("Data/00000"), folder->Path("Data/00000_$$$"));
            }
            bool mainBegun = false;
            const int code = Run(m, s.signal, &mainBegun);
            std::printf("%s %s: main() %s at the signal, exit %d\n", s.what, m.what, mainBegun ? "begun" : "not begun",
                        code);
            if (mainBegun) {
                EXPECT_EQ(code, 0);
            } else {
                // The loader's default action, or main()'s end.
                EXPECT_TRUE(code == 0 || code == 128 + s.signal) << "exit " << code;
            }
            EXPECT_EQ(LeftInRuntime(), std::vector<std::string>{}) << "the lock or the socket left";
            EXPECT_EQ(HalfMadeLeft(), std::vector<std::string>{});
            EXPECT_EQ(folder->dir.read("Kestrin.ini"), before.ini) << "Kestrin.ini was written";
            if (m.at == At::Box) {
                // The box's step done (the notebook put back), none after it.
                EXPECT_TRUE(TreeBytes(folder->Path("Data")) == dataBefore) << "the data folder was written";
            } else if (TreeBytes(folder->Path("Data/00000")) != before.notebook) {
                // A machine fast enough to have the index update done and
                // saved before the signal: the notebook as the update saved
                // it, whole.
                std::printf("the notebook was written\n");
                EXPECT_TRUE(WrittenBeforeTheSignal(folder->Path("Data/00000"))) << "the notebook was written after the signal";
                EXPECT_EQ(ListedAtTheNextStart(), kStartHaiku) << "the saved notebook does not open whole";
            }
        }
    }
}

// A signal that came before the application object (main() installs the
// handlers first) keeps its end: the object's start leaves at its first
// look, before the single-instance lock is taken (a process of its own: the
// end stops every later progress window of the process).
TEST_F(EndAtStartTest, ASignalBeforeTheApplicationObjectEndsItsStartAtTheFirstLook)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CKestrinApp::InstallEndHandlers();
            std::raise(SIGTERM);
            auto early = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
            const bool up = early->InitInstance();
            const int step = early->StartupStepReached();
            std::vector<std::string> made;
            for (const auto& entry : fs::directory_iterator(folder->Path("run")))
                if (entry.path().filename() != ".keep") made.push_back(entry.path().filename().string());
            early->ExitInstance();
            early.reset();
            std::fprintf(stderr, "up %d, step %d, %zu made\n", int(up), step, made.size());
            _exit(!up && step == kStartupEnded && made.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Started under nohup, SIGHUP as main() begins ends nothing: the start goes
// on to its window, and SIGTERM then ends the session with code 0.
TEST_F(EndAtStartTest, AnEndingSignalIgnoredAtTheStartStaysIgnored)
{
    UseMarkedNotebook();
    bool mainBegun = false;
    const std::string runtime = folder->Path("runtime");
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const Environment env({{"XDG_RUNTIME_DIR", runtime}, {"SESSION_MANAGER", ""}});
    proc::Child child;
    const bool started = child.start({"nohup", BuiltProgram("Kestrin")}, folder->dir.path());
    env.Restore();
    ASSERT_TRUE(started);
    const auto until = Clock::now() + std::chrono::milliseconds(testsupport::kLoadedWaitMs);
    while (!(mainBegun = MainBegun(child.pid())) && child.poll() == proc::Child::Running && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(mainBegun);
    kill(child.pid(), SIGHUP);
    testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 1000);
    EXPECT_EQ(child.poll(), proc::Child::Running) << "the ignored SIGHUP ended the program (exit " << child.exitCode()
                                                  << ")";
    if (child.poll() == proc::Child::Running) kill(child.pid(), SIGTERM);
    testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, kEndHangMs);
    if (child.poll() == proc::Child::Running) kill(child.pid(), SIGKILL);
    child.wait();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(LeftInRuntime(), std::vector<std::string>{}) << "the lock or the socket left";
}

}  // namespace
