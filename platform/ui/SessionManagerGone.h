// The connection to the session manager broke (the manager ended or
// crashed). Qt's X11 platform speaks to the manager over ICE, whose default
// handler of a broken connection prints "ICE default IO error handler doing
// an exit()" and ends the process with exit(), without the session's save.
//
// KeepRunningWhenSessionManagerGoes(): from then on a broken connection is
// dropped and the program goes on as one started without a session
// manager: no commit request and no quit come from it any more, and the
// session still ends by a signal or a close. Calling it again does
// nothing more.
#pragma once

namespace ui {

void KeepRunningWhenSessionManagerGoes();

}  // namespace ui
