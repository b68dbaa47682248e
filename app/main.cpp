// Vantrel's entry point: reads the command line, chooses the simulator endpoint, the clock and
// the window back end, then runs the application object (the control panel).
#include "app/ConsolePanel.h"
#include "app/Desktop.h"
#include "app/Serve.h"
#include "res/Version.h"

#include "flightlog/FlightLog.h"
#include "kml/NetworkLink.h"
#include "platform/simconnect/ReplayFile.h"
#include "platform/simconnect/SessionRecorder.h"
#include "platform/simconnect/SimEndpoint.h"
#include "platform/system/Clock.h"
#include "platform/system/Descriptors.h"
#include "platform/system/FileReplace.h"
#include "platform/system/FolderLock.h"
#include "platform/system/InputFile.h"
#include "platform/system/StandardStreams.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr const char* kDescription =
    "Vantrel links a flight simulator to a KML virtual globe. It shows the aircraft on its control\n"
    "panel and writes test_.kml (snapshot), test_path.kml (recorded path) and test_track_path.kml\n"
    "(live track) to the working folder.\n";

constexpr const char* kFooter =
    "Console panel commands (one per line on standard input; `help` lists them):\n"
    "  loop, print, save, get, track, set, interval TEXT, tilt N, range N, tilt-key N, range-key N,\n"
    "  about, ok, cancel, close, quit, exit, wait SECONDS, show, help\n"
    "\n"
    "Exit codes: 0 done; 1 a failure while working (a file that cannot be written, an export of a\n"
    "faulty recording); 2 a bad command line (an unknown option, a missing or bad value, an extra\n"
    "argument) or a start that is refused (--record or --serve cannot begin, no console for\n"
    "--headless); 3 another Vantrel panel is running in the working folder.\n";

constexpr const char* kExportFooter =
    "Exit codes: 0 every output written; 1 an output that cannot be written, or a faulty recording;\n"
    "2 a bad command line (an unknown option, a missing or bad value, an extra argument).\n";

// The help's Usage line names the command by its name (`export`), where CLI11 writes
// "[SUBCOMMAND]"; a command the help leaves out (the window's help) is not named.
class CUsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        std::string usage = CLI::Formatter::make_usage(app, name);
        const std::string marker = " [" + get_label("SUBCOMMAND") + "]";
        const std::size_t at = usage.find(marker);
        if (at == std::string::npos)
            return usage;
        usage.erase(at, marker.size());
        const std::string label = get_label("Usage") + ":";
        for (const CLI::App* command : app->get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); })) {
            const std::string line = CLI::Formatter::make_usage(command, name + " " + command->get_name());
            usage += std::string(label.size(), ' ') + line.substr(line.find(label) == 0 ? label.size() : 0);
        }
        return usage;
    }
};

// Says what is wrong with the command line in one line, with where to read about it, and gives
// exit code 2. bExport: the line was for `vantrel export`.
int UsageError(const std::string& message, bool bExport)
{
    std::cerr << "vantrel: " << (bExport ? "export: " : "") << message << " (see vantrel "
              << (bExport ? "export " : "") << "--help)\n";
    return 2;
}

// Parses the command line; -1 when the program goes on. Every parser error (an unknown option, a
// missing or bad value, an extra argument; any option's check) is a usage error (exit 2); --help
// and --version print and give 0.
int ParseCommandLine(CLI::App& cli, const CLI::App& exportCommand, int argc, char** argv)
{
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return cli.exit(e);
        // The parser's sentences start with a capital ("The following argument was not expected").
        std::string message = e.what();
        if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
            std::islower(static_cast<unsigned char>(message[1])))
            message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
        return UsageError(message, exportCommand.parsed());
    }
    return -1;
}

// Writes the network-link loader for the working folder's live-track file.
int WriteEarthLoader(const std::string& loaderPath)
{
    std::error_code ec;
    const std::filesystem::path track = std::filesystem::absolute("test_track_path.kml", ec);
    if (ec) {
        std::cerr << "vantrel: cannot tell the working folder: " << ec.message() << "\n";
        return 1;
    }
    // The URL encodes the path's UTF-8 bytes, whatever the system's narrow encoding (an MSVC
    // build's string() is the ANSI code page's).
    const std::u8string utf8 = track.u8string();
    std::string error;
    if (!WriteNetworkLinkFile(loaderPath, std::string(utf8.begin(), utf8.end()), error)) {
        std::cerr << "vantrel: cannot write " << loaderPath << ": " << error << "\n";
        return 1;
    }
    std::cout << "Wrote " << loaderPath << ": open it in the globe viewer to follow " << track.string() << "\n";
    return 0;
}

// vantrel export: the recording as GPX and/or KML; 0 when every output was written, 1 otherwise.
int RunExport(FlightLogRequest request, bool bStartGiven, const std::string& startText)
{
    if (bStartGiven) {
        if (!ParseUtcMs(startText, request.startUtcMs))
            return UsageError("--start " + (startText.empty() ? std::string("''") : EscapedForMessage(startText)) +
                                  ": not a UTC time like 2026-12-21T12:45:55Z",
                              true);
        request.bHaveStart = true;
    }
    // A stop signal must not leave the outputs' temporary files behind.
    RemoveTemporaryFilesOnSignals();
    std::string error;
    if (!ExportFlightLog(request, stdout, error)) {
        std::cerr << "vantrel: export: " << error << "\n";
        return 1;
    }
    return 0;
}

// Whether the command line asks for the help text (-h or --help before any "--").
bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help")
            return true;
    }
    return false;
}

// Exit code of a second panel started in a folder where one already runs.
constexpr int kExitFolderInUse = 3;

// Takes the working folder's lock for this panel: 0 when taken (or when the system cannot lock
// the folder at all, which is said and not held against the user), kExitFolderInUse when another
// panel holds it.
int TakeWorkingFolder(CFolderLock& lock)
{
    std::string folder, why;
    switch (lock.Take(".", folder, why)) {
    case CFolderLock::Result::Taken:
        return 0;
    case CFolderLock::Result::Held:
        std::cerr << "vantrel: Vantrel is already running in this folder (" << folder
                  << ") and uses its files; close it first, or start this one in another folder\n";
        return kExitFolderInUse;
    case CFolderLock::Result::Failed:
        break;
    }
    std::cerr << "vantrel: cannot lock the working folder " << folder << " (" << why
              << "): a second Vantrel started there would not be stopped\n";
    return 0;
}

// The simulator used without --sim: the built-in demo flight, or on Windows the simulator's own
// library (set by the build).
#ifndef VANTREL_DEFAULT_SIM
#define VANTREL_DEFAULT_SIM "demo"
#endif

int RunVantrel(int argc, char** argv)
{
    // Before anything is opened: a closed standard error would otherwise be the number the live
    // file gets, and the diagnostics would be written into it.
    OpenClosedStandardStreams();
    // The usual soft limit (1024) is far below what the system allows; the live server sizes its
    // connections from what is left, after the panel's own share.
    RaiseOpenFileLimit();

    CLI::App cli{kDescription, "vantrel"};
    cli.footer(kFooter);
    cli.formatter(std::make_shared<CUsageFormatter>());

    std::string sim = VANTREL_DEFAULT_SIM;
    std::string clockName = "real";
    std::string recordPath;
    std::string loaderPath;
    std::string serveSpec;
    bool bOpen = false;
    bool bHeadless = false;

    cli.add_option("--sim", sim,
                   "Simulator to connect to: demo (the built-in flight), replay:FILE (a recorded flight, CSV),\n"
                   "flightgear[:PORT] or flightgear:ADDR:PORT (FlightGear's generic protocol over UDP),\n"
                   "xplane[:HOST[:PORT]] (X-Plane's UDP datarefs, default 127.0.0.1:49000),\n"
                   "simconnect[:PATH] (Windows: the simulator's own SimConnect.dll, from PATH or else from the\n"
                   "program's folder or the system folder)")
        ->type_name("SIM")
        ->capture_default_str();
    cli.add_flag("--headless", bHeadless,
                 "Run the console panel: commands on standard input, what the panel shows on standard output");
    cli.add_option("--clock", clockName, "real, or virtual: the console panel's `wait` moves time at once")
        ->check(CLI::IsMember({"real", "virtual"}))
        ->capture_default_str();
    cli.add_option("--record", recordPath, "Record every data block received to FILE in the replay format")
        ->type_name("FILE");
    cli.add_option("--write-earth-loader", loaderPath,
                   "Write a KML network link to FILE that makes the globe viewer follow the live-track file\n"
                   "of the working folder, then exit")
        ->type_name("FILE");
    const CLI::Option* serveOption = AddServeOption(cli, serveSpec);
    AddOpenOption(cli, bOpen);
    cli.set_version_flag("--version", "Vantrel " VANTREL_VERSION_TEXT);

    FlightLogRequest exportRequest;
    std::string exportStart;
    CLI::App* exportCommand = cli.add_subcommand(
        "export", "Write a recorded flight (replay format) as a timed GPX and/or KML track, then exit");
    exportCommand->add_option("FILE", exportRequest.inputPath, "The recorded flight (CSV)")->required();
    exportCommand->add_option("--gpx", exportRequest.gpxPath, "Write a GPX 1.1 track to OUT (- for standard output)")
        ->type_name("OUT");
    exportCommand->add_option("--kml", exportRequest.kmlPath,
                              "Write a KML 2.2 timed track (gx:Track) and path to OUT (- for standard output)")
        ->type_name("OUT");
    CLI::Option* pExportStart = exportCommand->add_option("--start", exportStart,
                              "UTC time of time_s 0, e.g. 2026-12-21T12:45:55Z: needed when FILE has no\n"
                              "start_utc comment; wins over it")
        ->type_name("TIME");
    // A subcommand takes its parent's footer when it is made; the console's commands are not export's.
    exportCommand->footer(kExportFooter);

    // Started without a console (vantrel.exe from the desktop), --help lists what applies to the
    // window, in a window of its own: the console panel's options and commands and export are left
    // out.
    if (!ConsoleStreamsAvailable() && AsksForHelp(argc, argv)) {
        for (const char* name : {"--headless", "--clock"})
            cli.get_option(name)->group("");
        exportCommand->group("");
        cli.footer("");
        // export runs in a command prompt (vantrel.com); the window's Usage names it all the same.
        std::string help = cli.help();
        if (const std::size_t usage = help.find("Usage:"); usage != std::string::npos) {
            const std::size_t end = help.find('\n', usage);
            help.insert(end == std::string::npos ? help.size() : end + 1,
                        "       vantrel export [OPTIONS] FILE   (in a command prompt: vantrel export --help)\n");
        }
        if (ShowHelpWindow(help))
            return 0;
    }
    if (const int parsed = ParseCommandLine(cli, *exportCommand, argc, argv); parsed >= 0)
        return parsed;
    if (bOpen && (serveOption == nullptr || serveOption->count() == 0))
        return UsageError("--open opens the served page: give --serve too", false);

    if (exportCommand->parsed()) {
        if (exportRequest.gpxPath.empty() && exportRequest.kmlPath.empty())
            return UsageError("give --gpx OUT.gpx, --kml OUT.kml or both", true);
        return RunExport(exportRequest, pExportStart->count() > 0, exportStart);
    }

    if (!loaderPath.empty())
        return WriteEarthLoader(loaderPath);

    // One panel per working folder, before anything is opened or written (the recording
    // included): two would patch the same live file.
    CFolderLock folderLock;
    if (const int code = TakeWorkingFolder(folderLock); code != 0)
        return code;

    std::string error;
    if (!SelectSimEndpoint(sim, error))
        return UsageError(error, false);

    CSessionRecorder recorder;
    // Recording into the file being replayed would empty it before a row is read.
    if (!recordPath.empty() && sim.rfind("replay:", 0) == 0 && IsSameFile(sim.substr(7), recordPath)) {
        std::cerr << "vantrel: --record: " << EscapedForMessage(recordPath) << " is the replay file "
                  << EscapedForMessage(sim.substr(7)) << "; recording would destroy it\n";
        return 2;
    }
    if (!recordPath.empty()) {
        if (!recorder.Open(recordPath, error)) {
            std::cerr << "vantrel: --record: " << error << "\n";
            return 2;
        }
    }

    // Before any window: a port in use ends the program here.
    if (serveOption != nullptr && serveOption->count() > 0 && !StartServing(serveSpec, bOpen, error)) {
        std::cerr << "vantrel: " << error << "\n";
        return 2;
    }
    const SimBlockTap serveTap = ServeBlockTap();
    if (recorder.IsOpen() && serveTap) {
        SetSimBlockTap([&recorder, serveTap](std::int64_t msSinceRequest, const SimValues& values) {
            recorder.OnBlock(msSinceRequest, values);
            serveTap(msSinceRequest, values);
        });
    } else if (recorder.IsOpen()) {
        recorder.Attach();
    } else if (serveTap) {
        SetSimBlockTap(serveTap);
    }

    const bool bVirtual = clockName == "virtual";
    int result = 0;
    std::string why;
    if (!bHeadless && !bVirtual && DesktopAvailable(why)) {
        result = RunDesktop(argc, argv);
    } else {
        if (!bHeadless && !bVirtual) {
            // Asked for neither, the console panel runs: say so once.
            std::cerr << "vantrel: " << why << ": the console panel runs; type help\n";
        }
        if (!ConsoleStreamsAvailable()) {
            std::cerr << "vantrel: --headless needs standard input and output: run it from a console (in cmd or\n"
                         "PowerShell, `vantrel --headless` starts the console twin, vantrel.com)\n";
            SetSimBlockTap(nullptr);
            StopServing();
            return 2;
        }
        result = RunConsolePanel(std::cin, std::cout, std::cerr, bVirtual);
    }

    SetSimBlockTap(nullptr);
    StopServing();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunProgramMain(argc, argv, RunVantrel);
}
