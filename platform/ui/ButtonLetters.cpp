#include "platform/ui/ButtonLetters.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "platform/ui/HeldKeys.h"

bool ui::PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event)
{
    // The held-key filter tells a repeat (Qt flags none where the server
    // reports repeats as presses alone); through this call every program
    // with these boxes links the filter, which starts with the application.
    if (!dialog || !event || ui::IsKeyRepeat(event)) return false;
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
