// The connection to the display broke. Qt's X11 platform then ends the
// process at once with exit(1), on the user-interface thread, inside
// whatever event loop runs (from its own check of the connection, or from
// its handler of Xlib's I/O error). exit() destroys every thread-local
// object of the thread before any atexit handler could run, so a handler
// there finds the text converters and more already gone; this hook runs
// before the exit, from the warning the platform gives first.
//
// WhenDisplayGone(fn): fn runs on the user-interface thread at the moment
// the toolkit finds the connection broken, before the exit begins, with
// every object still alive. It must make no call to the display; it should
// end the process itself (_exit), else the toolkit's exit follows. Null
// takes the hook back. Nothing happens on a platform other than X11.
#pragma once

namespace ui {

void WhenDisplayGone(void (*fn)());

}  // namespace ui
