// The desktop start-up on the wxWidgets back end, which is a module of its own (vantrel-wx.so,
// see platform/window/wx/): it is loaded, with wxWidgets and GTK behind it, only when a window
// is to open, so every other command starts without the toolkit and runs where GTK is missing.
// The module is looked for beside the program, then where an install puts it; never in the
// working folder.
#include "app/Desktop.h"

#include "platform/system/SharedModule.h"
#include "platform/window/Framework.h"
#include "platform/window/WindowModule.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

// Set by the build: the module's file name, and the folder an install puts it in, relative to
// the installed program's folder.
#ifndef VANTREL_WINDOW_MODULE_FILE
#define VANTREL_WINDOW_MODULE_FILE "vantrel-wx.so"
#endif
#ifndef VANTREL_WINDOW_MODULE_INSTALL_DIR
#define VANTREL_WINDOW_MODULE_INSTALL_DIR "../lib/vantrel"
#endif

namespace {

// Opened by DesktopAvailable, used by RunDesktop: GTK can be started only once in a process.
std::unique_ptr<WindowBackend>& DesktopBackend()
{
    static std::unique_ptr<WindowBackend> s_pBackend;
    return s_pBackend;
}

bool DisplayNamed()
{
    const char* pszX = std::getenv("DISPLAY");
    const char* pszWayland = std::getenv("WAYLAND_DISPLAY");
    return (pszX && *pszX) || (pszWayland && *pszWayland);
}

// The module's open function, from the first place that holds the module; null, with why, when
// no place holds it or the one found cannot be used (not loadable, another build's). A module
// once loaded stays: its libraries' constructors have run, and a toolkit is not made to unload.
WindowModuleOpenFn LoadWindowModule(std::string& why)
{
    const std::string folder = ProgramFolder(why);
    if (folder.empty())
        return nullptr;
    const std::vector<std::string> places = {
        folder, (std::filesystem::path(folder) / VANTREL_WINDOW_MODULE_INSTALL_DIR).lexically_normal().string()};
    std::string path;
    for (const std::string& place : places) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(place + "/" VANTREL_WINDOW_MODULE_FILE, ec)) {
            path = place + "/" VANTREL_WINDOW_MODULE_FILE;
            break;
        }
    }
    if (path.empty()) {
        why = VANTREL_WINDOW_MODULE_FILE " is in neither " + places[0] + " nor " + places[1];
        return nullptr;
    }
    std::string loaderWhy;
    void* pModule = OpenSharedModule(path, loaderWhy);
    if (pModule == nullptr) {
        // The loader names the file itself when the file is at fault, the missing library otherwise.
        why = loaderWhy.rfind(path, 0) == 0 ? "cannot load " + loaderWhy : "cannot load " + path + ": " + loaderWhy;
        return nullptr;
    }
    auto version = reinterpret_cast<WindowModuleVersionFn>(SharedModuleSymbol(pModule, kWindowModuleVersionSymbol));
    auto open = reinterpret_cast<WindowModuleOpenFn>(SharedModuleSymbol(pModule, kWindowModuleOpenSymbol));
    if (version == nullptr || open == nullptr) {
        why = path + " is not a Vantrel window module";
        return nullptr;
    }
    if (const int found = version(); found != kWindowModuleVersion) {
        why = path + " belongs to another build of Vantrel (its version " + std::to_string(found) + ", this program's " +
              std::to_string(kWindowModuleVersion) + ")";
        return nullptr;
    }
    return open;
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
    // Before the module: without a display its toolkit is not even loaded.
    if (!DisplayNamed()) {
        why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    std::string moduleWhy;
    const WindowModuleOpenFn open = LoadWindowModule(moduleWhy);
    if (open == nullptr) {
        why = "the desktop window is not available (" + moduleWhy + ")";
        return false;
    }
    DesktopBackend().reset(open("vantrel"));
    if (!DesktopBackend()) {
        const char* pszDisplay = std::getenv("DISPLAY");
        why = std::string("no display (cannot open display ") +
              (pszDisplay && *pszDisplay ? pszDisplay : std::getenv("WAYLAND_DISPLAY")) + ")";
        return false;
    }
    return true;
}

int RunDesktop(int /*argc*/, char** /*argv*/)
{
    std::string why;
    if (!DesktopAvailable(why)) {
        std::fprintf(stderr, "vantrel: %s\n", why.c_str());
        return 1;
    }
    int result = 0;
    {
        ScopedWindowBackend scoped(*DesktopBackend());
        result = AfxWinMain();
    }
    DesktopBackend().reset();  // shuts wxWidgets down
    return result;
}
