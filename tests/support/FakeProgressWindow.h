// A progress window for headless tests: its "modal loop" runs on the calling
// thread until the worker asks it to close, recording what it was opened
// with and every position it was told. With abortAtFirstPosition it presses
// the abort button as soon as the worker reports a position; pressAbort
// presses it from any thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/ui/port/UiPort.h"

namespace testsupport {

class FakeProgressWindow : public uiport::ProgressWindow, public uiport::ProgressView {
public:
    int exec(uiport::WindowHandle, uiport::ProgressSession& session) override
    {
        opened = session.state();
        ++runs;
        session.attach(this);
        std::unique_lock<std::mutex> lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (abortPressed_.exchange(false)) {
                lock.unlock();
                const int code = session.handle(uiport::ProgressEvent::AbortButton);
                if (code != 0) return code;
                lock.lock();
            }
            if (queue_.empty()) {
                cv_.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            const uiport::ProgressUpdate u = queue_.front();
            queue_.pop_front();
            // The worker posts with the session's lock held: read the
            // session without holding this window's lock.
            lock.unlock();
            if (u == uiport::ProgressUpdate::Position) {
                positions.push_back(session.state().position);
                if (abortAtFirstPosition) {
                    const int code = session.handle(uiport::ProgressEvent::AbortButton);
                    if (code != 0) return code;
                }
            }
            if (u == uiport::ProgressUpdate::Close) return session.handle(uiport::ProgressEvent::CloseRequest);
            lock.lock();
        }
        lock.unlock();
        session.detach();
        return -99;  // the worker never closed the window
    }
    void post(uiport::ProgressUpdate u) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(u);
        cv_.notify_all();
    }

    void pressAbort()
    {
        abortPressed_ = true;
        cv_.notify_all();
    }

    bool abortAtFirstPosition = false;
    uiport::ProgressState opened;
    std::vector<int> positions;
    int runs = 0;

private:
    std::atomic<bool> abortPressed_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<uiport::ProgressUpdate> queue_;
};

// Puts a FakeProgressWindow in the progress port while it lives, and the
// window that was there back after.
class InstalledFakeProgress {
public:
    InstalledFakeProgress() : previous_(uiport::ports().progress.exchange(&window)) {}
    ~InstalledFakeProgress() { uiport::ports().progress.store(previous_); }
    InstalledFakeProgress(const InstalledFakeProgress&) = delete;
    InstalledFakeProgress& operator=(const InstalledFakeProgress&) = delete;

    FakeProgressWindow window;

private:
    uiport::ProgressWindow* previous_;
};

}  // namespace testsupport
