// The desktop window back end, as the program starts it. One header; the source is the Win32
// back end's on Windows (DesktopWin32.cpp), the loader of the wxWidgets back end's module when
// that is built (DesktopWx.cpp), else DesktopNone.cpp (no desktop: the console panel runs).
#pragma once

#include <string>

// Runs the program's main part, body(argc, argv), and returns what it returns. Where the program
// has no standard output (Windows' vantrel.exe started from the desktop), what it prints to
// standard output and error is collected and shown in a message box when body returns (--help,
// --version, a command-line error).
int RunProgramMain(int argc, char** argv, int (*body)(int, char**));

// Whether the console panel has standard input and output to work with.
bool ConsoleStreamsAvailable();

// Shows the help text in a window of its own (a fixed-width font, a scroll bar, OK), for a
// program without standard output; false, with nothing shown, where the back end has none.
bool ShowHelpWindow(const std::string& text);

// Whether a desktop window can be opened here (a display is reachable, the back end is there);
// when not, why says why as a clause the program's message takes whole ("no display (DISPLAY
// and WAYLAND_DISPLAY are not set)", "the desktop window is not available (...)").
bool DesktopAvailable(std::string& why);

// Runs the application object on the desktop back end; returns the exit code.
int RunDesktop(int argc, char** argv);
