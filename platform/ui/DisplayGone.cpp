#include "platform/ui/DisplayGone.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QString>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>
#if KESTRIN_HAVE_GLIB
#include <glib.h>
#endif

namespace ui {

namespace {

std::atomic<void (*)()> g_fn{nullptr};
std::atomic<void (*)()> g_broken{nullptr};
bool g_installed = false;
QtMessageHandler g_previous = nullptr;
xcb_connection_t* g_connection = nullptr;

bool IsDefaultCategory(const char* category) { return !category || std::strcmp(category, "default") == 0; }

bool OnAppThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// ---- the logging rules ----
// The rules may drop the default category's warnings, the toolkit's
// warning before its exit among them, before any handler sees them. The
// filter keeps them on for the handler and records what the rules said,
// so that the handler prints only what they allow. It runs again at every
// change of the rules (the environment, a rules file, setFilterRules).
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;
std::atomic<bool> g_defaultWarningsAllowed{true};

void FilterCategory(QLoggingCategory* category)
{
    if (g_previousFilter) g_previousFilter(category);
    if (!IsDefaultCategory(category->categoryName())) return;
    g_defaultWarningsAllowed.store(category->isWarningEnabled());
    category->setEnabled(QtWarningMsg, true);
}

// Both ways the X11 platform finds the connection broken warn with this
// text before their exit(1): its own check at the start of its event
// processing, and its handler of Xlib's I/O error (on an Xlib call).
void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const bool defaultWarning = type == QtWarningMsg && IsDefaultCategory(context.category);
    if (g_previous && (!defaultWarning || g_defaultWarningsAllowed.load())) g_previous(type, context, text);
    if (!defaultWarning || !text.startsWith(QLatin1String("The X11 connection broke"))) return;
    void (*fn)() = g_fn.load();
    if (fn && OnAppThread()) fn();
}

bool ConnectionBroken() { return g_connection && xcb_connection_has_error(g_connection) != 0; }

// ---- the main loop ----
// A source of the main context at a priority above the toolkit's: once the
// connection is broken it is ready, and the loop dispatches it in place of
// the toolkit's source, whose check would end the process.
#if KESTRIN_HAVE_GLIB
gboolean SourcePrepare(GSource*, gint* timeout)
{
    *timeout = -1;
    return g_fn.load() && ConnectionBroken();
}
gboolean SourceCheck(GSource*) { return g_fn.load() && ConnectionBroken(); }
gboolean SourceDispatch(GSource*, GSourceFunc, gpointer)
{
    void (*fn)() = g_fn.load();
    if (fn && OnAppThread()) fn();
    return G_SOURCE_REMOVE;
}
GSourceFuncs g_sourceFuncs = {&SourcePrepare, &SourceCheck, &SourceDispatch, nullptr, nullptr, nullptr};

void AttachSource()
{
    GSource* source = g_source_new(&g_sourceFuncs, sizeof(GSource));
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}
#else
void AttachSource() {}
#endif

// ---- the watcher ----
// libxcb marks the connection broken once, at once when the server ends or
// kills the client (the toolkit's reader thread is waiting on it); the mark
// may be read from any thread. The user-interface thread may be waiting in
// something that no event ends; the watcher tells the program meanwhile.
// It sleeps in poll() on the connection's socket, asking for no data (the
// toolkit's reader reads it): the peer's hang-up wakes it, and so does its
// own stop, through an eventfd.
class Watcher {
public:
    void start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable() || !g_connection) return;
        if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return;
        uint64_t drained = 0;
        while (read(wake_, &drained, sizeof drained) > 0) {
        }
        thread_ = std::thread([fd = xcb_get_file_descriptor(g_connection), wake = wake_] { run(fd, wake); });
    }
    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        // Its callers (WhenDisplayGone, the application object's end) never
        // run on the watcher's thread: the join waits for another thread.
        thread_.join();
    }

private:
    static void run(int fd, int wake)
    {
        pollfd fds[2] = {{fd, POLLRDHUP, 0}, {wake, POLLIN, 0}};
        while (!ConnectionBroken()) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents || (fds[0].revents & POLLNVAL)) return;
            if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) break;
        }
        if (void (*broken)() = g_broken.load()) broken();
    }

    std::mutex mutex_;
    int wake_ = -1;
    std::thread thread_;
};

Watcher& TheWatcher()
{
    static Watcher* watcher = new Watcher;  // never destroyed: a thread may be left to a process exit
    return *watcher;
}

// xcb_disconnect frees the connection when the application object goes.
void StopWatcher() { TheWatcher().stop(); }
void ForgetConnection()
{
    StopWatcher();
    g_connection = nullptr;
}

}  // namespace

void WhenDisplayGone(void (*fn)(), void (*broken)())
{
    g_fn.store(fn);
    g_broken.store(broken);
    if (!broken) StopWatcher();
    if ((!fn && !broken) || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (!g_connection) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        g_connection = x11 ? static_cast<xcb_connection_t*>(x11->connection()) : nullptr;
        qAddPostRoutine(&ForgetConnection);
    }
    if (!g_installed) {
        g_installed = true;
        g_previous = qInstallMessageHandler(&OnMessage);
        g_previousFilter = QLoggingCategory::installFilter(&FilterCategory);
        AttachSource();
    }
    if (broken) TheWatcher().start();
}

}  // namespace ui
