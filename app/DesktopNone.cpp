// Built without a desktop back end: the program always runs the console panel.
#include "app/Desktop.h"

#include "platform/window/Framework.h"

int RunProgramMain(int argc, char** argv, int (*body)(int, char**))
{
    return body(argc, argv);
}

bool ConsoleStreamsAvailable()
{
    return true;
}

bool ShowHelpWindow(const std::string& /*text*/)
{
    return false;  // standard output is always there
}

bool DesktopAvailable(std::string& why)
{
    why = "the desktop window is not available (this build has none)";
    return false;
}

int RunDesktop(int /*argc*/, char** /*argv*/)
{
    return AfxWinMain();
}
