// The desktop window back end, as the program starts it. One header; the source is the wxWidgets
// back end's when it is built, else DesktopNone.cpp (no desktop: the console panel runs).
#pragma once

#include <string>

// Whether a desktop window can be opened here (a display is reachable); when not, why says why
// in a few words ("DISPLAY is not set", "cannot open display :0").
bool DesktopAvailable(std::string& why);

// Runs the application object on the desktop back end; returns the exit code.
int RunDesktop(int argc, char** argv);
