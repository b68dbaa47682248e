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
// The end of input, SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and closing the
// console window) and an output that can no longer be written (a closed pipe) close any open box
// and then the panel, as its close box does, so the panel's destruction runs in full. A line is
// read only when the one before has been handled; a line longer than 4096 bytes is refused with
// an error and the rest of it dropped. A stream other than std::cin is read no further once run
// returns; std::cin is left to its reader thread. Returns what run returns.
int RunConsolePanel(std::istream& in, std::ostream& out, std::ostream& err, bool bVirtualClock,
                    const std::function<int()>& run = AfxWinMain);

// The handler installed for SIGINT, SIGTERM and SIGHUP (platform/system/ConsoleStop.h) while the
// console panel runs: asks it to end as the end of input does, noticed within about 100 ms.
// Async-signal-safe.
void ConsoleStopSignal(int nSignal);
