#include "platform/ui/ButtonLetters.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "platform/ui/HeldKeys.h"

namespace {

// The boxes' buttons answer no held key: every program that has these boxes
// follows the keyboard from its start, so that keys pressed before the
// first box count.
void StartHeldKeys() { ui::FollowHeldKeys(); }
Q_COREAPP_STARTUP_FUNCTION(StartHeldKeys)

}  // namespace

bool ui::PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event)
{
    if (!dialog || !event || event->isAutoRepeat()) return false;
    if (event->modifiers() & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) return false;
    if (!qobject_cast<QAbstractButton*>(dialog->focusWidget())) return false;

    QAbstractButton* match = nullptr;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(dialog)) continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (mnemonic.isEmpty() || static_cast<int>(mnemonic[0].key()) != event->key()) continue;
        if (match) return false;  // shared by two buttons: which one is meant is unclear
        match = button;
    }
    if (!match) return false;
    match->click();  // does nothing when the button is disabled
    return true;
}
