#include "platform/ui/SessionManagerGone.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// libICE has marked the connection dead when it calls this, and writes and
// reads nothing on it from then on; the connection itself is freed only
// when its owner closes it. Its owner (the toolkit) keeps watching the
// descriptor, which at a closed socket reads end-of-file at every turn of
// the event loop: the socket is closed at once and its number kept on a
// descriptor that never becomes readable, until the owner's close releases
// it. During the connect the owner is libSM itself, which closes the
// connection and reports the failure.
void dropConnection(IceConn connection)
{
    const int fd = IceConnectionNumber(connection);
    if (fd < 0) return;
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet < 0) return;
    dup3(quiet, fd, O_CLOEXEC);
    close(quiet);
}

// An error message from the manager. The libraries' own handlers end the
// process with exit() at any error that is not "can continue". Here a
// fatal one ends the connection instead: the socket is shut down, so that
// the next read meets its end and the connection is dropped as a broken
// one (a wait for the manager's reply ends too).
void onError(IceConn connection, int severity)
{
    std::fprintf(stderr, "Session manager: protocol error%s\n",
                 severity == IceCanContinue ? "" : ", the session goes on without the manager");
    if (severity == IceCanContinue || connection == nullptr) return;
    const int fd = IceConnectionNumber(connection);
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void onIceError(IceConn connection, Bool, int, unsigned long, int, int severity, IcePointer)
{
    onError(connection, severity);
}

void onSmcError(SmcConn connection, Bool, int, unsigned long, int, int severity, SmPointer)
{
    onError(connection ? SmcGetIceConnection(connection) : nullptr, severity);
}

}  // namespace

namespace ui {

void KeepRunningWhenSessionManagerGoes()
{
    IceSetIOErrorHandler(&dropConnection);
    IceSetErrorHandler(&onIceError);
    SmcSetErrorHandler(&onSmcError);
}

}  // namespace ui
