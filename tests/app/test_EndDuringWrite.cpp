// The session's end while a worker writes the notebook and does not stop at
// once (a step that cannot stop, a run past its last safe point): the end's
// bound counts from the worker's last sign of progress, not from the
// signal, and only while a run is active. A worker that goes on showing
// progress well past the bound, its signs a second apart, is never cut,
// and the end saves once its run is over; one that stops showing progress
// is cut the bound after its last sign, not before: the process ends with
// code 3 and one line on stderr saying that nothing was saved and what that
// loses since when. What the user-interface thread does after the worker
// is over, however long, is never cut: the end saves after it. Each row
// runs in a process of its own (a stop lasts for the rest of the process,
// and the cut ends it).
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "app/KestrinApp.h"
#include "app/MainFrm.h"
#include "base/core/ProgressDlg.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/ui/QtUiPorts.h"
#include "support/qt/GuiTest.h"

using namespace apptest;

namespace {

using EndDuringWriteTest = KestrinAppTest;

// The end's bound in the program; how long the rows' workers go on after
// the stop, their signs this far apart (more than the end's look at them,
// less than the bound).
constexpr int kBoundMs = 4000;
constexpr int kGoesOnMs = 10000;
constexpr int kSignApartMs = 1000;

using Clock = std::chrono::steady_clock;
// When the rows' worker gave its last sign.
std::atomic<Clock::rep> g_lastSign{0};

// A haiku changed and not saved: what the end's save writes.
bool ChangeAHaiku()
{
    return SD_honbun_get(0) == 0 && SD_honbun_kosin(kSetFieldText, "書き換えた句") == 0 && SD_honbun_set(0, nullptr) == 0;
}

// Signs of progress kSignApartMs apart until ms have gone by since the
// stop, the last one at its end.
void GoOnFor(int ms)
{
    while (ProgressDlgStopping() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        ProgressDlgBeat();
        g_lastSign = Clock::now().time_since_epoch().count();
        const auto now = Clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(kSignApartMs), until - now));
    }
}

int SinceLastSignMs()
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch() -
                                                                     Clock::duration(g_lastSign.load()))
                   .count());
}

// A moment as the cut's line gives it (local time), and with a format of
// its own.
std::string TimeText(std::time_t at, const char* format = "%Y-%m-%d %H:%M:%S")
{
    std::tm local = {};
    char text[32];
    localtime_r(&at, &local);
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The time the notebook's haiku file is given before the start: its last
// save as the start reads it.
std::time_t EarlierSave()
{
    std::tm local = {};
    local.tm_year = 2020 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// A worker deaf to the stop that shows progress, a second apart, until well
// past the bound (counted from the signal) is waited for: nothing ends the
// process while it runs, and the end saves once it is over (code 0).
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
                GoOnFor(kGoesOnMs);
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
// (it hangs) is cut the bound after its last sign, not before: the process
// ends at once, without the save, with code 3 and the line on stderr, which
// names the run as it is (one that writes the notebook, or one that writes
// nothing of it: a backup, a mail) and what is lost since the notebook's
// last save: the one before the start, or the one of this session.
TEST_F(EndDuringWriteTest, AWorkerThatStopsShowingProgressIsCutWithCode3AndALineOnStderr)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string today = "(" + TimeText(std::time(nullptr), "%Y-%m-%d") + "|" +
                              TimeText(std::time(nullptr) + 600, "%Y-%m-%d") + ") [0-9]{2}:[0-9]{2}:[0-9]{2}";
    const char* const wrote = "a worker wrote the notebook";
    const struct Case {
        const char* what;
        ProgressRunKind kind;
        bool savedInTheSession;
        std::string lastSave;  // as the line gives it (a regular expression)
        const char* run;       // how the line names the run
    } cases[] = {
        {"a copy, the save before the start", kRunWritesNotebook, false, TimeText(EarlierSave()), wrote},
        {"a copy, a save in this session", kRunWritesNotebook, true, today, wrote},
        {"an index update", kRunWritesNotebookWhole, false, TimeText(EarlierSave()), wrote},
        {"a backup or a mail", kRunLeavesNotebook, false, TimeText(EarlierSave()),
         "a worker that does not write the notebook ran"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = std::string("Kestrin: the session ended while ") + c.run +
                                 " and it made no progress for 4 s; nothing was saved: every change to the notebook "
                                 "since its last save \\(" +
                                 c.lastSave + "\\), haiku registered, changed, deleted or moved, is lost\n";
        EXPECT_EXIT(
            {
                ui::InstallQtUiPorts();
                if (!pfs::setModTime(GetSettingText(kSetNotebookHaikuFile), int64_t(EarlierSave()) * 1000000000)) _exit(1);
                CMainFrame* frame = Start();
                if (!frame || !ChangeAHaiku()) _exit(1);
                if (c.savedInTheSession && (frame->SaveIfModified(0, kSaveWithoutQuestion) != kSaveOk || !ChangeAHaiku()))
                    _exit(1);
                // The cut, not before the bound after the last sign.
                CKestrinApp::SetSessionExit([](int code) {
                    const int silentMs = SinceLastSignMs();
                    std::fprintf(stderr, "cut %d ms after the last sign\n", silentMs);
                    _exit(silentMs >= kBoundMs ? code : 9);
                });
                QTimer::singleShot(100, [] { std::raise(SIGTERM); });
                ProgressDlgRunWorker(c.kind, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [] {
                    ProgressDlgWaitOpen();
                    GoOnFor(1000);
                    // Hangs: only the cut ends the process.
                    std::this_thread::sleep_for(std::chrono::seconds(60));
                }, nullptr);
                _exit(1);
            },
            ::testing::ExitedWithCode(3), line);
    }
}

// A worker stopped with a lock held that others wait on: inside a progress
// call (its position posted, so the window's update of it waits on the
// window's lock, and so does every look of the user-interface thread at the
// run), or inside a write to the standard streams (whatever else writes to
// them waits, the end's own line and exit among them). The end's bound
// still counts from the worker's last sign: SIGTERM then cuts the process
// with code 3 and the line no sooner than the bound after that sign and
// within a second after it.
TEST_F(EndDuringWriteTest, AWorkerStoppedHoldingALockIsCutWithinTheBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct Case {
        const char* what;
        bool streams;  // else the window's lock
    } cases[] = {
        {"inside a position's post: the window's lock held", false},
        {"inside a write to the standard streams: their locks held", true},
    };
    const std::string line =
        "Kestrin: the session ended while a worker wrote the notebook and it made no progress for 4 s[^\n]*is lost\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                ui::InstallQtUiPorts();
                CMainFrame* frame = Start();
                if (!frame || !ChangeAHaiku()) _exit(1);
                if (c.streams) {
                    // The process's own end, which may touch no stream; not
                    // later than a second after the bound.
                    CKestrinApp::SetSessionExit(nullptr);
                    std::thread([] {
                        while (g_lastSign.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        while (SinceLastSignMs() <= kBoundMs + 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        const char late[] = "no cut within a second after the bound\n";
                        (void)!write(STDERR_FILENO, late, sizeof late - 1);
                        _exit(9);
                    }).detach();
                } else {
                    CKestrinApp::SetSessionExit([](int code) {
                        const int silentMs = SinceLastSignMs();
                        std::fprintf(stderr, "cut %d ms after the last sign\n", silentMs);
                        _exit(silentMs >= kBoundMs && silentMs <= kBoundMs + 1000 ? code : 9);
                    });
                }
                // Right after the last sign: the signal, then a stop well
                // past the bound and its second.
                static const auto stopHere = [] {
                    g_lastSign = Clock::now().time_since_epoch().count();
                    std::raise(SIGTERM);
                    std::this_thread::sleep_for(std::chrono::milliseconds(kBoundMs + 4000));
                };
                if (!c.streams) ProgressDlgSetHeldProbe([] { stopHere(); });
                ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [&c] {
                    ProgressDlgWaitOpen();
                    ProgressDlgSetPos(10);
                    if (c.streams) {
                        flockfile(stdout);
                        flockfile(stderr);
                        stopHere();
                        funlockfile(stderr);
                        funlockfile(stdout);
                    }
                    while (ProgressDlgStopping() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ProgressDlgClose();
                }, nullptr);
                testsupport::pumpEvents(1000);
                std::fprintf(stderr, "no cut\n");
                _exit(1);
            },
            ::testing::ExitedWithCode(3), c.streams ? line : line + "cut [0-9]+ ms after the last sign");
    }
}

// The worker is over, and the user-interface thread's own steps after it
// (a save of its own, as the move's source) take longer than the bound:
// nothing is cut, and the end saves after them (code 0).
TEST_F(EndDuringWriteTest, TheUserInterfaceThreadsWorkAfterTheWorkerIsNeverCut)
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
            ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [] {
                ProgressDlgWaitOpen();
                GoOnFor(500);
                ProgressDlgClose();
            }, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(kBoundMs + 1000));
            const bool cutMeanwhile = exited.load() != -1;
            const bool ended = testsupport::waitFor([] { return exited.load() != -1; });
            if (cutMeanwhile || !ended || exited.load() != 0 || !frame->SessionEnded() || SD_honbun_changed() != 0) {
                std::fprintf(stderr, "cut meanwhile %d, code %d, saved %d\n", int(cutMeanwhile), exited.load(),
                             int(SD_honbun_changed() == 0));
                _exit(2);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
