// Starting other programs and opening documents.
//
// A program starts from an argument vector (the program, then its
// arguments: each one reaches the child as it is, blanks included), never
// through a shell, with the program folder (this process's current folder)
// as its working folder. RunAndWait keeps the user interface alive but
// closed to input while it polls the child every 500 ms (through the
// WaitPump port, platform/ui/port/UiPort.h; without one it polls on the
// calling thread), then keeps the exit code for GetLastExitCode.
//
// OpenDocument opens a local file or folder (a missing file is first
// created empty) or an http/https address with the desktop's opener (the
// DesktopOpener port; without one "xdg-open" is started with the target as
// its one argument). Any other kind of address is refused.
//
// One wait at a time: the abort flag and the last exit code are shared by
// every call. A single running copy of the program is ensured by
// platform/ui/SingleInstance, not here.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/port/UiPort.h"

class CZfvTable;

// Called with the child's process id once it runs, before the wait.
using LaunchStartedCallback = std::function<void(int pid)>;

// Keys of the options record of LaunchProgram.
constexpr uint32_t kLaunchOptWorkDir = 0;    // text: working folder of the child
constexpr uint32_t kLaunchOptAfterDir = 1;   // text: folder made current after the wait
constexpr uint32_t kLaunchOptShow = 10;      // 4 bytes: show command (kept, not used here)

// Wait modes of LaunchProgram.
constexpr int kLaunchNoWait = 0;
constexpr int kLaunchWaitDialog = 1;
constexpr int kLaunchWaitPoll = 2;  // any other value polls too

// Poll period of every wait, and the pause after it.
constexpr int kLaunchPollMs = 500;
constexpr int kLaunchAfterWaitMs = 200;

// Starts program with args and waits until it ends, keeping the user
// interface alive over owner (null: the active window). 0 it ran and ended
// (or the wait was aborted); -1 it could not be started.
int RunAndWait(uiport::WindowHandle owner, const char* program,
               const std::vector<std::string>& args = {},
               const LaunchStartedCallback& started = {});

// As RunAndWait, polling on the calling thread (no user interface).
int RunAndPoll(uiport::WindowHandle owner, const char* program,
               const std::vector<std::string>& args = {},
               const LaunchStartedCallback& started = {});

// Starts program and returns: 0 started, -1 not. The last exit code
// becomes 0. The child is reaped in the background when it ends.
int RunNoWait(const char* program, const std::vector<std::string>& args = {});

// waitMode 0 no wait (the started callback is not called), 1 the user
// interface wait of RunAndWait, other values polling. options may hold the
// keys above. 1 started (and, when waiting, ended); 0 it could not be started.
int LaunchProgram(uiport::WindowHandle owner, const char* program,
                  const std::vector<std::string>& args, int waitMode, const CZfvTable* options,
                  const LaunchStartedCallback& started = {});

// A wait in progress ends at its next poll (the child goes on running).
void AbortWait();
// Exit code of the last program waited for (0 when unknown).
int GetLastExitCode();

// Results of OpenDocument: 0 opened, else the complement of an error value.
constexpr int kOpenDocOk = 0;
constexpr int kOpenDocNotFound = ~2;   // empty target, or a missing file that cannot be created
constexpr int kOpenDocRefused = ~5;    // an address of a kind other than http/https
constexpr int kOpenDocNoOpener = ~31;  // the desktop could not open it

// Opens target (a local path, or an http/https address) as described
// above. A text of the form "scheme:..." is always an address, never a file
// name. parameters are not passed on: the desktop's opener takes none.
int OpenDocument(uiport::WindowHandle owner, const char* target, const char* parameters = nullptr);
