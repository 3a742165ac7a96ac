// The user-interface ports: Qt-free interfaces through which the headless
// layers (base/core and up) reach the window system. platform/ui implements
// them on Qt Widgets (platform/ui/QtUiPorts.h: InstallQtUiPorts); tests
// install fakes. Header only, so headless code includes it without linking
// anything of Qt.
//
//   ProgressWindow  the modal progress window (driven by base/core/ProgressDlg)
//   TickSource      a periodic tick on the UI thread (base/core/MultiTimer)
//   WaitPump        a modal wait that keeps the UI alive (base/core/Launcher)
//   DesktopOpener   opens a file, folder or web address (base/core/Launcher)
//   Question        an OK/Cancel question to the user (base/core/FileList)
//
// Texts crossing a port are CP932, as everywhere in the system. Windows are
// opaque handles (a QWidget* on the Qt side; null = none).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace uiport {

using WindowHandle = void*;

// ---- progress window ----------------------------------------------------

enum class ProgressEvent {
    AbortButton,   // the abort button was pressed
    EscapeKey,     // Esc (or any other "reject" of the dialog)
    WindowClose,   // the window manager asked the window to close
    CloseRequest,  // a ProgressUpdate::Close posted by the worker arrived
    Stop,          // a ProgressUpdate::Stop arrived: the program is ending
};

// Stop: the program is ending; the window ends its run as aborted, whatever
// its abort mode.
enum class ProgressUpdate { Title, Line1, Line2, Line3, Position, Icon, Close, Stop };

// Icons the window can show beside its first two lines.
enum ProgressIcon : int {
    kIconNone = 0,
    kIconApplication = 1,
    kIconInformation = 2,
    kIconWarning = 3,
    kIconError = 4,
    kIconQuestion = 5,
};

struct ProgressState {
    std::string title;
    std::string line[3];
    int icon = kIconNone;
    int abortMode = 0;  // 0 button hidden, 1 shown disabled, other shown enabled
    bool visible = true;
    int fontPoints = 9;
    int position = -1;  // -1: never set in this run
};

// One open window, as the session sees it. post() is called from the
// worker thread with the session's lock held; it must queue the update for
// the UI thread and return at once (never wait for the UI thread).
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void post(ProgressUpdate what) = 0;
};

// The rules of one run (base/core). Called on the UI thread only.
class ProgressSession {
public:
    virtual ~ProgressSession() = default;
    // The window exists and is shown: updates may be posted to view from now
    // on. view stays valid until detach() or an end code from handle().
    virtual void attach(ProgressView* view) = 0;
    // A copy of the texts and settings to show.
    virtual ProgressState state() = 0;
    // What the window heard. 0: go on (the event is ignored); otherwise the
    // code the modal loop must end with (the view is detached already).
    virtual int handle(ProgressEvent event) = 0;
    // The window goes away without an end code (it was destroyed).
    virtual void detach() = 0;
};

class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Builds the window over parent, attaches it to the session, runs the
    // modal loop on the calling thread and returns the end code the session
    // gave; -1 when the window cannot be opened (wrong thread, no
    // application), in which case attach() is never called.
    virtual int exec(WindowHandle parent, ProgressSession& session) = 0;
};

// ---- periodic tick ------------------------------------------------------

class TickSource {
public:
    virtual ~TickSource() = default;
    // Calls tick every intervalMs milliseconds on the UI thread until stop.
    // false when the timer cannot be started.
    virtual bool start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

class TickSourceFactory {
public:
    virtual ~TickSourceFactory() = default;
    // A new, independent source (one timer per caller).
    virtual std::unique_ptr<TickSource> create() = 0;
};

// ---- modal wait ---------------------------------------------------------

class WaitPump {
public:
    virtual ~WaitPump() = default;
    // Keeps the user interface alive but closed to input over owner (the
    // active window when null), calling poll every intervalMs on the UI
    // thread until it returns false.
    virtual void wait(WindowHandle owner, int intervalMs, const std::function<bool()>& poll) = 0;
};

// ---- desktop opener -----------------------------------------------------

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Opens a local file or folder with the desktop's associated program.
    virtual bool openPath(const std::string& cp932Path) = 0;
    // Opens an http or https address in the desktop's browser.
    virtual bool openUrl(const std::string& url) = 0;
};

// ---- question -----------------------------------------------------------

class Question {
public:
    virtual ~Question() = default;
    // An OK/Cancel question with the question icon; true for OK.
    virtual bool askOkCancel(WindowHandle owner, const std::string& caption,
                             const std::string& text) = 0;
};

// ---- registry of the installed ports -------------------------------------
// Installed once at start-up (before any worker runs); null = none. The
// pointers are not owned.

struct Ports {
    std::atomic<ProgressWindow*> progress{nullptr};
    std::atomic<TickSourceFactory*> ticks{nullptr};
    std::atomic<WaitPump*> wait{nullptr};
    std::atomic<DesktopOpener*> opener{nullptr};
    std::atomic<Question*> question{nullptr};
};

inline Ports& ports()
{
    static Ports instance;
    return instance;
}

}  // namespace uiport
