#include "platform/ui/SessionManagerGone.h"

#include <X11/ICE/ICElib.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// libICE has marked the connection dead when it calls this, and writes and
// reads nothing on it from then on; the connection itself is freed only
// when its owner closes it. Its owner (the toolkit) keeps watching the
// descriptor, which at a closed socket reads end-of-file at every turn of
// the event loop: the socket is closed at once and its number kept on a
// descriptor that never becomes readable, until the owner's close releases
// it.
void dropConnection(IceConn connection)
{
    const int fd = IceConnectionNumber(connection);
    if (fd < 0) return;
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet < 0) return;
    dup3(quiet, fd, O_CLOEXEC);
    close(quiet);
}

}  // namespace

namespace ui {

void KeepRunningWhenSessionManagerGoes() { IceSetIOErrorHandler(&dropConnection); }

}  // namespace ui
