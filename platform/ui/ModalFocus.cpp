// Hands the keyboard to the window beneath a modal window that closes
// (ModalFocus.h).
#include "platform/ui/ModalFocus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace {

// The window the keyboard was last handed to as a modal window above it
// closed, until the keyboard goes to any window (or away from the program).
// From a modal window's hide until the window manager's answer the program
// has no focus window; an owner that closes in between (a dialog closing
// within the answer to its box) had the keyboard all the same.
QPointer<QWindow> g_handed;

void ForgetHandedOnFocusChange()
{
    static QPointer<QObject> watch;
    if (watch) return;
    watch = new QObject(QCoreApplication::instance());
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, watch, [] { g_handed.clear(); });
}

std::function<void(QWindow*)>& Activation()
{
    static std::function<void(QWindow*)> activate;
    return activate;
}

QWindow* TopLevel(QWindow* window)
{
    while (window && window->parent()) window = window->parent();
    return window;
}

// Watches the application's windows: a modal window that hides hands the
// keyboard on.
class ModalWindowHides : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->isModal())
                ui::ModalWindowHidden(widget->windowHandle());
        return false;
    }
};

}  // namespace

void ui::FollowModalWindows()
{
    static QPointer<ModalWindowHides> watch;
    if (watch || !QCoreApplication::instance()) return;
    watch = new ModalWindowHides(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

void ui::SetModalFocusActivation(std::function<void(QWindow*)> activate) { Activation() = std::move(activate); }

void ui::ModalWindowHidden(QWindow* window)
{
    if (!window || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        QCoreApplication::closingDown())
        return;
    ForgetHandedOnFocusChange();
    const bool hadKeyboard = TopLevel(QGuiApplication::focusWindow()) == window || (g_handed && g_handed == window);
    if (!hadKeyboard) return;
    g_handed.clear();
    for (QWindow* beneath = window->transientParent(); beneath; beneath = beneath->transientParent()) {
        if (!beneath->isVisible()) continue;
        g_handed = beneath;
        if (const auto& activate = Activation()) activate(beneath);
        else beneath->requestActivate();
        return;
    }
}
