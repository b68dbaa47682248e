// The client library's process-wide settings: which endpoint SimConnect_Open connects to (chosen
// from the command line or installed by a test), where diagnostics go, the block tap and the
// call observer.
#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/simconnect/ReplayFile.h"
#include "platform/simconnect/SessionHooks.h"
#include "platform/simconnect/SimEndpoint.h"
#include "platform/simconnect/XPlaneEndpoint.h"

#include <cstdio>
#include <utility>

namespace {

// All settings in one place; empty functions mean "the default".
struct LibrarySettings {
    SimEndpointFactory factory;
    std::function<void(const std::string&)> diagnostics;
    SimBlockTap blockTap;
    // While the tap runs: the active clock's time of its block's data request.
    bool bInTap = false;
    std::int64_t tapRequestClockMs = 0;
    // Like the request time, handed out only while bInTap is set; the last values stay here
    // afterwards but the getters refuse them.
    SimBlockState tapState;
    SimTrafficTap trafficTap;
    SimCallObserver callObserver;
    // --sim simconnect[:PATH]: sessions go to the simulator's own client library, from PATH
    // when given.
    bool bSimConnectDll = false;
    std::string simConnectDllPath;
};

// Built on the first call, so a setter that runs during another file's static initialisation still
// finds the settings constructed.
LibrarySettings& Settings()
{
    static LibrarySettings s_settings;
    return s_settings;
}

constexpr const char* kSimChoices =
    "expected demo, replay:FILE, flightgear[:PORT], flightgear:ADDR:PORT, xplane[:HOST[:PORT]] or simconnect[:PATH]";

}  // namespace

// Choosing only installs a factory or the client library flag; the endpoint itself is made when
// MakeConfiguredSimEndpoint runs the factory. When this returns false, error is filled and the
// earlier choice stays in force.
bool SelectSimEndpoint(const std::string& choice, std::string& error)
{
    if (choice == "demo") {
        SetSimEndpointFactory([] { return MakeDemoEndpoint(); });
        return true;
    }
    // Split at the first colon only: a Windows path such as C:\flights\a.csv keeps its own.
    std::string::size_type colon = choice.find(':');
    // Without a colon, find gives npos and substr takes the whole text: "xplane" becomes kind
    // "xplane" with an empty rest.
    std::string kind = choice.substr(0, colon);
    std::string rest = colon == std::string::npos ? std::string() : choice.substr(colon + 1);

    if (kind == "replay") {
        if (rest.empty()) {
            error = "--sim replay needs a file: replay:FILE";
            return false;
        }
        SetSimEndpointFactory([path = rest] { return MakeReplayEndpoint(path); });
        return true;
    }
    if (kind == "flightgear") {
        std::string address;
        int port = 0;
        // The parser gets the whole choice, not rest. The reason it leaves in error is then
        // wrapped with the option's name into the same string.
        if (!ParseFlightGearSpec(choice, address, port, error)) {
            error = "--sim " + EscapedForMessage(choice) + ": " + EscapedForMessage(error);
            return false;
        }
        // Address and port are captured by value, since the factory runs after these locals are
        // gone.
        SetSimEndpointFactory([address, port] { return MakeFlightGearEndpoint(address, port); });
        return true;
    }
    if (kind == "xplane") {
        std::string address;
        int port = 0;
        if (!ParseXPlaneChoice(choice, address, port, error)) {
            error = "--sim " + EscapedForMessage(choice) + ": " + EscapedForMessage(error);
            return false;
        }
        SetSimEndpointFactory([address, port] { return MakeXPlaneEndpoint(address, port); });
        return true;
    }
    if (kind == "simconnect") {
        // The library is looked for at the first open, so a missing one is told about there.
        SetSimEndpointFactory(nullptr);
        // These two must follow SetSimEndpointFactory, which clears both; set before it, the
        // choice would be lost.
        Settings().bSimConnectDll = true;
        Settings().simConnectDllPath = rest;
        return true;
    }
    // Only the exact word "demo" matched above, so "demo:x" also ends here as an unknown
    // simulator.
    if (choice.empty())
        error = std::string("--sim needs a simulator: ") + kSimChoices;
    else
        error = "--sim " + EscapedForMessage(choice) + ": unknown simulator, " + kSimChoices;
    return false;
}

void SetSimEndpointFactory(SimEndpointFactory factory)
{
    // Installing any factory, even an empty one, cancels an earlier client library choice, so the
    // last call wins.
    Settings().bSimConnectDll = false;
    Settings().simConnectDllPath.clear();
    Settings().factory = std::move(factory);
}

bool SimConnectDllChosen(std::string& dllPath)
{
    // Written even when the answer is false; the path is then empty, because the setter clears
    // both together.
    dllPath = Settings().simConnectDllPath;
    return Settings().bSimConnectDll;
}

std::unique_ptr<SimEndpoint> MakeConfiguredSimEndpoint()
{
    const SimEndpointFactory& factory = Settings().factory;
    // Each call makes a new endpoint; with no factory installed the demo flight is used.
    return factory ? factory() : MakeDemoEndpoint();
}

void SetSimDiagnostics(std::function<void(const std::string&)> sink)
{
    // An empty sink brings back the default, standard error.
    Settings().diagnostics = std::move(sink);
}

void SimDiagnostic(const std::string& message)
{
    if (Settings().diagnostics) {
        Settings().diagnostics(message);
        return;
    }
    std::fprintf(stderr, "vantrel: %s\n", message.c_str());
    std::fflush(stderr);
}

void SetSimBlockTap(SimBlockTap tap)
{
    Settings().blockTap = std::move(tap);
}

bool SimBlockTapInstalled()
{
    return static_cast<bool>(Settings().blockTap);
}

// Parks the request time and block state in the settings around the call, so the tap, whose own
// arguments lack them, can fetch them through SimBlockTapRequestMs and SimBlockTapState.
void TapSimBlock(std::int64_t msSinceRequest, std::int64_t requestClockMs, const SimValues& values,
                 const SimBlockState& state)
{
    LibrarySettings& settings = Settings();
    if (!settings.blockTap)
        return;
    // Raised before the tap is called and lowered after it returns: the two getters answer only in
    // between.
    settings.bInTap = true;
    settings.tapRequestClockMs = requestClockMs;
    settings.tapState = state;
    settings.blockTap(msSinceRequest, values);
    settings.bInTap = false;
}

bool SimBlockTapRequestMs(std::int64_t& requestClockMs)
{
    // Outside a tap call the caller's variable is left unchanged.
    if (!Settings().bInTap)
        return false;
    requestClockMs = Settings().tapRequestClockMs;
    return true;
}

bool SimBlockTapState(SimBlockState& state)
{
    if (!Settings().bInTap)
        return false;
    state = Settings().tapState;
    return true;
}

void SetSimTrafficTap(SimTrafficTap tap)
{
    Settings().trafficTap = std::move(tap);
}

bool SimTrafficTapInstalled()
{
    return static_cast<bool>(Settings().trafficTap);
}

void TapSimTraffic(const TrafficReport& report)
{
    // Does not raise bInTap, so a traffic tap cannot get a block's time or state by this call.
    if (Settings().trafficTap)
        Settings().trafficTap(report);
}

void SetSimCallObserver(SimCallObserver observer)
{
    Settings().callObserver = std::move(observer);
}

// Lets a caller ask first and skip building the call's text when nobody observes.
bool SimCallObserved()
{
    return static_cast<bool>(Settings().callObserver);
}

void ObserveSimCall(const std::string& call)
{
    if (Settings().callObserver)
        Settings().callObserver(call);
}
