// The console's stop on POSIX systems: SIGINT, SIGTERM and SIGHUP (the terminal went away)
// through std::signal. SIGPIPE is ignored meanwhile, so that a closed output pipe shows as a
// failed write (EPIPE) that the console can end on, instead of killing the process unprepared.
#include "platform/system/ConsoleStop.h"

#include <csignal>
#include <iterator>

namespace {

using SignalHandler = void (*)(int);
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
SignalHandler g_pfnPrevious[std::size(kStopSignals)] = {SIG_DFL, SIG_DFL, SIG_DFL};
SignalHandler g_pfnPreviousPipe = SIG_DFL;
bool g_bInstalled = false;

}  // namespace

bool InstallConsoleStop(void (*pfnStop)(int))
{
    if (g_bInstalled)
        RemoveConsoleStop();
    bool ok = true;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        SignalHandler previous = std::signal(kStopSignals[i], pfnStop);
        g_pfnPrevious[i] = previous == SIG_ERR ? SIG_DFL : previous;
        ok = ok && previous != SIG_ERR;
    }
    SignalHandler previousPipe = std::signal(SIGPIPE, SIG_IGN);
    g_pfnPreviousPipe = previousPipe == SIG_ERR ? SIG_DFL : previousPipe;
    g_bInstalled = true;
    return ok && previousPipe != SIG_ERR;
}

void RemoveConsoleStop()
{
    if (!g_bInstalled)
        return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        std::signal(kStopSignals[i], g_pfnPrevious[i]);
    std::signal(SIGPIPE, g_pfnPreviousPipe);
    g_bInstalled = false;
}
