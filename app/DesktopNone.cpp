// Built without a desktop back end: the program always runs the console panel.
#include "app/Desktop.h"

#include "platform/window/Framework.h"

bool DesktopAvailable()
{
    return false;
}

int RunDesktop(int /*argc*/, char** /*argv*/)
{
    return AfxWinMain();
}
