// The desktop start-up on the wxWidgets back end: opens the display when there is one, then
// runs the application object (the control panel) on it.
#include "app/Desktop.h"

#include "platform/window/Framework.h"
#include "platform/window/wx/WxBackend.h"

#include <cstdio>
#include <memory>

namespace {

// Opened by DesktopAvailable, used by RunDesktop: GTK can be started only once in a process.
std::unique_ptr<WxBackend>& DesktopBackend()
{
    static std::unique_ptr<WxBackend> s_pBackend;
    return s_pBackend;
}

}  // namespace

int RunProgramMain(int argc, char** argv, int (*body)(int, char**))
{
    return body(argc, argv);
}

bool ConsoleStreamsAvailable()
{
    return true;
}

bool DesktopAvailable()
{
    if (!DesktopBackend() && WxDisplayNamed())
        DesktopBackend() = WxBackend::Create("vantrel");
    return DesktopBackend() != nullptr;
}

int RunDesktop(int /*argc*/, char** /*argv*/)
{
    if (!DesktopAvailable()) {
        std::fprintf(stderr, "vantrel: no desktop display can be opened\n");
        return 1;
    }
    int result = 0;
    {
        ScopedWindowBackend scoped(*DesktopBackend());
        DesktopBackend()->EndDialogsOnStopSignals();
        result = AfxWinMain();
    }
    DesktopBackend().reset();  // shuts wxWidgets down
    return result;
}
