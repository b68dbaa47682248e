// The desktop window back end, as the program starts it. One header; the source is the wxWidgets
// back end's when it is built, else DesktopNone.cpp (no desktop: the console panel runs).
#pragma once

// Whether a desktop window can be opened here (a display is reachable).
bool DesktopAvailable();

// Runs the application object on the desktop back end; returns the exit code.
int RunDesktop(int argc, char** argv);
