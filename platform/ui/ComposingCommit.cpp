#include "platform/ui/ComposingCommit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

// Whether the key is the Alt+letter of a button shown in the window that has
// the focus, enabled or not.
bool IsButtonKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const Qt::KeyboardModifiers others = Qt::ControlModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;
    if (!(modifiers & Qt::AltModifier) || (modifiers & others)) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    const QKeyCombination pressed(modifiers, Qt::Key(key->key()));
    const auto buttons = focus->window()->findChildren<QAbstractButton*>();
    return std::any_of(buttons.cbegin(), buttons.cend(), [&](const QAbstractButton* b) {
        const QKeySequence shortcut = b->shortcut();
        return b->isVisible() && shortcut.count() == 1 && shortcut[0] == pressed;
    });
}

class ComposingCommit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::InputMethod:
            // Which object shows text being composed: the input method sends
            // its preedit text to the focused object, and an empty one when
            // the composition is committed or given up.
            if (static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty()) {
                if (composing_ == watched) composing_ = nullptr;
            } else {
                composing_ = watched;
            }
            break;
        case QEvent::Shortcut:
            // Sent to the shortcut's owner only when the shortcut is taken.
            Commit();
            break;
        case QEvent::ShortcutOverride:
            // A button's key offered to the focus, before Qt looks for the
            // shortcut that takes it: a button that the composed text, once
            // in, enables (登録, enabled by any change) then takes the key;
            // one the text leaves disabled takes nothing, and the text stays
            // in. Sent for every key: only a button's key commits.
            if (IsButtonKey(static_cast<QKeyEvent*>(event))) Commit();
            break;
        case QEvent::FocusAboutToChange:
            // The menu bar takes the keyboard (Alt alone): Qt commits at no
            // focus change to a menu, and once the menu bar has the focus a
            // commit would go to it, not to the field.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) Commit();
            break;
        case QEvent::ContextMenu:
            // A field's menu opened by its key: its copy and cut take what
            // the writer sees. A click that opens it commits by itself.
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) Commit();
            break;
        default: break;
        }
        return false;
    }

private:
    // Only where the focused object shows text being composed: with
    // nothing to commit the input method is left alone (under fcitx5 a
    // commit asked at a box's answer let the answering key's repeats type
    // into the window beneath, a few holds in thirty).
    void Commit()
    {
        QObject* focus = QGuiApplication::focusObject();
        if (!focus || focus != composing_) return;
        QGuiApplication::inputMethod()->commit();
    }

    QPointer<QObject> composing_;
};

}  // namespace

void ui::CommitComposingAtKeyCommands()
{
    static QPointer<ComposingCommit> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new ComposingCommit(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
