// The connection to the display broke. Qt's X11 platform then ends the
// process at once with exit(1), on the user-interface thread, inside
// whatever event loop runs (from its own check of the connection, or from
// its handler of Xlib's I/O error). exit() destroys every thread-local
// object of the thread before any atexit handler could run, so a handler
// there finds the text converters and more already gone; this hook runs
// before the exit.
//
// WhenDisplayGone(fn, broken):
// - fn runs on the user-interface thread once the connection is broken,
//   before the toolkit's exit begins, with every object still alive: from a
//   source of the main loop that runs ahead of the toolkit's own check of
//   the connection, else from the warning the toolkit gives before its exit
//   (the logging rules do not keep that warning from the hook: a warning
//   they drop is still not printed). It must make no call to the display;
//   it should end the process itself (_exit), else the toolkit's exit
//   follows.
// - broken (may be null) runs on a watcher thread of the hook's own as soon
//   as the connection is marked broken, whatever the user-interface thread
//   waits in (a request, a lock), so that the wait can be ended; it must
//   touch neither the display nor the toolkit's objects, nor call
//   WhenDisplayGone (whose stop of the watcher waits for that thread).
// Null for both takes the hook back and stops the watcher (before the
// application object goes; its destruction stops it too). Nothing happens
// on a platform other than X11.
#pragma once

namespace ui {

void WhenDisplayGone(void (*fn)(), void (*broken)() = nullptr);

}  // namespace ui
