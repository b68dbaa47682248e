// The time source shared by the window timer and the simulator endpoints.
// SteadyClock is real time; VirtualClock moves only when told, so a test can run an hour of
// ticks in milliseconds and get the same result every time.
#pragma once

#include "platform/system/Types.h"

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed start; never decreases.
    virtual std::int64_t NowMs() const = 0;
    // Blocks (real clock) or advances time (virtual clock) by the given milliseconds.
    virtual void SleepMs(std::int64_t ms) = 0;
    // Waits for at most ms, returning early when Wake is called (real clock); the virtual clock
    // does not move here, since virtual time passes only when a caller says so.
    virtual void WaitMs(std::int64_t ms) = 0;
    // Ends a WaitMs in progress on another thread (used by the console's input reader).
    virtual void Wake() = 0;
    virtual bool IsVirtual() const = 0;
};

class SteadyClock final : public Clock {
public:
    SteadyClock();
    ~SteadyClock() override;
    std::int64_t NowMs() const override;
    void SleepMs(std::int64_t ms) override;
    void WaitMs(std::int64_t ms) override;
    void Wake() override;
    bool IsVirtual() const override { return false; }

private:
    struct State;
    State* m_pState;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t startMs = 0) : m_nowMs(startMs) {}
    std::int64_t NowMs() const override { return m_nowMs; }
    void SleepMs(std::int64_t ms) override;
    void WaitMs(std::int64_t) override {}
    void Wake() override {}
    bool IsVirtual() const override { return true; }

    // Moves time forward; a negative step is ignored.
    void Advance(std::int64_t ms);
    void SetNow(std::int64_t ms);
    // How many SleepMs calls there were, and the time they added up to.
    long SleepCount() const { return m_nSleeps; }
    std::int64_t SleptMs() const { return m_sleptMs; }

private:
    std::int64_t m_nowMs;
    long m_nSleeps = 0;
    std::int64_t m_sleptMs = 0;
};

// The process-wide clock; a steady clock until SetActiveClock names another. The caller keeps
// ownership of the clock it installs and restores the previous one when done (see ScopedClock).
Clock& ActiveClock();
Clock* SetActiveClock(Clock* pClock);

class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : m_pPrevious(SetActiveClock(&clock)) {}
    ~ScopedClock() { SetActiveClock(m_pPrevious); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_pPrevious;
};

// Win32's Sleep, on the active clock: a virtual clock advances instead of blocking.
void Sleep(DWORD ms);
