/*
 * Switches a field's input method on or off by writing one attribute and two Latin hints along its
 * focus-proxy chain, and reads the state back from the chain's last widget.
 */
#include "platform/ui/ImeState.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

namespace ime {

namespace {
void apply(QWidget* w, bool on)
{
    w->setAttribute(Qt::WA_InputMethodEnabled, on);
    // Only the two Latin bits change, so the field's other hints survive.
    Qt::InputMethodHints hints = w->inputMethodHints();
    if (on)
        hints &= ~(Qt::ImhLatinOnly | Qt::ImhPreferLatin);
    else
        hints |= Qt::ImhLatinOnly | Qt::ImhPreferLatin;
    w->setInputMethodHints(hints);
}
}  // namespace

void SetOpen(QWidget* field, bool on)
{
    if (!field) return;
    apply(field, on);
    // A field that keeps its editor inside (a focus proxy) passes the state on.
    for (QWidget* p = field->focusProxy(); p && p != field; p = p->focusProxy()) apply(p, on);
    // The focus may sit on a child of the field; without it the input method needs no update.
    QWidget* focused = field->focusWidget();
    if (focused && focused->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
}

bool IsOpen(const QWidget* field)
{
    if (!field) return false;
    const QWidget* w = field;
    while (w->focusProxy() && w->focusProxy() != w) w = w->focusProxy();
    return w->testAttribute(Qt::WA_InputMethodEnabled) && !(w->inputMethodHints() & Qt::ImhLatinOnly);
}

}  // namespace ime
