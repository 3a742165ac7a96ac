// How much slower the machine runs now than when it is idle, to judge a
// time a row measures against the figure of an idle machine: a promise such
// as "the program ends within 5 s" holds on an idle machine, and a machine
// busy with other work stretches it. The slowness is measured beside the
// measured span, from a fixed piece of work and a plain process's start and
// end, both in wall time: an end that waits at 0 % processor time is slow
// whatever the load.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// The most an idle machine's figure is stretched: a machine measured slower
// still is taken as this slow, so a hang does not pass for load.
constexpr double kSlownessCap = 4.0;

// The time allowed for what takes idleSeconds on an idle machine, at this
// slowness: idleSeconds x max(1, min(kSlownessCap, slowness)).
double allowedSeconds(double idleSeconds, double slowness);

// One sample, in seconds of wall time: the fixed piece of work, and the
// starts and ends of a plain program (/bin/true).
struct SpeedSample {
    double work = 0;
    double process = 0;
};
SpeedSample sampleSpeed();
// The same sample's times on an idle machine.
SpeedSample idleSpeed();

// Samples taken beside a span: one at the start, then one every 250 ms on a
// thread of its own (a sample keeps a core busy for a few per cent of the
// time), and one at Stop. Slowness() is the larger of the work's and the
// processes' totals against the idle machine's, at least 1 sample each.
class SpeedProbe {
public:
    SpeedProbe();
    ~SpeedProbe();
    SpeedProbe(const SpeedProbe&) = delete;
    SpeedProbe& operator=(const SpeedProbe&) = delete;
    void Stop();
    double Slowness() const;
    // "slowness 1.3 (work 1.3, processes 1.1, 6 samples)".
    std::string Describe() const;

private:
    void Add(const SpeedSample& s);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    SpeedSample total_;
    int samples_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
