// CTicketLock: a fair (first come, first served), non-re-entrant lock built
// on std::atomic counters with acquire/release ordering. Guards MemPool, the
// full-text indexes and the multi-slot timer.
//
//   CTicketLock lock;             // ready (state 1), own counters
//   if (lock.Acquire()) { ...; lock.Release(); }
//
// Acquire returns 1 when held, or at once (unguarded) when the lock is not
// constructed yet or destroyed; 0 when the lock was disabled by
// SetEnabled(0) while waiting (the turn is then passed on). Counters may be
// shared between locks through the pointer arguments (all three non-NULL).
#pragma once
#include <cstdint>

class CTicketLock {
public:
    CTicketLock(int32_t* next = nullptr, int32_t* serving = nullptr, int32_t* enabled = nullptr);
    CTicketLock(const CTicketLock&) = delete;
    CTicketLock& operator=(const CTicketLock&) = delete;

    // Switches to shared counters when all three are non-NULL.
    void SetCounters(int32_t* next, int32_t* serving, int32_t* enabled);
    void SetEnabled(int32_t flag);
    int32_t Acquire();
    void Release();
    // state := -1; Acquire and Release then do nothing.
    void Destroy();

    // 1 ready, -1 destroyed, anything else not initialised.
    int32_t State() const;

private:
    int32_t state_;
    int32_t nextTicket_;
    int32_t nowServing_;
    int32_t enabled_;
    int32_t* nextPtr_;
    int32_t* servingPtr_;
    int32_t* enabledPtr_;
};
