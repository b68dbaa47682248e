// The ways a user ends a console program, delivered to one handler: Ctrl+C, SIGTERM and SIGHUP
// (the terminal closed) on POSIX systems, where SIGPIPE is ignored meanwhile so that a closed
// output shows as a failed write; Ctrl+C, Ctrl+Break and closing the console window (or logging
// off) on Windows. One header, one source per platform.
#pragma once

// Installs pfnStop for those events, in place of what handled them before. pfnStop runs on a
// signal or on a thread of the system's, with the event's signal number (SIGINT, SIGTERM or
// SIGHUP; on Windows SIGTERM for a closing console), so it may do no more than set a flag. False
// when the system refused.
bool InstallConsoleStop(void (*pfnStop)(int));

// Puts back what handled the events before. Call it when the program has finished what it does
// on such an event: on Windows a closing console window ends the process as soon as its handler
// returns, so the handler waits for this (for at most the few seconds Windows allows).
void RemoveConsoleStop();
