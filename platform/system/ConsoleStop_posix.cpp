// The console's stop on POSIX systems: SIGINT and SIGTERM through std::signal.
#include "platform/system/ConsoleStop.h"

#include <csignal>

namespace {

using SignalHandler = void (*)(int);
SignalHandler g_pfnPreviousInt = SIG_DFL;
SignalHandler g_pfnPreviousTerm = SIG_DFL;
bool g_bInstalled = false;

}  // namespace

bool InstallConsoleStop(void (*pfnStop)(int))
{
    if (g_bInstalled)
        RemoveConsoleStop();
    SignalHandler previousInt = std::signal(SIGINT, pfnStop);
    SignalHandler previousTerm = std::signal(SIGTERM, pfnStop);
    g_pfnPreviousInt = previousInt == SIG_ERR ? SIG_DFL : previousInt;
    g_pfnPreviousTerm = previousTerm == SIG_ERR ? SIG_DFL : previousTerm;
    g_bInstalled = true;
    return previousInt != SIG_ERR && previousTerm != SIG_ERR;
}

void RemoveConsoleStop()
{
    if (!g_bInstalled)
        return;
    std::signal(SIGINT, g_pfnPreviousInt);
    std::signal(SIGTERM, g_pfnPreviousTerm);
    g_bInstalled = false;
}
