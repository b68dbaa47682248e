// The start-up on Windows, on the Win32 back end. Two programs are built from the same code:
// vantrel.exe for the GUI subsystem (a double-click opens the window, no console appears) and its
// console twin vantrel.com (cmd and PowerShell pick it first for `vantrel`), for the console
// panel and for what the program prints. Both open the window unless --headless is given.
#include "app/Desktop.h"

#include "app/BoxWords.h"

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

// What to do, for someone who started Vantrel from its Start menu entry.
constexpr const char* kStartAdvice = "Start the simulator first, then Vantrel.";
constexpr const char* kDemoAdvice =
    "To fly without a simulator, use the \"Vantrel demo flight\" entry of the Start menu.";

// A path on a line of its own, indented, its spaces made non-breaking, so that the message box
// never wraps it ("C:\Program Files\Vantrel" stays whole).
std::string PathLine(const std::string& path, const std::string& what)
{
    std::string line = "    ";
    for (char c : path)
        line += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
    return line + (what.empty() ? "" : "   (" + what + ")") + "\n";
}

// The start-up notice in plain words: what was tried and what to do. The detail for the command
// line (the options to use) goes to standard error, as the diagnostics came.
std::string StartNotice(const std::string& diagnostics)
{
    const SimLibraryReport& report = LastSimLibraryReport();
    std::string places;
    for (const auto& [path, what] : report.places)
        places += PathLine(path, what);
    std::string text;
    switch (report.outcome) {
    case SimLibraryReport::Outcome::NotFound:
        text = "Vantrel could not find the simulator's library, SimConnect.dll. It looked in:\n\n" + places +
               "\nCopy SimConnect.dll from your simulator's SDK into Vantrel's folder. " + kStartAdvice + " " +
               kDemoAdvice;
        break;
    case SimLibraryReport::Outcome::NotLoaded:
        text = "Vantrel found the simulator's library but cannot use it:\n\n" + places + "\n" + report.reason +
               ".\n\nCopy the SimConnect.dll of your simulator's SDK into Vantrel's folder, then start Vantrel "
               "again. " + kDemoAdvice;
        break;
    case SimLibraryReport::Outcome::NoSimulator:
        text = "Vantrel found the simulator's library:\n\n" + places + "\nbut no simulator is running.\n\n" +
               kStartAdvice + " " + kDemoAdvice;
        break;
    case SimLibraryReport::Outcome::NotTried:
        text = "Vantrel cannot connect to the simulator:\n\n" + diagnostics + "\n\n" + kStartAdvice + " " + kDemoAdvice;
        break;
    }
    return text + "\n\nUntil then the panel shows \"Exit and Load FSX first !!!\".";
}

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
        Win32ShowMessage(BoxWordsOf(text), kCaption, result != 0);
    return result;
}

bool ConsoleStreamsAvailable()
{
    return g_bHadStandardOutput;
}

bool ShowHelpWindow(const std::string& text)
{
    if (g_bHadStandardOutput)
        return false;
    Win32ShowTextWindow(text, "Vantrel help");
    return true;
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
        return startReport.empty() ? std::string() : StartNotice(startReport);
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
