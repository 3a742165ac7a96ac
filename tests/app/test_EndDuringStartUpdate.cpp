// The session's end while the start's index update runs: Kestrin started as
// a new process on a notebook that carries the re-index mark (an import or a
// copy wrote it in bulk, and the update was cut before it finished), so the
// view's open updates the index before the main window is up, beside a
// second notebook as every shipped program folder has one. SIGTERM, SIGHUP
// or SIGINT then ends the start before its window: an update on the
// user-interface thread ends first and is saved, as the open saves it; one
// under the progress window stops at a safe point and nothing is saved,
// the notebook's files as they were. The process ends with code 0, the
// single-instance lock and socket are gone, nothing half-made is left, and
// the next start opens the same notebook, updates its index and lists
// every haiku.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "SessionEndChild.h"
#include "app/KestrinApp.h"
#include "base/core/ProgressDlg.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/proc/Process.h"
#include "support/LoadBounds.h"
#include "support/SelfProgram.h"

using namespace apptest;
using namespace sessionend;
namespace fs = std::filesystem;

namespace {

const char kSignalVar[] = "KESTRIN_START_UPDATE_SIGNAL";
const char kDirVar[] = "KESTRIN_START_UPDATE_DIR";

// The notebook's sizes: each update looks at the stop many times; up to
// the first it runs on the user-interface thread, the second is above it
// and runs under the progress window.
constexpr int kInlineHaiku = 3000;
constexpr int kWorkerHaiku = kIndexProgressThreshold + 1000;

std::atomic<int> g_signal{0};
std::string g_dir;

// At the update's first look at the stop, the signal to the process, as the
// session manager or the terminal sends it; a file in the folder tells the
// test that the update was under way. A worker then waits for the end's
// stop (at most a minute), so that the end finds it running.
void SignalAtFirstLook(ProgressWalkEvent event)
{
    if (event != ProgressWalkEvent::Look) return;
    const int sig = g_signal.exchange(0);
    if (sig == 0) return;
    std::ofstream(g_dir + "/signalled") << sig;
    kill(getpid(), sig);
    if (QThread::currentThread() == qApp->thread()) return;
    for (int i = 0; i < 6000 && ProgressDlgStopping() == 0; ++i) usleep(10000);
}

}  // namespace

// The copy: Kestrin as main() starts it in the folder the test names, the
// signal sent from inside the start's update. Never returns.
TEST(EndDuringStartUpdateCopy, Run)
{
    const char* sig = std::getenv(kSignalVar);
    if (!sig) GTEST_SKIP() << "runs only as the copy";
    g_dir = std::getenv(kDirVar);
    ASSERT_TRUE(PrepareCopy(g_dir));
    g_signal = std::atoi(sig);
    ProgressDlgSetWalkProbe(&SignalAtFirstLook);
    auto app = std::make_unique<CKestrinApp>(QString::fromStdString(g_dir + "/run"));
    if (app->InitInstance()) {
        QTimer::singleShot(12 * testsupport::kLoadedWaitMs, [] { _exit(kScriptStuck); });
        QApplication::exec();
    }
    // The start left for the session's end: main() ends so, with code 0.
    const bool left = app->StartupStepReached() == kStartupEnded;
    app->ExitInstance();
    app.reset();
    _exit(left ? 0 : kQuitReturned);
}

namespace {

class EndDuringStartUpdateTest : public SessionEndChildTest {
protected:
    // Notebook 0 of `haiku` haiku as an import leaves it: every haiku new,
    // no index yet, the re-index mark in the file; notebook 1 "折々の句"
    // empty beside it.
    void MakeMarkedNotebook(int haiku)
    {
        SetRegistryFiles(nullptr, nullptr);
        folder.reset();
        MakeFolder();
        MakeNotebook(1, "折々の句", {});
        std::vector<std::string> texts;
        MakeNotebook(0, "取り込んだ句", CorpusHaiku(haiku, texts));
        LoadNotebookList(-1, -1);
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
        int32_t count = 0;
        LeaveAsImported(&count);
        ASSERT_EQ(count, haiku);
    }

    // Starts the copy with this signal and waits for its end: the exit code
    // (128 + the signal when the signal killed it), -1 when it did not end
    // in time and was killed.
    int RunCopyWithSignal(int sig)
    {
        const Environment env({{kSignalVar, std::to_string(sig)}, {kDirVar, folder->dir.path()}});
        proc::Child child;
        const bool started =
            child.start({testsupport::selfProgram(), "--gtest_filter=EndDuringStartUpdateCopy.Run"});
        env.Restore();
        if (!started) return -1;
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 12 * testsupport::kLoadedWaitMs);
        if (child.poll() != proc::Child::Exited) {
            kill(child.pid(), SIGKILL);
            child.wait();
            return -1;
        }
        child.wait();
        return child.exitCode();
    }

    // What is left in the instance folder besides the test's own file.
    std::vector<std::string> LeftInRunFolder() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder->Path("run")))
            if (entry.path().filename() != ".keep") left.push_back(entry.path().filename().string());
        return left;
    }
    // The work files of a save or an import left anywhere in the folder.
    std::vector<std::string> WorkFilesLeft() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder->dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= 4 && name.compare(name.size() - 4, 4, "_$$$") == 0) left.push_back(name);
        }
        return left;
    }
};

TEST_F(EndDuringStartUpdateTest, ASignalDuringTheStartsUpdateEndsTheSessionAndKeepsTheNotebookWithEveryHaiku)
{
    const struct Signal {
        const char* what;
        int signal;
    } endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP (the terminal closed)", SIGHUP}, {"SIGINT (Ctrl+C)", SIGINT}};
    for (const int haiku : {kInlineHaiku, kWorkerHaiku}) {
        for (const Signal& c : endings) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(haiku) + " haiku");
            MakeMarkedNotebook(haiku);
            const auto before = TreeBytes(folder->Path("Data/00000"));
            EXPECT_EQ(RunCopyWithSignal(c.signal), 0);
            EXPECT_EQ(folder->dir.read("signalled"), std::to_string(c.signal)) << "no update at the start";
            EXPECT_EQ(LeftInRunFolder(), std::vector<std::string>{}) << "the lock or the socket left";
            EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
            EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
            if (haiku == kWorkerHaiku) {
                EXPECT_TRUE(TreeBytes(folder->Path("Data/00000")) == before) << "the stopped start saved";
            }
            StartAgain();
            EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0) << "another notebook current";
            EXPECT_EQ(Listed(), haiku);
            app->ExitInstance();
            app.reset();
        }
    }
}

}  // namespace
