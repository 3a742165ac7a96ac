/*
 * Starts programs with posix_spawnp and follows each one until waitpid has collected it. start()
 * converts the texts, spawns and sets Running; poll() and wait() lead on to Exited, through
 * finish() when they get a status. detach(), which the destructor also calls, hands a process that
 * still runs to a background thread. A pid is waited for only while state_ is Running, because the
 * system may reuse the number once the process is reaped.
 */
#include "platform/proc/Process.h"

#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

#include <cerrno>
#include <fstream>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace proc {

namespace {

bool Native(const std::string& cp932, std::string& out)
{
    return pfs::toNative(cp932, out);
}

// Waits for a process nobody waits for any more, so it leaves no zombie.
void ReapInBackground(int pid)
{
    // The thread holds its own copy of the pid, since the Child may be gone long before the
    // process ends.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

Child::~Child() { detach(); }

void Child::detach()
{
    if (state_ == Running && pid_ > 0) ReapInBackground(pid_);
    state_ = NotStarted;
    pid_ = -1;
}

bool Child::start(const std::vector<std::string>& argv, const std::string& workDir)
{
    error_ = 0;
    // A start while Running is refused: it would overwrite pid_, and the first process could no
    // longer be reaped.
    if (argv.empty() || argv[0].empty() || state_ == Running) {
        error_ = EINVAL;
        return false;
    }
    std::vector<std::string> native(argv.size());
    for (size_t i = 0; i < argv.size(); ++i) {
        // Only the program is a path (a one-byte backslash there is a
        // separator); the arguments are texts and are converted as they
        // stand.
        const bool ok = i == 0 ? Native(argv[i], native[i]) : cp932::toUtf8(argv[i], native[i]);
        if (!ok) {
            error_ = EILSEQ;
            return false;
        }
    }
    std::string program = native[0];
    // The child changes to workDir before it executes the program, so a relative path is made
    // absolute here: from /home/u, bin/tool becomes /home/u/bin/tool.
    if (program.find('/') != std::string::npos && program[0] != '/') {
        std::string cwd;
        std::string cwdNative;
        if (pfs::currentDir(cwd) && Native(cwd, cwdNative)) program = cwdNative + "/" + program;
    }
    std::string dirNative;
    if (!workDir.empty() && !Native(workDir, dirNative)) {
        error_ = EILSEQ;
        return false;
    }

    std::vector<char*> args;
    args.reserve(native.size() + 1);
    // These pointers lead into the strings of native, which must stay unchanged until the spawn
    // call returns.
    for (std::string& a : native) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!dirNative.empty()) posix_spawn_file_actions_addchdir_np(&actions, dirNative.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an empty mask,
    // whatever this process has set up for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // An ignored signal stays ignored across exec, so without this the effect of
    // ignoreBrokenPipes() would pass to the child.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns the error number itself.
        error_ = rc;
        return false;
    }
    pid_ = pid;
    state_ = Running;
    exitCode_ = 0;
    return true;
}

void Child::finish(int status)
{
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
    else exitCode_ = 0;
    state_ = Exited;
}

Child::State Child::poll()
{
    if (state_ != Running) return state_;
    int status = 0;
    pid_t r;
    do {
        // With WNOHANG a result of 0 means the process still runs, and state_ stays Running.
        r = waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) finish(status);
    else if (r < 0) {
        // Someone else reaped it: it has ended, its code is unknown.
        exitCode_ = 0;
        state_ = Exited;
    }
    return state_;
}

bool Child::wait()
{
    if (state_ == NotStarted) return false;
    if (state_ == Exited) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) finish(status);
    else {
        exitCode_ = 0;
        state_ = Exited;
    }
    return true;
}

int runToEnd(const std::vector<std::string>& argv, const std::string& workDir)
{
    Child child;
    if (!child.start(argv, workDir)) return -1;
    child.wait();
    return child.exitCode();
}

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Takes the first word of each line as its key and skips the rest, so "VmHWM: 5120 kB" returns
    // 5120.
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void ignoreBrokenPipes()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace proc
