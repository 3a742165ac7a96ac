/*
 * Times a chain of arithmetic steps and a few child processes in wall time, and divides the totals
 * by an idle machine's figures to get a slowness. SpeedProbe samples once on the constructing
 * thread, repeatedly on its own thread and once more in Stop, adding up totals that mutex_ guards.
 * allowedSeconds stretches an idle machine's limit by such a slowness. Call Stop before reading
 * the result, so that the end of the span counts too.
 */
#include "support/MachineSpeed.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A chain of dependent steps the compiler can neither fold nor spread.
constexpr int kWorkSteps = 6000000;
constexpr int kProcesses = 4;

// The sample's times on an idle machine of the developers' kind (the
// quickest of many samples in the test build).
constexpr double kIdleWorkSeconds = 0.0118;
constexpr double kIdleProcessSeconds = 0.0035;

double timeWork()
{
    const auto t0 = Clock::now();
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < kWorkSteps; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The empty asm claims to read and change x, so the compiler has to produce its value at
        // every step.
        asm volatile("" : "+r"(x));
    }
    const double seconds = secondsSince(t0);
    // Kept, so that the chain is not dropped.
    static std::atomic<std::uint64_t> sink;
    sink.store(x, std::memory_order_relaxed);
    return seconds;
}

double timeProcesses()
{
    const auto t0 = Clock::now();
    for (int i = 0; i < kProcesses; ++i) {
        char program[] = "/bin/true";
        char* argv[] = {program, nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) continue;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return secondsSince(t0);
}

}  // namespace

double allowedSeconds(double idleSeconds, double slowness)
{
    // 5 s at slowness 1.3 allows 6.5 s, at 0.8 still 5 s, and at 9 the cap allows 20 s.
    return idleSeconds * std::max(1.0, std::min(kSlownessCap, slowness));
}

SpeedSample sampleSpeed()
{
    SpeedSample s;
    s.work = timeWork();
    s.process = timeProcesses();
    return s;
}

SpeedSample idleSpeed() { return {kIdleWorkSeconds, kIdleProcessSeconds}; }

SpeedProbe::SpeedProbe()
{
    Add(sampleSpeed());
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        // Setting stopping_ ends the wait early. The lock is released while sampling, so Stop and
        // readers need not wait for a sample.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
            lock.unlock();
            const SpeedSample s = sampleSpeed();
            lock.lock();
            total_.work += s.work;
            total_.process += s.process;
            ++samples_;
        }
    });
}

SpeedProbe::~SpeedProbe() { Stop(); }

void SpeedProbe::Stop()
{
    // A later call, such as the destructor's after an explicit Stop, finds no thread and adds no
    // sample.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    Add(sampleSpeed());
}

void SpeedProbe::Add(const SpeedSample& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    total_.work += s.work;
    total_.process += s.process;
    ++samples_;
}

double SpeedProbe::Slowness() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (samples_ == 0) return 1;
    const SpeedSample idle = idleSpeed();
    // Two samples with work totalling 0.0354 s and processes 0.0070 s give 1.5 and 1.0, so the
    // result is 1.5.
    return std::max(total_.work / (samples_ * idle.work), total_.process / (samples_ * idle.process));
}

std::string SpeedProbe::Describe() const
{
    double work = 0, process = 0;
    int samples = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        samples = samples_;
        const SpeedSample idle = idleSpeed();
        if (samples) {
            work = total_.work / (samples * idle.work);
            process = total_.process / (samples * idle.process);
        }
    }
    char text[160];
    // Slowness() takes mutex_ itself, so the block above must have released it first.
    std::snprintf(text, sizeof text, "slowness %.2f (work %.2f, processes %.2f, %d samples)", Slowness(), work,
                  process, samples);
    return text;
}

}  // namespace testsupport
