// Held keys: one keystroke acts in one window only.
//
// A key that is down when a modal window shows (the writer still holds the
// key that opened a box, or one typed just before) reaches none of its
// buttons nor its own keys (Enter, Esc) until it has been released: its
// repeats are not an answer. A key that is down when a modal window closes
// (the key that answered the box, or any key held while it closed), or when
// the program's window comes back after another program of the suite ends,
// reaches no window of the program until it has been released: its repeats
// neither act in the window beneath nor in a window opened meanwhile. A key
// down when a menu closes (the key that chose its item, moved on along the
// menu bar or left a submenu) still reaches the menus while one is open, so
// that a held arrow walks on through them; once no menu is open it reaches
// no window until it has been released. After the release the key acts as
// ever, and a key pressed meanwhile acts at once.
//
// An application-wide filter, started with the application object in every
// program that links it (the message boxes do, ButtonLetters.cpp), follows
// the keys by their native scan code (by the Qt key where the platform gives
// none), once for each key event. X servers report many repeats as plain
// presses, or as a release and a press with one timestamp: a release is taken
// for real unless Qt flags it as a repeat's, and the press that comes with it
// at the same moment holds the key again. On X11 the server's keymap tells
// which keys are down when a modal window shows or the application becomes
// active, and confirms the keys the program saw go down when a window closes;
// it has the keys as they are when it is read, not when an event was made, so
// it never decides whether a release was real (a key released and pressed
// again before the program read the release is down in it).
#pragma once
#include <QSet>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace ui {

// Starts following the keyboard (once; later calls do nothing).
void FollowHeldKeys();

// The keys down now are held from every window of the program until they
// have been released: for a window that comes back after another program,
// which had the keyboard, has ended.
void HoldKeysDownNow();

// The keys down now by native scan code, or nullopt where the platform
// cannot tell (everywhere but X11). Tests put a keymap of their own in its
// place; the call returns the source it replaced.
using KeymapSource = std::function<std::optional<QSet<quint32>>()>;
KeymapSource SetKeymapSource(KeymapSource source);

}  // namespace ui
