// Text still being composed by the input method is committed before a
// command given by a key acts, as a click on the command's button commits it
// (the click moves the focus, and Qt commits at a focus change; a key's
// command moves no focus). The commands: a shortcut that is taken (a
// button's Alt+letter, a menu bar's letter, a menu item's key), the menu bar
// taken by the keyboard (Alt alone) and a field's menu opened by its key.
// A button's Alt+letter commits already as Qt offers the key to the focus,
// before it looks for the shortcut: a button that only the composed text
// enables (登録, which a change enables at once) then takes the key.
// Return and Enter on a dialog's default button need nothing here: Qt's line
// fields commit at Return themselves before they hand it on. A key the input
// method keeps for itself reaches none of them: the composition stays. A
// field that shows nothing being composed asks the input method for nothing.
#pragma once

namespace ui {

// Starts committing at the key commands (once; later calls do nothing).
// The held-key filter's start starts it with the application object in
// every program that links that filter (HeldKeys.cpp).
void CommitComposingAtKeyCommands();

}  // namespace ui
