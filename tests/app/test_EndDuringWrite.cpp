// The session's end while a worker writes the notebook and does not stop at
// once (a step that cannot stop, a run past its last safe point): the end's
// bound counts from the worker's last sign of progress, not from the
// signal. A worker that goes on showing progress well past the bound is
// never cut, and the end saves once its run is over; one that stops
// showing progress is cut the bound after its last sign: the process ends
// with code 3 and one line on stderr saying that nothing was saved. Each
// row runs in a process of its own (a stop lasts for the rest of the
// process, and the cut ends it).
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "app/KestrinApp.h"
#include "app/MainFrm.h"
#include "base/core/ProgressDlg.h"
#include "data/SD_honbun.h"
#include "platform/ui/QtUiPorts.h"
#include "support/qt/GuiTest.h"

using namespace apptest;

namespace {

using EndDuringWriteTest = KestrinAppTest;

// The end's bound in the program, and how long past it the rows' workers
// go on.
constexpr int kBoundMs = 4000;
constexpr int kPastBoundMs = 1500;

// A haiku changed and not saved: what the end's save writes.
bool ChangeAHaiku()
{
    return SD_honbun_get(0) == 0 && SD_honbun_kosin(kSetFieldText, "書き換えた句") == 0 && SD_honbun_set(0, nullptr) == 0;
}

// Signs of progress every 10 ms until ms have gone by since the stop.
void GoOnFor(int ms)
{
    while (ProgressDlgStopping() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        ProgressDlgBeat();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A worker deaf to the stop that shows progress until well past the bound
// (counted from the signal) is waited for: nothing ends the process while
// it runs, and the end saves once it is over (code 0).
TEST_F(EndDuringWriteTest, AWorkerThatGoesOnPastTheBoundIsWaitedForAndTheEndSaves)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui::InstallQtUiPorts();
            CMainFrame* frame = Start();
            if (!frame || !ChangeAHaiku()) _exit(1);
            static std::atomic<int> exited{-1};
            CKestrinApp::SetSessionExit([](int code) { exited = code; });
            QTimer::singleShot(100, [] { std::raise(SIGTERM); });
            std::atomic<bool> endedDuringRun{false};
            ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [&] {
                ProgressDlgWaitOpen();
                GoOnFor(kBoundMs + kPastBoundMs);
                endedDuringRun = exited.load() != -1;
                ProgressDlgClose();
            }, nullptr);
            const bool ended = testsupport::waitFor([] { return exited.load() != -1; });
            if (endedDuringRun || !ended || exited.load() != 0 || !frame->SessionEnded() || SD_honbun_changed() != 0) {
                std::fprintf(stderr, "ended during the run %d, code %d, saved %d\n", int(endedDuringRun.load()),
                             exited.load(), int(SD_honbun_changed() == 0));
                _exit(2);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A worker that shows progress for a while after the signal and then none
// (it hangs) is cut the bound after its last sign: the process ends at
// once, without the save, with code 3 and the line on stderr.
TEST_F(EndDuringWriteTest, AWorkerThatStopsShowingProgressIsCutWithCode3AndALineOnStderr)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui::InstallQtUiPorts();
            CMainFrame* frame = Start();
            if (!frame || !ChangeAHaiku()) _exit(1);
            QTimer::singleShot(100, [] { std::raise(SIGTERM); });
            ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [] {
                ProgressDlgWaitOpen();
                GoOnFor(1000);
                // Hangs: only the cut ends the process.
                std::this_thread::sleep_for(std::chrono::seconds(60));
            }, nullptr);
            _exit(1);
        },
        ::testing::ExitedWithCode(3), "Kestrin: [^\n]*nothing was saved\n");
}

}  // namespace
