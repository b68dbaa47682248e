// The console panel: the application run on the headless back end, driven by one command per
// line of text, printing what a user would see (`vantrel --headless`).
#pragma once

#include "platform/window/Framework.h"

#include <functional>
#include <iosfwd>

// Runs the application (run, AfxWinMain by default) on a headless back end of its own, with a
// driver that reads commands from in and prints the panel's texts, opened dialogs and message
// boxes to out, and errors about commands to err. With bVirtualClock a virtual clock is installed
// for the run (unless a virtual one is active already): time moves only on `wait`, at once.
// The end of input, SIGINT and SIGTERM (on Windows: Ctrl+C, Ctrl+Break and closing the console
// window) close any open box and then the panel, as its close box does, so the panel's
// destruction runs in full. A stream other than std::cin is read to its end
// before this returns; std::cin is left to its reader thread. Returns what run returns.
int RunConsolePanel(std::istream& in, std::ostream& out, std::ostream& err, bool bVirtualClock,
                    const std::function<int()>& run = AfxWinMain);

// The handler installed for SIGINT and SIGTERM (platform/system/ConsoleStop.h) while the console
// panel runs: asks it to end as the end of input does, noticed within about 100 ms.
// Async-signal-safe.
void ConsoleStopSignal(int nSignal);
