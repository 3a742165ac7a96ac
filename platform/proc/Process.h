// Starting and waiting for child processes from an argument vector: never
// through a shell, so every argument reaches the child exactly as given
// (blanks, quotes and '$' included).
//
//   proc::Child child;
//   if (child.start({"/usr/bin/prog", "a file.csv"}, workDir)) {
//       while (child.poll() == proc::Child::Running) ...;
//       int code = child.exitCode();
//   }
//
// Texts (program, arguments, working folder) are CP932, converted to UTF-8
// at the system call; a text CP932 cannot convert is refused (no child
// starts). A program name without '/' is looked for in PATH; a relative path
// with '/' is taken from the caller's current folder. The child inherits the
// environment and the standard streams, and no other open file.
//
// A Child that is destroyed (or detached) while its process still runs
// leaves the process running; it is reaped in the background when it ends,
// so it never lingers as a zombie.
#pragma once
#include <string>
#include <vector>

namespace proc {

class Child {
public:
    enum State { NotStarted, Running, Exited };

    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // argv[0] is the program. workDir empty: the caller's current folder.
    // false when the child could not be started (errorNumber() says why:
    // ENOENT for a missing program, EACCES, EILSEQ for an unconvertible
    // text, EINVAL for an empty vector or a child already running).
    bool start(const std::vector<std::string>& argv, const std::string& workDir = std::string());

    // Running, or Exited once the process has ended (never blocks).
    State poll();
    // Blocks until the process has ended. false when it was not started.
    bool wait();
    // Leaves the process running on its own (reaped in the background).
    void detach();

    State state() const { return state_; }
    int pid() const { return pid_; }
    // Exit status of an ended process; 128 + the signal number when a
    // signal ended it; 0 before that.
    int exitCode() const { return exitCode_; }
    int errorNumber() const { return error_; }

private:
    void finish(int status);

    State state_ = NotStarted;
    int pid_ = -1;
    int exitCode_ = 0;
    int error_ = 0;
};

// Starts a program and waits for it on the calling thread. The exit code,
// or -1 when it could not be started.
int runToEnd(const std::vector<std::string>& argv, const std::string& workDir = std::string());

// The peak resident memory of this process so far, in KiB (0 when unknown).
long peakResidentKiB();

// From now on a write to a pipe or socket whose reader has gone fails with
// EPIPE instead of ending this process by SIGPIPE (the session manager's
// connection, a TLS connection, a pipe to a child). Each program calls it
// first in main(), before its application object opens any connection.
// Children started by Child begin with SIGPIPE at its default all the same.
void ignoreBrokenPipes();

}  // namespace proc
