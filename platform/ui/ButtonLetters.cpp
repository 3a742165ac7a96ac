#include "platform/ui/ButtonLetters.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "platform/ui/HeldKeys.h"

namespace {

// The boxes' buttons answer no held key: every program that has these boxes
// links the held-key filter, which starts itself with the application
// (HeldKeys.cpp). This reference is what links it from the library.
[[gnu::used]] void (*const kLinkHeldKeys)() = ui::FollowHeldKeys;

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
