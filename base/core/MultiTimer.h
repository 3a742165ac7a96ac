// CMultiTimer: up to 64 periodic callbacks ("slots") driven by one timer.
// The period is shared out among the slots: the timer ticks every
// period / slots ms and each tick serves one slot, round-robin, so every
// slot is visited once per period. A slot can be switched off or set to run
// only every n-th visit.
//
// Every instance has a tick source of its own (the TickSource port,
// platform/ui/port/UiPort.h; on Qt one QTimer per instance), so several
// instances tick at the same time. Without an installed tick source Start
// fails with 3.
//
// All calls come from the user-interface thread. A tick that arrives while
// a callback still runs (a nested event loop) is dropped, not queued. The
// lock is not re-entrant: a callback run by Fire holds it and must not call
// the timer's operations.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/TicketLock.h"
#include "platform/ui/port/UiPort.h"

// A slot's callback; receives the owner given to Start.
using MultiTimerCallback = void (*)(void* owner);

constexpr int kMultiTimerSlots = 64;

class CMultiTimer {
public:
    CMultiTimer();
    ~CMultiTimer();
    CMultiTimer(const CMultiTimer&) = delete;
    CMultiTimer& operator=(const CMultiTimer&) = delete;

    // 0 running; 1 already running (nothing changed); 2 period / slot count
    // is 0, or the slot count is outside 1-64 or there are no callbacks;
    // 3 the timer could not be made. The countdowns are not reset.
    int Start(void* owner, const MultiTimerCallback* callbacks, int slotCount, int periodMs);
    // Stops ticking (when running).
    void Stop();
    // countdown -1 (any negative): the slot is off; n >= 0: it is called at
    // its next visit and then every n + 1 visits.
    void SetSlot(int slot, int countdown);
    // 1: ticking goes on; anything else: ticks are skipped until Enable(1).
    void Enable(int flag);
    // Calls the slot's callback at once, holding the lock.
    void Fire(int slot);

    bool IsRunning() const { return running_; }
    int Interval() const { return interval_; }

private:
    void Tick();

    CTicketLock lock_;
    std::unique_ptr<uiport::TickSource> source_;
    // Sources replaced by a restart; kept (stopped) while a tick of theirs
    // may still be running, freed by a later Start outside a tick.
    std::vector<std::unique_ptr<uiport::TickSource>> retired_;
    int tickDepth_ = 0;
    unsigned starts_ = 0;  // Starts so far: a tick whose callback restarted the timer leaves the round alone
    bool running_ = false;
    MultiTimerCallback callbacks_[kMultiTimerSlots] = {};
    int countdown_[kMultiTimerSlots] = {};
    int reload_[kMultiTimerSlots] = {};
    int slotCount_ = 0;
    int interval_ = 0;
    void* owner_ = nullptr;
    int busy_ = 0;
    int nextSlot_ = 0;
};
