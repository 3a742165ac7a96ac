// ReStart.sub: brings Kestrin back up after a restore. Kestrin starts it
// just before it closes itself, as
//
//   ReStart.sub -Mode=Restore -MutexKey=<key> -ExeName=<program> -WorkPath=<program folder>
//
// (each a separate argument; a value may also come in one pair of double
// quotes). It waits until the copy of Kestrin that started it has ended,
// that is until the single-instance lock of <key> is free, for at most the
// time limit (60 s; "-WaitLimit=<seconds>" sets another), then starts
// <program> with no arguments in <program folder> and ends without waiting
// for it. It starts nothing else.
//
// Exit codes: 0 the program was started; 1 the lock was still held at the
// time limit (nothing started); 2 the arguments are wrong (nothing
// started); 3 the program could not be started.
#include <QLockFile>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/ui/SingleInstance.h"

namespace {

constexpr int kDefaultWaitSeconds = 60;
constexpr int kPollMs = 100;

struct Arguments {
    std::string mode, key, exe, workPath;  // UTF-8, as the kernel gave them
    int waitSeconds = kDefaultWaitSeconds;
};

std::string Unquoted(std::string v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

bool Take(const char* arg, const char* name, std::string& out)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    out = Unquoted(arg + n);
    return true;
}

bool Parse(int argc, char** argv, Arguments& a)
{
    for (int i = 1; i < argc; ++i) {
        std::string limit;
        if (Take(argv[i], "-Mode=", a.mode) || Take(argv[i], "-MutexKey=", a.key) ||
            Take(argv[i], "-ExeName=", a.exe) || Take(argv[i], "-WorkPath=", a.workPath))
            continue;
        if (Take(argv[i], "-WaitLimit=", limit)) {
            char* end = nullptr;
            const long s = std::strtol(limit.c_str(), &end, 10);
            if (limit.empty() || *end || s < 0 || s > 3600) return false;
            a.waitSeconds = int(s);
            continue;
        }
        return false;
    }
    return a.mode == "Restore" && !a.key.empty() && !a.exe.empty() && !a.workPath.empty();
}

// Whether nobody holds the lock of key: taken (a lock left by a process
// that died is taken over) and let go again at once.
enum class LockState { Free, Held, Unknown };
LockState Probe(const QString& path)
{
    QLockFile lock(path);
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return LockState::Free;
    }
    return lock.error() == QLockFile::LockFailedError ? LockState::Held : LockState::Unknown;
}

// Waits until the lock is free. Where no lock can be made at all (Kestrin
// then runs without one), the end of the parent process tells instead.
bool WaitUntilEnded(const Arguments& a)
{
    const QString path = ui::instanceLockPath(QString::fromUtf8(a.key));
    const pid_t parent = getppid();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(a.waitSeconds);
    for (;;) {
        const LockState s = Probe(path);
        if (s == LockState::Free) return true;
        if (s == LockState::Unknown && getppid() != parent) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments a;
    if (!Parse(argc, argv, a)) {
        std::fprintf(stderr,
                     "usage: ReStart.sub -Mode=Restore -MutexKey=<key> -ExeName=<program> "
                     "-WorkPath=<folder> [-WaitLimit=<seconds>]\n");
        return 2;
    }
    // The program is named by its absolute path and the folder must exist:
    // nothing is looked up in PATH or taken relative to where we run.
    std::string exe, work;
    pfs::Stat st;
    if (a.exe[0] != '/' || !pfs::fromNative(a.exe, exe) || !pfs::fromNative(a.workPath, work) ||
        !pfs::stat(exe, st) || st.type != pfs::FileType::File || (st.mode & 0111) == 0 ||
        !pfs::isDir(work)) {
        std::fprintf(stderr, "ReStart.sub: no program %s or no folder %s\n", a.exe.c_str(),
                     a.workPath.c_str());
        return 2;
    }
    if (!WaitUntilEnded(a)) {
        std::fprintf(stderr, "ReStart.sub: %s is still running\n", a.key.c_str());
        return 1;
    }
    proc::Child child;
    if (!child.start({exe}, work)) {
        std::fprintf(stderr, "ReStart.sub: %s could not be started (%s)\n", a.exe.c_str(),
                     std::strerror(child.errorNumber()));
        return 3;
    }
    child.detach();
    return 0;
}
