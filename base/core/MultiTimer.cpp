/*
 * Start copies the callbacks and binds a tick source to Tick, which serves one slot per tick and
 * moves on to the next. SetSlot, Enable and Stop change the state that Tick reads, under the lock.
 * Tick drops that lock while a callback runs and relies on busy_ to turn nested ticks away.
 */
#include "base/core/MultiTimer.h"

CMultiTimer::CMultiTimer() = default;

CMultiTimer::~CMultiTimer()
{
    // The source is stopped and freed before the lock is destroyed, since its ticks call into this
    // object.
    Stop();
    source_.reset();
    retired_.clear();
    lock_.Destroy();
}

int CMultiTimer::Start(void* owner, const MultiTimerCallback* callbacks, int slotCount, int periodMs)
{
    if (running_) return 1;
    if (slotCount < 1 || slotCount > kMultiTimerSlots || !callbacks) return 2;
    // Integer division: 1000 ms over 64 slots ticks every 15 ms, and a period shorter than the
    // slot count gives 0 and is refused.
    const int interval = periodMs / slotCount;
    if (interval <= 0) return 2;
    uiport::TickSourceFactory* factory = uiport::ports().ticks.load();
    if (!factory) return 3;
    if (tickDepth_ == 0) retired_.clear();
    std::unique_ptr<uiport::TickSource> source = factory->create();
    if (!source) return 3;

    interval_ = interval;
    owner_ = owner;
    slotCount_ = slotCount;
    for (int i = 0; i < slotCount; ++i) callbacks_[i] = callbacks[i];
    busy_ = 0;
    nextSlot_ = 0;
    if (!source->start(interval, [this] { Tick(); })) return 3;
    // The previous source may be the one whose tick called us: it is kept
    // until no tick runs.
    if (source_) retired_.push_back(std::move(source_));
    source_ = std::move(source);
    running_ = true;
    ++starts_;
    return 0;
}

void CMultiTimer::Stop()
{
    lock_.Acquire();
    if (running_) {
        if (source_) source_->stop();
        running_ = false;
        busy_ = 0;
    }
    lock_.Release();
}

void CMultiTimer::SetSlot(int slot, int countdown)
{
    if (slot < 0 || slot >= kMultiTimerSlots) return;
    lock_.Acquire();
    if (countdown < 0) {
        countdown_[slot] = -1;
    } else {
        // Due at the next visit. With countdown 2, Tick calls, reloads 2, counts down over two
        // visits and calls on the third.
        countdown_[slot] = 0;
        reload_[slot] = countdown;
    }
    lock_.Release();
}

void CMultiTimer::Enable(int flag)
{
    lock_.Acquire();
    busy_ = flag == 1 ? 0 : 1;
    lock_.Release();
}

void CMultiTimer::Fire(int slot)
{
    if (slot < 0 || slot >= kMultiTimerSlots) return;
    lock_.Acquire();
    if (callbacks_[slot]) callbacks_[slot](owner_);
    lock_.Release();
}

void CMultiTimer::Tick()
{
    lock_.Acquire();
    if (busy_ == 1 || !running_) {
        lock_.Release();
        return;
    }
    busy_ = 1;
    lock_.Release();
    ++tickDepth_;

    const unsigned starts = starts_;
    const int slot = nextSlot_;
    if (countdown_[slot] != -1) {
        if (countdown_[slot] > 0) {
            --countdown_[slot];
        } else {
            countdown_[slot] = reload_[slot];
            if (callbacks_[slot]) callbacks_[slot](owner_);
        }
    }
    // If the callback restarted the timer, nextSlot_ already belongs to the new round and must
    // stay at 0.
    if (starts == starts_ && ++nextSlot_ >= slotCount_) nextSlot_ = 0;
    --tickDepth_;

    lock_.Acquire();
    busy_ = 0;
    lock_.Release();
}
