// A key pressed with Alt is a command, never a character: a key with Alt
// types nothing into a text field (a line field, a multi-line one, an
// editable combo box, a spin box). Qt's fields insert such a key's text
// whenever no shortcut took it (a button's letter while the button is
// disabled, a letter no button has).
//
// - Only Alt (X11's Mod1): AltGr arrives without it, as GroupSwitch, and
//   keeps typing its characters (@ on a German keyboard); a key with both
//   counts as AltGr.
// - Only the text: the field still gets the key without it, so that its key
//   forward, its Alt+arrows and Alt+Backspace and a combo's Alt+Down work
//   as ever. A key that nothing takes then beeps.
// - Only keys: text the input method commits at the key comes as its own
//   event and goes in.
#pragma once

namespace ui {

// Starts keeping Alt keys from typing (once; later calls do nothing). The
// programs start it with the application object (HeldKeys.cpp).
void TypeNothingWithAlt();

// How often a key with Alt whose text was kept out of a field beeped, as
// nothing took it (for the test rows).
int AltKeyBeeps();

}  // namespace ui
