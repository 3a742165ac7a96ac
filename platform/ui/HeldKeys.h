// Held keys: one keystroke acts in one window only. An application-wide
// filter, started with the application object in every program that links
// it (the message boxes do, through IsKeyRepeat), keeps these rules:
//
// - A key down when a modal window shows reaches none of its buttons nor its
//   own keys until it has been released.
// - A key still down when a modal window closes reaches no window until it
//   has been released: one the program saw go down, and one that was down
//   already as the window showed or the application became active, though
//   the program never saw it go down. A press still on its way as the window
//   closes is a new key's and acts at once.
// - A key down when the program's window comes back after another program
//   of the suite ends reaches no window until it has been released.
// - A key down when a menu closes still reaches the menus while one is open;
//   once none is, it reaches no window until it has been released.
// - After its release a key acts as ever; a key pressed meanwhile acts at
//   once. No key the writer typed is lost to keep a repeat out.
// - A key is its native scan code. An event without one takes the code last
//   seen with its Qt key; a key never seen with a code is its Qt key until an
//   event brings the code.
// - A press and its release are one key whatever Qt key each carries: a
//   release of a key not down ends the last key down that it pairs with and
//   teaches the filter the code. With a scan code it pairs with a key known
//   only by its Qt key that the code gives (the X server's keyboard mapping,
//   any level); without one, with a key down under a code that gives the
//   release's Qt key and is up in the keymap. No mapping (or no keymap):
//   that check is left out. A modifier's release pairs with no key, and no
//   release pairs with a modifier.
// - What tells a repeat: the filter asks the X server, on the program's own
//   connection, to report repeats as presses alone (XKB's detectable
//   auto-repeat). Granted: every release is real and a press of a key down
//   already is a repeat (IsKeyRepeat; Qt flags none); no rule needs time.
//   A held key's presses and its release are then withheld as the X server
//   sends them, before Qt hands them to the input method (which would
//   compose a held letter's repeats into a field, never handing them on).
//   Refused, or no X server: a release is real unless Qt flags it, and a
//   press within 1 ms of a held key's release holds the key again, where
//   both events carry a time (fcitx5 stamps every event 0: there such a
//   repeat is taken for the writer's fresh press).
// - The X server's keymap, read as a modal window shows, the application
//   becomes active or a window gets the keyboard, tells the keys down that
//   the program never saw and ends those up whose release was lost; a key
//   known only by its Qt key counts as down where the keymap has a key down
//   that it may be. It has the keys as they are when read, so it never
//   decides whether a release was real.
#pragma once
#include <QSet>
#include <QtGlobal>
#include <functional>
#include <optional>

class QKeyEvent;

namespace ui {

// Starts following the keyboard (once; later calls do nothing) and asks the
// X server to report repeats as presses alone.
void FollowHeldKeys();

// The keys down now are held from every window of the program until they
// have been released: for a window that comes back after another program,
// which had the keyboard, has ended.
void HoldKeysDownNow();

// Whether the key press is a repeat of a key held down: Qt flags it so, or
// the filter had the key down already before it. For the keys that must not
// act twice while held.
bool IsKeyRepeat(const QKeyEvent* event);

// Asks the X server to report the program's held keys' repeats as presses
// alone (on) or as a release and a press (off, the server's default), and
// follows the keyboard by the answer: true when repeats now come as presses
// alone.
bool ReportRepeatsAsPressesAlone(bool on);

// The keys down now by native scan code, or nullopt where the platform
// cannot tell (everywhere but X11). Tests put a keymap of their own in its
// place; the call returns the source it replaced.
using KeymapSource = std::function<std::optional<QSet<quint32>>()>;
KeymapSource SetKeymapSource(KeymapSource source);

// The Qt keys a scan code gives at the levels of the keyboard mapping (its
// Latin keys), or nullopt where the platform has no mapping. Tests put one
// of their own in its place; the call returns the source it replaced.
using KeyMappingSource = std::function<std::optional<QSet<int>>(quint32 code)>;
KeyMappingSource SetKeyMappingSource(KeyMappingSource source);

// For tests: the filter forgets every key it has followed (the keys down and
// held, the scan code seen with each Qt key), as at the program's start; how
// the server reports repeats stays as it is.
void ForgetKeysForTests();

// How the X server answers the request of ReportRepeatsAsPressesAlone: true
// when repeats then come as presses alone. Tests put one of their own in its
// place; the call returns the one it replaced.
using RepeatReport = std::function<bool(bool on)>;
RepeatReport SetRepeatReport(RepeatReport report);

}  // namespace ui
