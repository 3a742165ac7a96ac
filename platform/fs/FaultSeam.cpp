/*
 * Keeps the switches by which a test makes file-system calls fail, stop the process or pause. The
 * test side writes them into one shared State, and the file-system side asks shouldFail,
 * stopPoint, readHook and fakeFreeSpace at its own call points. One mutex guards the state; two
 * atomic flags let stopPoint and readHook return without taking it when nothing is set.
 */
#include "platform/fs/FaultSeam.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

namespace pfs::fault {
namespace {

struct Arm {
    int at = 0;      // 1-based call number of the first failure; 0 = off
    int count = 0;   // failures to inject from there; -1 = all
    int err = 0;
    int calls = 0;
    int injected = 0;
};

struct State {
    std::mutex mutex;
    Arm arms[static_cast<int>(Op::Count_)];
    bool fakeFree = false;
    uint64_t freeBytes = 0;
    std::string stops[static_cast<int>(Op::Count_)];
    std::atomic<bool> anyStop{false};
    std::function<void(void*, size_t)> readHook;
    std::atomic<bool> anyReadHook{false};
};

State& state()
{
    static State s;
    return s;
}

}  // namespace

void failAt(Op op, int n, int err, int count)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    Arm& a = s.arms[static_cast<int>(op)];
    // Clearing the arm restarts its call count, so n is counted from now; n below 1 or a count of
    // 0 leaves it off.
    a = Arm{};
    if (n >= 1 && count != 0) {
        a.at = n;
        a.count = count;
        a.err = err;
    }
}

int calls(Op op)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.arms[static_cast<int>(op)].calls;
}

int injected(Op op)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.arms[static_cast<int>(op)].injected;
}

void setFreeSpace(uint64_t bytes)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.fakeFree = true;
    s.freeBytes = bytes;
}

void stopAt(Op op, const char* pathEnd)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // An empty end disarms this operation alone. anyStop stays set until reset, which costs later
    // calls just a lock.
    s.stops[static_cast<int>(op)] = pathEnd ? pathEnd : "";
    s.anyStop = true;
}

void stopPoint(Op op, const char* nativePath)
{
    State& s = state();
    if (!s.anyStop.load() || !nativePath) return;
    std::lock_guard<std::mutex> g(s.mutex);
    const std::string& end = s.stops[static_cast<int>(op)];
    const size_t n = std::strlen(nativePath);
    // Compares the tail of the path: "/99999" matches "/tmp/99999" but not "/tmp/999991".
    if (end.empty() || n < end.size() || std::memcmp(nativePath + n - end.size(), end.data(), end.size()) != 0)
        return;
    // SIGKILL cannot be caught, so no destructor or exit handler runs, as in a real crash.
    std::raise(SIGKILL);
}

void beforeRead(std::function<void(void* buffer, size_t bytes)> hook)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.anyReadHook = bool(hook);
    s.readHook = std::move(hook);
}

void readHook(void* buffer, size_t bytes)
{
    State& s = state();
    if (!s.anyReadHook.load()) return;
    std::function<void(void*, size_t)> hook;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        // A copy, so that reset or a new hook cannot destroy the function while it runs.
        hook = s.readHook;
    }
    // Called unlocked: the hook may wait for other threads that use the seam.
    if (hook) hook(buffer, bytes);
}

void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.readHook = nullptr;
    s.anyReadHook = false;
    for (Arm& a : s.arms) a = Arm{};
    for (std::string& stop : s.stops) stop.clear();
    s.anyStop = false;
    s.fakeFree = false;
    s.freeBytes = 0;
}

bool shouldFail(Op op, int* err)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    Arm& a = s.arms[static_cast<int>(op)];
    int call = ++a.calls;
    // With at 3 and count 2, calls 1 and 2 pass, 3 and 4 fail, and 5 passes again.
    if (a.at < 1 || call < a.at) return false;
    if (a.count >= 0 && call >= a.at + a.count) return false;
    ++a.injected;
    if (err) *err = a.err;
    return true;
}

bool fakeFreeSpace(uint64_t* bytes)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (!s.fakeFree) return false;
    if (bytes) *bytes = s.freeBytes;
    return true;
}

}  // namespace pfs::fault
