#include "base/core/ProgressDlg.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::atomic<ProgressHeldProbe> g_heldProbe{nullptr};

using uiport::ProgressEvent;
using uiport::ProgressState;
using uiport::ProgressUpdate;
using uiport::ProgressView;

std::string RunText(const char* text)
{
    if (!text) return std::string();
    const size_t n = std::strlen(text);
    return n <= size_t(kProgressRunTextMax) ? std::string(text, n) : std::string();
}

bool SetterTextFits(const char* text)
{
    return text && std::strlen(text) <= size_t(kProgressSetTextMax);
}

// The process-wide state of the window and the rules of a run.
class ProgressRuns final : public uiport::ProgressSession {
public:
    void setFontPoints(uint8_t points)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fontPoints_ = points;
    }

    // Starts a run: false when one is active. cancel: the worker's flag,
    // raised by a stop.
    bool begin(ProgressRunKind kind, const char* title, const ProgressLines& lines, int icon, int abortMode,
               int visible, std::atomic<int>* cancel = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) return false;
        active_ = true;
        kind_ = kind;
        activeKind_.store(kind);
        workerRunning_ = false;
        ++serial_;
        view_ = nullptr;
        cancel_ = cancel;
        if (cancel_ && stopping_.load()) cancel_->store(1);
        open_.store(false);
        state_ = ProgressState();
        state_.title = RunText(title);
        for (int i = 0; i < 3; ++i) state_.line[i] = RunText(lines.line[i]);
        state_.icon = icon;
        state_.abortMode = abortMode;
        state_.visible = visible != 0;
        state_.fontPoints = fontPoints_;
        state_.position = -1;
        return true;
    }

    int exec(uiport::WindowHandle parent)
    {
        // Once the program is ending no window opens: the run is aborted.
        if (stopping_.load()) return 2;
        uiport::ProgressWindow* window = uiport::ports().progress.load();
        return window ? window->exec(parent, *this) : -1;
    }

    // The run's window is gone (its worker may still run).
    void endWindow()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_ = nullptr;
        open_.store(false);
        endedSerial_ = serial_;
        changed_.notify_all();
    }

    // The run is over: its window is gone and its worker joined.
    void end()
    {
        endWindow();
        finish();
    }

    // The run whose window already went (endWindow) is over.
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = nullptr;
        active_ = false;
        activeKind_.store(0);
    }

    // The worker of the run just begun starts, and returns from its work.
    void setWorkerRunning(bool running)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workerRunning_ = running;
    }

    // ---- ProgressSession (UI thread) ----
    void attach(ProgressView* view) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_) return;
        view_ = view;
        open_.store(view != nullptr);
        openSerial_ = serial_;
        changed_.notify_all();
        // A stop that came before the window was up ends it now.
        if (view_ && stopping_.load()) view_->post(ProgressUpdate::Stop);
    }

    ProgressState state() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }

    int handle(ProgressEvent event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int code = 0;
        const bool abortEnabled = state_.abortMode != 0 && state_.abortMode != 1;
        switch (event) {
        case ProgressEvent::AbortButton:
        case ProgressEvent::WindowClose:
            code = abortEnabled ? 2 : 0;
            break;
        case ProgressEvent::CloseRequest:
            code = 1;
            break;
        case ProgressEvent::Stop:
            code = 2;
            break;
        case ProgressEvent::EscapeKey:
            code = 0;
            break;
        }
        if (code != 0) detachLocked();
        return code;
    }

    void detach() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        detachLocked();
    }

    // ---- worker side ----
    bool isOpen() const { return open_.load(); }

    // The program is ending: the worker's flag goes up and the window ends
    // as aborted; every later run is aborted before its window opens.
    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
        if (cancel_) cancel_->store(1);
        if (view_) view_->post(ProgressUpdate::Stop);
        changed_.notify_all();
    }
    bool stopping() const { return stopping_.load(); }
    // Without the lock: a worker stopped inside a setter holds it.
    int activeKind() const { return activeKind_.load(); }
    bool writerActive()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return active_ && kind_ == kRunWritesNotebook;
    }
    bool wholeWriterRunning()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return active_ && kind_ == kRunWritesNotebookWhole && workerRunning_;
    }

    // The run just begun (for ProgressDlgRunWorker's worker).
    uint64_t currentSerial()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return serial_;
    }

    // bound: the run the calling worker belongs to, 0 when it was started
    // by its caller (then the active run, or the next one).
    int waitOpen(const std::atomic<int>* cancel, uint64_t bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t target = bound ? bound : active_ ? serial_ : serial_ + 1;
        for (;;) {
            if (view_ && openSerial_ == target) return 1;
            if (endedSerial_ >= target || (openSerial_ == target && !view_)) return 0;
            if (cancel && cancel->load() != 0) return -1;
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (view_) view_->post(ProgressUpdate::Close);
    }

    void setPos(int position)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!view_ || !state_.visible || position == state_.position) return;
        state_.position = position;
        view_->post(ProgressUpdate::Position);
        if (ProgressHeldProbe probe = g_heldProbe.load()) probe();
    }

    void setTitle(const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!view_ || !state_.visible || !SetterTextFits(text)) return;
        state_.title = text;
        view_->post(ProgressUpdate::Title);
    }

    void setText(int line, const char* text)
    {
        if (line < 0 || line > 2) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!view_ || !state_.visible || !SetterTextFits(text)) return;
        state_.line[line] = text;
        static constexpr ProgressUpdate kLines[3] = {ProgressUpdate::Line1, ProgressUpdate::Line2,
                                                     ProgressUpdate::Line3};
        view_->post(kLines[line]);
    }

    void setIcon(int icon)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!view_ || !state_.visible) return;
        state_.icon = icon;
        view_->post(ProgressUpdate::Icon);
    }

private:
    void detachLocked()
    {
        view_ = nullptr;
        open_.store(false);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    ProgressState state_;
    ProgressView* view_ = nullptr;
    std::atomic<int>* cancel_ = nullptr;  // the active run's worker flag
    std::atomic<bool> open_{false};
    std::atomic<bool> stopping_{false};
    bool active_ = false;
    std::atomic<int> activeKind_{0};  // active_ ? kind_ : 0, for readers that take no lock
    ProgressRunKind kind_ = kRunLeavesNotebook;  // the active run's (while active_)
    bool workerRunning_ = false;  // its worker has not returned from its work yet
    uint8_t fontPoints_ = 9;
    uint64_t serial_ = 0;       // runs begun
    uint64_t openSerial_ = 0;   // the run whose window was attached last
    uint64_t endedSerial_ = 0;  // the run that ended last
};

// The run a worker of ProgressDlgRunWorker belongs to.
thread_local uint64_t t_boundRun = 0;

ProgressRuns& Runs()
{
    static ProgressRuns runs;
    return runs;
}

ProgressLines MakeLines(const char* l1, const char* l2, const char* l3)
{
    ProgressLines lines;
    lines.line[0] = l1;
    lines.line[1] = l2;
    lines.line[2] = l3;
    return lines;
}

}  // namespace

void ProgressDlgSetFontSize(uint8_t points) { Runs().setFontPoints(points); }

int ProgressDlgRunLines(ProgressRunKind kind, uiport::WindowHandle parent, const char* title,
                        const ProgressLines* lines, int icon, int abortMode, int visible)
{
    ProgressRuns& runs = Runs();
    if (!runs.begin(kind, title, lines ? *lines : ProgressLines(), icon, abortMode, visible)) return -1;
    const int result = runs.exec(parent);
    runs.end();
    return result;
}

int ProgressDlgRun(ProgressRunKind kind, uiport::WindowHandle parent, const char* title, const char* line1,
                   const char* line2, const char* line3, int icon, int abortMode, int visible)
{
    const ProgressLines lines = MakeLines(line1, line2, line3);
    return ProgressDlgRunLines(kind, parent, title, &lines, icon, abortMode, visible);
}

int ProgressDlgRunWorker(ProgressRunKind kind, uiport::WindowHandle parent, const char* title, const char* line1,
                         const char* line2, const char* line3, int icon, int abortMode,
                         int visible, const std::function<void()>& work,
                         std::atomic<int>* cancel)
{
    ProgressRuns& runs = Runs();
    if (!runs.begin(kind, title, MakeLines(line1, line2, line3), icon, abortMode, visible, cancel)) return -1;
    const uint64_t serial = runs.currentSerial();
    runs.setWorkerRunning(true);
    std::thread worker([&work, &runs, serial] {
        t_boundRun = serial;
        work();
        runs.setWorkerRunning(false);
    });
    const int result = runs.exec(parent);
    runs.endWindow();
    if (result != 1 && cancel) cancel->store(1);
    worker.join();
    // Active until the worker is over: a stopped run's window goes at once.
    runs.finish();
    return result;
}

int ProgressDlgIsOpen() { return Runs().isOpen() ? 1 : 0; }

int ProgressDlgIsActive() { return Runs().activeKind() != 0 ? 1 : 0; }

int ProgressDlgActiveKind() { return Runs().activeKind(); }

int ProgressDlgWriterActive() { return Runs().writerActive() ? 1 : 0; }

int ProgressDlgWholeWriterRunning() { return Runs().wholeWriterRunning() ? 1 : 0; }

void ProgressDlgStop() { Runs().stop(); }

int ProgressDlgStopping() { return Runs().stopping() ? 1 : 0; }

namespace {
std::atomic<uint64_t> g_beats{0};
}

namespace progressdetail {
std::atomic<ProgressWalkProbe> walkProbe{nullptr};
}

void ProgressDlgBeat()
{
    g_beats.fetch_add(1, std::memory_order_relaxed);
    if (ProgressWalkProbe probe = progressdetail::walkProbe.load(std::memory_order_relaxed))
        probe(ProgressWalkEvent::Beat);
}

uint64_t ProgressDlgBeats() { return g_beats.load(std::memory_order_relaxed); }

int ProgressDlgStopPoint()
{
    g_beats.fetch_add(1, std::memory_order_relaxed);
    if (ProgressWalkProbe probe = progressdetail::walkProbe.load(std::memory_order_relaxed))
        probe(ProgressWalkEvent::Look);
    return ProgressDlgStopping();
}

namespace {
// Tells the probe of a block's items.
void tellItems(ProgressWalkEvent event, int64_t items)
{
    if (ProgressWalkProbe probe = progressdetail::walkProbe.load(std::memory_order_relaxed))
        for (int64_t k = 0; k < items; ++k) probe(event);
}
}  // namespace

int64_t ProgressDlgLookBlock(int64_t i, int64_t n, bool* stop)
{
    *stop = ProgressDlgStopPoint() != 0;
    const int64_t end = std::min(n, i + kStopPointItems);
    // A walk that stops here takes none of them.
    if (!*stop) tellItems(ProgressWalkEvent::Item, end - i);
    return end;
}

int64_t ProgressDlgSignBlock(int64_t i, int64_t n)
{
    ProgressDlgBeat();
    const int64_t end = std::min(n, i + kProgressSignItems);
    tellItems(ProgressWalkEvent::Step, end - i);
    return end;
}

void ProgressDlgSetWalkProbe(ProgressWalkProbe probe) { progressdetail::walkProbe.store(probe); }

void ProgressDlgSetHeldProbe(ProgressHeldProbe probe) { g_heldProbe.store(probe); }

int ProgressDlgWaitOpen(const std::atomic<int>* cancel)
{
    return Runs().waitOpen(cancel, t_boundRun);
}

void ProgressDlgClose() { Runs().close(); }

// A worker that tells the window where it is goes on.
void ProgressDlgSetPos(int position)
{
    ProgressDlgBeat();
    Runs().setPos(position);
}

void ProgressDlgSetTitle(const char* text) { Runs().setTitle(text); }

void ProgressDlgSetText(int line, const char* text) { Runs().setText(line, text); }

void ProgressDlgSetIcon(int icon) { Runs().setIcon(icon); }
