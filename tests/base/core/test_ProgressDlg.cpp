// Rules of the progress window with real worker threads and a fake window
// that runs its "modal loop" on the test thread.
#include "base/core/ProgressDlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using uiport::ProgressEvent;
using uiport::ProgressState;
using uiport::ProgressUpdate;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class FakeWindow : public uiport::ProgressWindow, public uiport::ProgressView {
public:
    bool refuse = false;
    int attachDelayMs = 0;
    std::vector<ProgressEvent> eventsAtOpen;
    // Called on the "UI thread" for every update handled; may answer with
    // an event to deliver.
    std::function<bool(ProgressUpdate, ProgressEvent&)> react;
    // Called on the "UI thread" before the window is attached, and once it is.
    std::function<void()> beforeAttach;
    std::function<void()> whileOpen;

    std::vector<ProgressUpdate> handled;
    ProgressState first;
    ProgressState last;
    int execs = 0;

    int exec(uiport::WindowHandle, uiport::ProgressSession& session) override
    {
        ++execs;
        if (refuse) return -1;
        SleepMs(attachDelayMs);
        first = session.state();
        if (beforeAttach) beforeAttach();
        session.attach(this);
        if (whileOpen) whileOpen();
        for (ProgressEvent e : eventsAtOpen)
            if (int code = session.handle(e)) return code;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock<std::mutex> lock(mutex_);
        while (std::chrono::steady_clock::now() < until) {
            if (queue_.empty()) {
                cv_.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            const ProgressUpdate u = queue_.front();
            queue_.pop_front();
            lock.unlock();
            last = session.state();
            handled.push_back(u);
            int code = 0;
            ProgressEvent e;
            if (u == ProgressUpdate::Close) code = session.handle(ProgressEvent::CloseRequest);
            else if (u == ProgressUpdate::Stop) code = session.handle(ProgressEvent::Stop);
            else if (react && react(u, e)) code = session.handle(e);
            if (code) return code;
            lock.lock();
        }
        session.detach();
        return -99;  // the worker never closed the window
    }

    void post(ProgressUpdate u) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(u);
        cv_.notify_all();
    }

    size_t count(ProgressUpdate u) const { return std::count(handled.begin(), handled.end(), u); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<ProgressUpdate> queue_;
};

class ProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override { uiport::ports().progress.store(&window); }
    void TearDown() override { uiport::ports().progress.store(nullptr); }

    int runWorker(int abortMode, int visible, const std::function<void()>& work,
                  std::atomic<int>* cancel = nullptr)
    {
        return ProgressDlgRunWorker(kRunWritesNotebook, nullptr, "title", "line one", "しばらくお待ち下さい。", nullptr,
                                    uiport::kIconApplication, abortMode, visible, work, cancel);
    }

    FakeWindow window;
};

}  // namespace

TEST_F(ProgressDlgTest, WorkerDoneBeforeTheWindowOpensStillClosesIt)
{
    window.attachDelayMs = 100;
    std::atomic<int> waited{-5};
    int result = 0;
    const int r = runWorker(1, 1, [&] {
        result = 42;  // all the work, before the window exists
        waited = ProgressDlgWaitOpen();
        ProgressDlgClose();
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ(result, 42);  // the worker was joined
    EXPECT_EQ(ProgressDlgIsOpen(), 0);
    EXPECT_EQ(window.first.title, "title");
    EXPECT_EQ(window.first.line[1], "しばらくお待ち下さい。");
    EXPECT_EQ(window.first.line[2], "");
    EXPECT_EQ(window.first.icon, uiport::kIconApplication);
}

TEST_F(ProgressDlgTest, WorkerStartedBeforeTheRunWaitsForIt)
{
    std::atomic<int> waited{-5};
    std::thread worker([&] {
        waited = ProgressDlgWaitOpen();
        for (int i = 0; i <= 100; i += 10) ProgressDlgSetPos(i);
        ProgressDlgClose();
    });
    SleepMs(50);
    const int r = ProgressDlgRun(kRunWritesNotebook, nullptr, "t", nullptr, nullptr, nullptr, 0, 1, 1);
    worker.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ(window.count(ProgressUpdate::Position), 11u);
}

TEST_F(ProgressDlgTest, AbortEndsTheRunAndCancelsTheWorker)
{
    window.react = [](ProgressUpdate u, ProgressEvent& e) {
        e = ProgressEvent::AbortButton;
        return u == ProgressUpdate::Position;
    };
    std::atomic<int> cancel{0};
    std::atomic<bool> sawOpenAfterAbort{true};
    int steps = 0;
    const int r = runWorker(2, 1, [&] {
        if (ProgressDlgWaitOpen(&cancel) != 1) return;
        for (int i = 0; cancel.load() == 0 && i < 100000; ++i) {
            ProgressDlgSetPos(i % 100);
            ++steps;
            SleepMs(1);
        }
        sawOpenAfterAbort = ProgressDlgIsOpen() != 0;
        ProgressDlgClose();  // finds no window
    }, &cancel);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(cancel.load(), 1);
    EXPECT_FALSE(sawOpenAfterAbort.load());
    EXPECT_LT(steps, 100000);
}

TEST_F(ProgressDlgTest, ButtonEscapeAndWindowCloseByMode)
{
    struct Case { int mode; ProgressEvent event; int result; };
    const Case cases[] = {
        {0, ProgressEvent::AbortButton, 1}, {1, ProgressEvent::AbortButton, 1},
        {2, ProgressEvent::AbortButton, 2}, {7, ProgressEvent::AbortButton, 2},
        {0, ProgressEvent::EscapeKey, 1},   {1, ProgressEvent::EscapeKey, 1},
        {2, ProgressEvent::EscapeKey, 1},   {0, ProgressEvent::WindowClose, 1},
        {1, ProgressEvent::WindowClose, 1}, {2, ProgressEvent::WindowClose, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " event " << int(c.event));
        window.eventsAtOpen = {c.event};
        std::atomic<int> cancel{0};
        const int r = runWorker(c.mode, 1, [&] {
            if (ProgressDlgWaitOpen(&cancel) == 1) {
                SleepMs(30);
                ProgressDlgClose();
            }
        }, &cancel);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(cancel.load(), c.result == 1 ? 0 : 1);
    }
}

TEST_F(ProgressDlgTest, RefusedWindowTellsTheWorker)
{
    window.refuse = true;
    std::atomic<int> cancel{0};
    std::atomic<int> waited{-5};
    const int r = runWorker(1, 1, [&] {
        waited = ProgressDlgWaitOpen(&cancel);
        ProgressDlgClose();
    }, &cancel);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(waited.load(), 0);
    EXPECT_EQ(cancel.load(), 1);

    uiport::ports().progress.store(nullptr);  // no window at all
    EXPECT_EQ(ProgressDlgRun(kRunWritesNotebook, nullptr, "t", nullptr, nullptr, nullptr, 0, 1, 1), -1);
}

TEST_F(ProgressDlgTest, SecondRunWhileOneIsActiveIsRefused)
{
    int nested = 0;
    window.whileOpen = [&] {
        nested = ProgressDlgRun(kRunWritesNotebook, nullptr, "again", nullptr, nullptr, nullptr, 0, 1, 1);
        ProgressDlgClose();
    };
    EXPECT_EQ(ProgressDlgRun(kRunWritesNotebook, nullptr, "t", nullptr, nullptr, nullptr, 0, 1, 1), 1);
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(window.execs, 1);
}

TEST_F(ProgressDlgTest, TextLengthsAndLineNumbers)
{
    const std::string t510(510, 'a'), t511(511, 'b'), t512(512, 'c');
    std::vector<ProgressState> seen;
    window.react = [&](ProgressUpdate, ProgressEvent&) { return false; };
    const int r = ProgressDlgRunWorker(kRunWritesNotebook, nullptr, t511.c_str(), t510.c_str(), t511.c_str(), "x", 0, 1, 1,
                                       [&] {
                                           ProgressDlgWaitOpen();
                                           ProgressDlgSetTitle(t511.c_str());
                                           ProgressDlgSetText(0, t512.c_str());  // ignored
                                           ProgressDlgSetText(2, t511.c_str());
                                           ProgressDlgSetText(3, "no such line");
                                           ProgressDlgSetText(-1, "no such line");
                                           ProgressDlgSetText(1, nullptr);
                                           ProgressDlgSetTitle(nullptr);
                                           ProgressDlgClose();
                                       },
                                       nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(window.first.title, "");     // 511 bytes: left out by the run
    EXPECT_EQ(window.first.line[0], t510); // 510 bytes: taken
    EXPECT_EQ(window.first.line[1], "");
    EXPECT_EQ(window.first.line[2], "x");
    EXPECT_EQ(window.last.title, t511);    // 511 bytes: taken by the setter
    EXPECT_EQ(window.last.line[0], t510);
    EXPECT_EQ(window.last.line[2], t511);
    EXPECT_EQ(window.count(ProgressUpdate::Title), 1u);
    EXPECT_EQ(window.count(ProgressUpdate::Line1), 0u);
    EXPECT_EQ(window.count(ProgressUpdate::Line2), 0u);
    EXPECT_EQ(window.count(ProgressUpdate::Line3), 1u);
}

TEST_F(ProgressDlgTest, PositionOnlyWhenChangedAndNothingWhenInvisible)
{
    struct Case { int visible; size_t positions, titles, icons; };
    for (const Case c : {Case{1, 3, 1, 1}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(c.visible);
        window.handled.clear();
        std::atomic<int> openSeen{0};
        const int r = runWorker(1, c.visible, [&] {
            ProgressDlgWaitOpen();
            openSeen = ProgressDlgIsOpen();
            ProgressDlgSetPos(10);
            ProgressDlgSetPos(10);
            ProgressDlgSetPos(20);
            ProgressDlgSetPos(20);
            ProgressDlgSetPos(10);
            ProgressDlgSetTitle("new title");
            ProgressDlgSetIcon(uiport::kIconWarning);
            ProgressDlgClose();
        });
        EXPECT_EQ(r, 1);  // Close ends an invisible window too
        EXPECT_EQ(openSeen.load(), 1);
        EXPECT_EQ(window.count(ProgressUpdate::Position), c.positions);
        EXPECT_EQ(window.count(ProgressUpdate::Title), c.titles);
        EXPECT_EQ(window.count(ProgressUpdate::Icon), c.icons);
        EXPECT_EQ(window.first.visible, c.visible != 0);
        if (c.visible) {
            EXPECT_EQ(window.last.icon, uiport::kIconWarning);
            EXPECT_EQ(window.last.title, "new title");
        }
    }
}

TEST_F(ProgressDlgTest, FontSizeStaysForLaterRunsAndSettersAfterARunDoNothing)
{
    ProgressDlgSetFontSize(14);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(runWorker(1, 1, [] {
            ProgressDlgWaitOpen();
            ProgressDlgClose();
        }), 1);
        EXPECT_EQ(window.first.fontPoints, 14);
        EXPECT_EQ(window.first.position, -1);  // reset by each run
    }
    ProgressDlgSetFontSize(9);
    window.handled.clear();
    ProgressDlgSetPos(50);
    ProgressDlgSetText(0, "late");
    ProgressDlgClose();
    EXPECT_EQ(ProgressDlgIsOpen(), 0);
    // A worker that waits after the last run ended waits for the next one;
    // with a cancel flag it can give up.
    std::atomic<int> cancel{1};
    EXPECT_EQ(ProgressDlgWaitOpen(&cancel), -1);
}

// The program ends (a stop lasts for the rest of the process, so each row
// runs in a process of its own): the run ends as aborted whatever its
// abort mode, the worker's cancel flag is raised and it sees the stop; a
// later run returns 2 at once without a window, its worker still started,
// cancelled.
TEST_F(ProgressDlgTest, AStopEndsTheRunWhateverItsAbortModeAndEveryLaterOne)
{
    for (int abortMode : {0, 1, 2}) {
        SCOPED_TRACE(abortMode);
        EXPECT_EXIT(
            {
                window.whileOpen = [] { ProgressDlgStop(); };
                std::atomic<int> cancel{0};
                std::atomic<bool> sawStop{false};
                const int r = runWorker(abortMode, 1, [&] {
                    ProgressDlgWaitOpen(&cancel);
                    for (int i = 0; i < 2000 && cancel.load() == 0; ++i) SleepMs(1);
                    sawStop = cancel.load() != 0 && ProgressDlgStopping() == 1;
                    ProgressDlgClose();
                }, &cancel);
                if (r != 2 || !sawStop) {
                    std::fprintf(stderr, "run %d, stop seen %d\n", r, int(sawStop));
                    _exit(1);
                }
                const int execs = window.execs;
                std::atomic<int> laterCancel{0};
                std::atomic<bool> ran{false};
                const int later = runWorker(abortMode, 1, [&] {
                    // No window comes: the run ended without one (0), or its
                    // flag, raised as it began, came first (-1), as the worker's
                    // thread is quicker or slower than the run's end.
                    const int waited = ProgressDlgWaitOpen(&laterCancel);
                    ran = waited == 0 || waited == -1;
                }, &laterCancel);
                if (later != 2 || !ran || laterCancel.load() != 1 || window.execs != execs ||
                    ProgressDlgIsActive() != 0) {
                    std::fprintf(stderr, "later run %d, ran %d, windows %d\n", later, int(ran), window.execs - execs);
                    _exit(2);
                }
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The program ends while a run's window is being made, before it is
// attached: the window ends as aborted as soon as it is up, whatever its
// abort mode, though the worker has no cancel flag and would close it
// only once its work is done.
TEST_F(ProgressDlgTest, AStopBeforeTheWindowIsAttachedEndsItAsItComesUp)
{
    for (int abortMode : {0, 1, 2}) {
        SCOPED_TRACE(abortMode);
        EXPECT_EXIT(
            {
                window.beforeAttach = [] { ProgressDlgStop(); };
                std::atomic<int> waited{-9};
                const int r = runWorker(abortMode, 1, [&] {
                    waited = ProgressDlgWaitOpen();
                    ProgressDlgClose();
                });
                if (r != 2 || window.count(ProgressUpdate::Stop) != 1) {
                    std::fprintf(stderr, "run %d, stops %zu, waited %d\n", r, window.count(ProgressUpdate::Stop),
                                 waited.load());
                    _exit(1);
                }
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// What the session's end waits through: each of these is a sign that the
// worker goes on (the count of signs goes up by one), with or without a
// window, and each block is as long as its kind allows.
TEST_F(ProgressDlgTest, EveryLookPositionAndBlockIsASignOfProgress)
{
    const struct Case {
        const char* what;
        std::function<int64_t()> sign;  // the block's end, or -1 for none
        int64_t blockEnd;
    } cases[] = {
        {"a look at the stop", [] { return ProgressDlgStopPoint(), int64_t(-1); }, -1},
        {"a new position", [] { return ProgressDlgSetPos(37), int64_t(-1); }, -1},
        {"the same position again", [] { return ProgressDlgSetPos(37), int64_t(-1); }, -1},
        {"a beat", [] { return ProgressDlgBeat(), int64_t(-1); }, -1},
        {"a walk's block",
         [] {
             bool stop = true;
             const int64_t end = ProgressDlgLookBlock(100, 5000, &stop);
             return stop ? -2 : end;
         },
         100 + kStopPointItems},
        {"a walk's last block", [] {
             bool stop = true;
             const int64_t end = ProgressDlgLookBlock(4500, 5000, &stop);
             return stop ? -2 : end;
         },
         5000},
        {"a block of a step that cannot stop", [] { return ProgressDlgSignBlock(100, 1 << 20); },
         100 + kProgressSignItems},
        {"the last block of a step that cannot stop", [] { return ProgressDlgSignBlock(100, 5000); }, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = ProgressDlgBeats();
        EXPECT_EQ(c.sign(), c.blockEnd);
        EXPECT_EQ(ProgressDlgBeats(), before + 1);
    }
}
