#include "platform/ui/DisplayGone.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <atomic>

namespace ui {

namespace {

std::atomic<void (*)()> g_fn{nullptr};
bool g_installed = false;
QtMessageHandler g_previous = nullptr;

// Both ways the X11 platform finds the connection broken warn with this
// text before their exit(1): its own check at the start of its event
// processing, and its handler of Xlib's I/O error (on an Xlib call).
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_previous) g_previous(type, context, text);
    if (type != QtWarningMsg || !text.startsWith(QLatin1String("The X11 connection broke"))) return;
    void (*fn)() = g_fn.load();
    const QCoreApplication* app = QCoreApplication::instance();
    if (fn && app && QThread::currentThread() == app->thread()) fn();
}

}  // namespace

void WhenDisplayGone(void (*fn)())
{
    g_fn.store(fn);
    if (!fn || g_installed || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    g_installed = true;
    g_previous = qInstallMessageHandler(&onMessage);
}

}  // namespace ui
