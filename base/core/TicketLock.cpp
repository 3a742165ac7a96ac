/*
 * Admits callers in the order of the tickets they draw. Acquire takes the next ticket and waits
 * until the serving counter reaches it; Release advances that counter and so admits the next one.
 * The counters are reached through pointers, so several locks can share one queue. A ticket drawn
 * from one set means nothing in another, so SetCounters belongs before the first Acquire.
 */
#include "base/core/TicketLock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Ref = std::atomic_ref<int32_t>;

// Waits a moment: yields first (MemPool holds its lock for
// microseconds), then sleeps of one millisecond.
void pause(int& rounds)
{
    // The count starts afresh with each Acquire, so each wait begins with up to 4000 yields.
    if (rounds < 4000) {
        ++rounds;
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

CTicketLock::CTicketLock(int32_t* next, int32_t* serving, int32_t* enabled)
    : state_(0),
      nextTicket_(0),
      nowServing_(0),
      enabled_(1),
      nextPtr_(&nextTicket_),
      servingPtr_(&nowServing_),
      enabledPtr_(&enabled_)
{
    if (next && serving && enabled) {
        nextPtr_ = next;
        servingPtr_ = serving;
        enabledPtr_ = enabled;
    }
    Ref(state_).store(1, std::memory_order_release);
}

void CTicketLock::SetCounters(int32_t* next, int32_t* serving, int32_t* enabled)
{
    if (!(next && serving && enabled)) return;
    nextPtr_ = next;
    servingPtr_ = serving;
    enabledPtr_ = enabled;
}

void CTicketLock::SetEnabled(int32_t flag) { Ref(*enabledPtr_).store(flag, std::memory_order_release); }

int32_t CTicketLock::State() const
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(state_)).load(std::memory_order_acquire);
}

int32_t CTicketLock::Acquire()
{
    if (State() != 1) return 1;
    const int32_t ticket = Ref(*nextPtr_).fetch_add(1, std::memory_order_relaxed);
    int rounds = 0;
    while (Ref(*enabledPtr_).load(std::memory_order_acquire) != 0 &&
           Ref(*servingPtr_).load(std::memory_order_acquire) != ticket)
        pause(rounds);
    if (Ref(*enabledPtr_).load(std::memory_order_acquire) == 0) {
        // A ticket given up must still be counted off, or serving would lag behind next and later
        // callers would wait forever once the lock is enabled again.
        Release();
        return 0;
    }
    return 1;
}

void CTicketLock::Release()
{
    if (State() != 1) return;
    // One atomic step: waiters that give up on a disabled lock release too.
    Ref(*servingPtr_).fetch_add(1, std::memory_order_release);
}

void CTicketLock::Destroy() { Ref(state_).store(-1, std::memory_order_release); }
