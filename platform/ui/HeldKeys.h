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
// each key once for each key event, by its native scan code. A press and its
// release are one key however each names it: an input method may hand a
// press on without the scan code (fcitx5 does, now and then) while the
// release has it, so an event without one takes the scan code last seen with
// its Qt key, and only a key never seen with a scan code is followed by its
// Qt key (synthesised events, platforms without scan codes, a key's first
// press handed on without it) until an event brings its scan code, from
// which on it is followed by that, down and held as it was. A release ends
// the key under both ids. X servers report many repeats as plain presses, or
// as a release and a press with one timestamp: a release is taken for real
// unless Qt flags it as a repeat's, and the press that comes with it at the
// same moment holds the key again. That is the one rule that needs time, and
// it gives way where the events carry none (an input method may hand every
// event on with timestamp 0, fcitx5 does): there a press after a release is
// the writer's fresh press, and a held key's repeats may then act. A key the
// writer typed is never lost to keep a repeat out. On X11 the server's
// keymap tells which keys are down when a modal window shows or the
// application becomes active, and confirms the keys the program saw go down
// when a window closes; a key known only by its Qt key is not in it, and is
// taken as down where the keymap has a key down that it may be (one that is
// no other key's scan code seen so far), as up where it has none, so that a
// lost release leaves no such key down. The keymap has the keys as they are when it
// is read, not when an event was made, so it never decides whether a release
// was real (a key released and pressed again before the program read the
// release is down in it).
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
