// The start-up on Windows, on the Win32 back end. Two programs are built from the same code:
// vantrel.exe for the GUI subsystem (a double-click opens the window, no console appears) and its
// console twin vantrel.com (cmd and PowerShell pick it first for `vantrel`), for the console
// panel and for what the program prints. Both open the window unless --headless is given.
#include "app/Desktop.h"

#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/ConsoleStop.h"
#include "platform/window/Framework.h"
#include "platform/window/win32/Win32Backend.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kCaption = "Vantrel";

constexpr const char* kNoSimulatorAdvice =
    "\n\nThe panel stays on \"Exit and Load FSX first !!!\". Start the simulator, then Vantrel again; "
    "the built-in demo flight needs no simulator (vantrel --sim demo).";

// Whether standard output went somewhere when the program started (before anything was opened on
// the null device in its place).
bool g_bHadStandardOutput = true;

}  // namespace

int RunProgramMain(int argc, char** argv, int (*body)(int, char**))
{
    g_bHadStandardOutput = Win32HasStandardOutput();
    if (!Win32IsGuiProgram() || g_bHadStandardOutput)
        return body(argc, argv);
    // Started without console or redirection: nothing printed would be seen, so it is shown.
    std::stringstream collected;
    std::streambuf* pOut = std::cout.rdbuf(collected.rdbuf());
    std::streambuf* pErr = std::cerr.rdbuf(collected.rdbuf());
    const int result = body(argc, argv);
    std::cout.rdbuf(pOut);
    std::cerr.rdbuf(pErr);
    const std::string text = collected.str();
    if (!text.empty())
        Win32ShowMessage(text, kCaption, result != 0);
    return result;
}

bool ConsoleStreamsAvailable()
{
    return g_bHadStandardOutput;
}

bool DesktopAvailable(std::string& /*why*/)
{
    return true;  // Windows always has its desktop
}

int RunDesktop(int /*argc*/, char** /*argv*/)
{
    std::unique_ptr<Win32Backend> pBackend = Win32Backend::Create();
    if (!pBackend)
        return 1;
    // What the simulator's library reports while the panel starts (the reason it cannot connect)
    // is shown once over the panel, and goes to standard error as before.
    std::string startReport;
    bool bStarting = true;
    SetSimDiagnostics([&](const std::string& message) {
        if (bStarting)
            startReport += (startReport.empty() ? "" : "\n") + message;
        std::fprintf(stderr, "vantrel: %s\n", message.c_str());
        std::fflush(stderr);
    });
    pBackend->SetStartNotice([&] {
        bStarting = false;
        return startReport.empty() ? std::string() : "Vantrel " + startReport + kNoSimulatorAdvice;
    });
    // Started from a console (the twin): Ctrl+C and closing the console close the panel as its
    // close box does.
    const bool bConsoleStop = !Win32IsGuiProgram() && pBackend->EndDialogsOnConsoleStop();
    int result = 0;
    {
        ScopedWindowBackend scoped(*pBackend);
        result = AfxWinMain();
    }
    SetSimDiagnostics(nullptr);
    if (bConsoleStop)
        RemoveConsoleStop();
    return result;
}
