// The connection to the session manager broke (the manager ended or
// crashed, also while the program registers with it), or the manager sent
// an error. Qt's X11 platform speaks to the manager over ICE and XSMP,
// whose default handlers print "ICE default IO error handler doing an
// exit()" (or the error) and end the process with exit(), without the
// session's save.
//
// KeepRunningWhenSessionManagerGoes(): from then on a broken connection is
// dropped and the program goes on as one started without a session
// manager: no commit request and no quit come from it any more, and the
// session still ends by a signal or a close. A fatal error from the manager
// ends its connection the same way. Calling it again does nothing more.
//
// Qt connects to the manager inside the QApplication constructor and
// installs no handler of its own: call it before the application object is
// made.
#pragma once

namespace ui {

void KeepRunningWhenSessionManagerGoes();

}  // namespace ui
