// The bound of a wait in a row that does not test the bound itself: a
// loopback server, a child process or the event loop of a machine busy with
// other work may answer seconds late. Such a bound only ends a wait that
// would otherwise never end. A row that tests a time-out sets a short bound
// of its own.
#pragma once

namespace testsupport {

constexpr int kLoadedWaitMs = 10000;

}  // namespace testsupport
