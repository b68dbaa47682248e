// The console's stop on Windows: a console control handler. Ctrl+C and Ctrl+Break count as
// SIGINT; closing the console window, logging off and shutting down as SIGTERM, and for those
// the handler holds the process until the program has ended its work (RemoveConsoleStop).
#include "platform/system/ConsoleStop.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<void (*)(int)> g_pfnStop{nullptr};
// Set when the program has done its ending; a closing console's handler waits for it.
HANDLE g_hEnded = nullptr;

// Windows gives a closing console's handlers 5 seconds before it ends the process anyway.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD dwEvent)
{
    void (*pfnStop)(int) = g_pfnStop.load();
    if (pfnStop == nullptr)
        return FALSE;
    switch (dwEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        pfnStop(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        pfnStop(SIGTERM);
        if (g_hEnded != nullptr)
            ::WaitForSingleObject(g_hEnded, kCloseWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool InstallConsoleStop(void (*pfnStop)(int))
{
    if (g_hEnded == nullptr)
        g_hEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ::ResetEvent(g_hEnded);
    const bool bWasInstalled = g_pfnStop.exchange(pfnStop) != nullptr;
    return bWasInstalled || ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void RemoveConsoleStop()
{
    if (g_pfnStop.exchange(nullptr) == nullptr)
        return;
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (g_hEnded != nullptr)
        ::SetEvent(g_hEnded);
}
