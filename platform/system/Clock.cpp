/*
 * Real time is counted from a SteadyClock's construction, while virtual time is a plain counter
 * that only moves forward. Sleep goes through ActiveClock, so the installed clock decides whether
 * the thread blocks.
 */
#include "platform/system/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct SteadyClock::State {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
};

SteadyClock::SteadyClock() : m_pState(new State) {}
SteadyClock::~SteadyClock() { delete m_pState; }

std::int64_t SteadyClock::NowMs() const
{
    auto elapsed = std::chrono::steady_clock::now() - m_pState->start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void SteadyClock::SleepMs(std::int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SteadyClock::WaitMs(std::int64_t ms)
{
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    // A Wake that came before this call left the flag set, so the wait is skipped rather than the
    // wake lost. The predicate sends spurious wakeups back to waiting.
    if (ms > 0 && !m_pState->woken)
        m_pState->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_pState->woken; });
    // Uses up the wake, even when ms is 0; several Wakes before this count as one.
    m_pState->woken = false;
}

void SteadyClock::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->woken = true;
    }
    m_pState->wake.notify_all();
}

void VirtualClock::SleepMs(std::int64_t ms)
{
    // Zero and negative sleeps count too, though they leave the time alone.
    ++m_nSleeps;
    if (ms > 0) {
        m_sleptMs += ms;
        m_nowMs += ms;
    }
}

void VirtualClock::Advance(std::int64_t ms)
{
    if (ms > 0)
        m_nowMs += ms;
}

void VirtualClock::SetNow(std::int64_t ms)
{
    // At 500, SetNow(300) changes nothing, so NowMs never decreases.
    if (ms > m_nowMs)
        m_nowMs = ms;
}

namespace {
Clock* g_pActiveClock = nullptr;
}

Clock& ActiveClock()
{
    static SteadyClock s_steady;
    return g_pActiveClock ? *g_pActiveClock : s_steady;
}

Clock* SetActiveClock(Clock* pClock)
{
    // Null stands for the steady clock, so passing the returned value back restores that too.
    Clock* previous = g_pActiveClock;
    g_pActiveClock = pClock;
    return previous;
}

void Sleep(DWORD ms)
{
    ActiveClock().SleepMs(ms);
}
