#include "platform/ui/DisplayGone.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <atomic>
#include <dlfcn.h>

namespace ui {

namespace {

std::atomic<void (*)()> g_fn{nullptr};
bool g_installed = false;
QtMessageHandler g_previousMessages = nullptr;
// Xlib's XIOErrorHandler, int (*)(Display*), without Xlib's headers.
using IoErrorHandler = int (*)(void*);
IoErrorHandler g_previousIoError = nullptr;

void displayGone()
{
    void (*fn)() = g_fn.load();
    const QCoreApplication* app = QCoreApplication::instance();
    if (fn && app && QThread::currentThread() == app->thread()) fn();
}

// Qt's own check of the connection warns, then calls exit(1).
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_previousMessages) g_previousMessages(type, context, text);
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"))) displayGone();
}

// Xlib finds it on a call of its own; its handler must not return, Xlib
// exits after it.
int onIoError(void* display)
{
    displayGone();
    return g_previousIoError ? g_previousIoError(display) : 0;
}

}  // namespace

void WhenDisplayGone(void (*fn)())
{
    g_fn.store(fn);
    if (!fn || g_installed || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    g_installed = true;
    g_previousMessages = qInstallMessageHandler(&onMessage);
    // Xlib is there only as the X11 platform's library: it is looked up,
    // not linked.
    if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
        if (auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler")))
            g_previousIoError = set(&onIoError);
    }
}

}  // namespace ui
