// The desktop start-up on the wxWidgets back end: opens the display when there is one, then
// runs the application object (the control panel) on it.
#include "app/Desktop.h"

#include "platform/window/Framework.h"
#include "platform/window/wx/WxBackend.h"

#include <cstdio>
#include <cstdlib>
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

bool ShowHelpWindow(const std::string& /*text*/)
{
    return false;  // standard output is always there
}

bool DesktopAvailable(std::string& why)
{
    if (DesktopBackend())
        return true;
    if (!WxDisplayNamed()) {
        why = "DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    DesktopBackend() = WxBackend::Create("vantrel");
    if (!DesktopBackend()) {
        const char* pszDisplay = std::getenv("DISPLAY");
        why = std::string("cannot open display ") + (pszDisplay && *pszDisplay ? pszDisplay : std::getenv("WAYLAND_DISPLAY"));
        return false;
    }
    return true;
}

int RunDesktop(int /*argc*/, char** /*argv*/)
{
    std::string why;
    if (!DesktopAvailable(why)) {
        std::fprintf(stderr, "vantrel: no desktop display can be opened (%s)\n", why.c_str());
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
