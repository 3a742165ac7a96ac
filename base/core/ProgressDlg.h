// The modal progress window for long operations on a worker thread: the
// rules of a run and the functions the worker drives. The window itself is
// the ProgressWindow port (platform/ui/port/UiPort.h), on Qt
// platform/ui/ProgressDialog; without an installed port every run fails
// with -1.
//
// One window per process; one run at a time (a second run while one is
// active is refused with -1). The texts shared between the worker and the
// window are guarded by a lock; updates reach the window as queued posts,
// so the worker never waits for the user-interface thread.
//
// Protocol (ProgressDlgRunWorker does all of it):
//   UI thread:  ProgressDlgSetFontSize(14); start the worker;
//               r = ProgressDlgRun(kind, ...);   // 1 closed by the worker, 2 abort, -1 no window
//               if (r != 1) set the worker's cancel flag; join the worker; read its result.
//   worker:     if (ProgressDlgWaitOpen(&cancel) == 1) { work, ProgressDlgSetPos(...) ... }
//               store the result; ProgressDlgClose();
//
// Abort modes: 0 no button, 1 button shown disabled, anything else enabled.
// Esc ends nothing in any mode. A close request from the window manager is
// ignored in modes 0 and 1 and acts as the abort button otherwise.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/ui/port/UiPort.h"

// Longest text a run takes (a longer one leaves its line empty) and the
// longest text the setters take (longer ones are ignored), in bytes.
constexpr int kProgressRunTextMax = 510;
constexpr int kProgressSetTextMax = 511;

// What a run does to the open notebook, told by every run at its start.
// A run that writes the notebook (its table, index, folders or stores) or
// races its save (reads what the save changes, or works in its folders)
// keeps the session's save from running beside it: the display's end then
// saves nothing. A run whose worker alone writes the notebook and leaves it
// whole wherever it stops (its caller has nothing to put back) is stopped
// by the display's end, which saves once that worker is over. Any other run
// (a request, a copy into a folder of its own) may be cut short by the save.
enum ProgressRunKind : int {
    kRunWritesNotebook = 1,
    kRunLeavesNotebook = 2,
    kRunWritesNotebookWhole = 3,
};

// Point size of the window's font for this and every later run.
void ProgressDlgSetFontSize(uint8_t points);

// Shows the window modally over parent (UI thread) until the worker closes
// it (1) or the abort button is pressed (2); -1 when no window could be
// opened or another run is active. Texts may be null.
int ProgressDlgRun(ProgressRunKind kind, uiport::WindowHandle parent, const char* title, const char* line1,
                   const char* line2, const char* line3, int icon, int abortMode, int visible);

// The three lines of ProgressDlgRunLines; a null pointer is an empty line.
struct ProgressLines {
    const char* line[3] = {nullptr, nullptr, nullptr};
};
int ProgressDlgRunLines(ProgressRunKind kind, uiport::WindowHandle parent, const char* title,
                        const ProgressLines* lines, int icon, int abortMode, int visible);

// Runs work on a worker thread under the window (as ProgressDlgRun) and
// joins the worker before it returns, so the caller may read the worker's
// result at once. When the result is not 1 and cancel is given, *cancel is
// set to 1 before the join. -1 without starting the worker when another run
// is active. work should begin with ProgressDlgWaitOpen and end with
// ProgressDlgClose.
int ProgressDlgRunWorker(ProgressRunKind kind, uiport::WindowHandle parent, const char* title, const char* line1,
                         const char* line2, const char* line3, int icon, int abortMode,
                         int visible, const std::function<void()>& work,
                         std::atomic<int>* cancel);

// 1 while the window exists.
int ProgressDlgIsOpen();

// 1 while a run is active: from its start until its window is gone and
// the worker of ProgressDlgRunWorker has returned (a stopped run's window
// goes at once, its worker later).
int ProgressDlgIsActive();
// The active run's kind, 0 when none is active. Neither this nor
// ProgressDlgIsActive takes the lock of the window's state, so a thread
// that must not wait on a worker (one stopped inside a setter holds that
// lock) may ask.
int ProgressDlgActiveKind();
// 1 while a run that writes the notebook (kRunWritesNotebook) is active.
int ProgressDlgWriterActive();
// 1 while the active run is of kind kRunWritesNotebookWhole and its worker
// has not returned from its work.
int ProgressDlgWholeWriterRunning();

// The program is ending (any thread): the active run's cancel flag is set,
// its window ends as aborted (2) whatever its abort mode, and every later
// run returns 2 without a window (its worker still runs, cancelled).
// Workers without a cancel flag look at ProgressDlgStopping at their safe
// points. Lasts for the rest of the process.
void ProgressDlgStop();
// 1 once ProgressDlgStop was called.
int ProgressDlgStopping();

// ---- a worker's stop points and signs of progress ----
// The session's end waits for the active run as long as its worker shows
// signs of going on, and cuts it only after a stretch without one. Every
// look at the stop (ProgressDlgStopPoint), every position given
// (ProgressDlgSetPos) and every ProgressDlgBeat is such a sign: each adds
// one to ProgressDlgBeats.
//
// A worker walks many items in blocks, so that its loops over them stay as
// they are and the looks and signs cost nothing per item:
//   a walk that can stop looks at the stop before each block of at most
//   kStopPointItems items,
//       for (int64_t i = 0; i < n;) {
//           bool stop;
//           const int64_t end = ProgressDlgLookBlock(i, n, &stop);
//           if (stop) return stopped;  // the program is ending
//           for (; i < end; ++i) ...
//       }
//   and a step that cannot stop (a sort, a merge, the writes) gives a sign
//   before each block of at most kProgressSignItems items,
//       for (int64_t i = 0; i < n;)
//           for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) ...

// The most items (rows, lines, entries) a worker's walk takes between two
// looks at the stop: well under 50 ms of work at 1,000,000 haiku.
constexpr int64_t kStopPointItems = 1024;
// The most items a step that cannot stop takes between two signs of
// progress: a few milliseconds of work.
constexpr int64_t kProgressSignItems = 65536;

// A sign that the worker goes on (any thread; a relaxed count).
void ProgressDlgBeat();
// The signs given since the process started.
uint64_t ProgressDlgBeats();
// A safe point of a worker: a sign of progress, then 1 once ProgressDlgStop
// was called.
int ProgressDlgStopPoint();

// The next block of a walk that can stop, from item i of n: a look at the
// stop (*stop := true once ProgressDlgStop was called); returns
// min(n, i + kStopPointItems), also for a walk that goes on at a stop.
int64_t ProgressDlgLookBlock(int64_t i, int64_t n, bool* stop);
// The next block of a step that cannot stop, from item i of n: a sign of
// progress; returns min(n, i + kProgressSignItems).
int64_t ProgressDlgSignBlock(int64_t i, int64_t n);

// Tests: told of every look at the stop and every other sign of progress,
// and of the items of each block (Item for a walk that can stop, after its
// look, unless the look saw the stop; Step for a step that cannot, after
// its sign), on the thread of each. Null: nothing.
enum class ProgressWalkEvent { Item, Look, Beat, Step };
using ProgressWalkProbe = void (*)(ProgressWalkEvent event);
void ProgressDlgSetWalkProbe(ProgressWalkProbe probe);
namespace progressdetail {
extern std::atomic<ProgressWalkProbe> walkProbe;
}
// Tests: called by ProgressDlgSetPos inside its locked section, after the
// post to the window (a worker that stops there holds the lock the window
// takes for every update). Null: nothing.
using ProgressHeldProbe = void (*)();
void ProgressDlgSetHeldProbe(ProgressHeldProbe probe);

// For items that come one at a time (a load's rows as its threads hand
// them over), called once per item: true at every kStopPointItems-th step
// (steps counted from 0: 1023, 2047, ...) once ProgressDlgStop was called;
// each of those steps is a look at the stop.
inline bool ProgressDlgStopDue(int64_t step)
{
    if (ProgressWalkProbe probe = progressdetail::walkProbe.load(std::memory_order_relaxed))
        probe(ProgressWalkEvent::Item);
    return step % kStopPointItems == kStopPointItems - 1 && ProgressDlgStopPoint() != 0;
}

// For the worker: waits until the window of the current (or, when none is
// active yet, the next) run is open. 1 open; 0 that run ended without a
// window (it could not be opened, or it was closed already); -1 *cancel
// became nonzero first.
int ProgressDlgWaitOpen(const std::atomic<int>* cancel = nullptr);

// Asks the open window to close (the run then returns 1); any thread.
// Nothing when no window is open.
void ProgressDlgClose();

// Setters for the worker; each does nothing unless the window is open and
// visible. SetPos posts only a changed position (0-100).
void ProgressDlgSetPos(int position);
void ProgressDlgSetTitle(const char* text);
// line 0, 1, 2; another line number does nothing.
void ProgressDlgSetText(int line, const char* text);
void ProgressDlgSetIcon(int icon);
