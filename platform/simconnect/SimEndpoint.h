// What sits behind our client library: a simulator endpoint. The session (SimConnect.cpp) owns
// the records, queue and requests; an endpoint only says when a flight starts, what the six
// known variables read at a given moment, when they were taken and whether the simulator is
// paused. Endpoints: demo (built in), replay, flightgear, xplane.
#pragma once

#include "traffic/TrafficRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The variables every endpoint can deliver, in the order of the panel's data block.
enum class SimVar : int {
    Altitude,        // "Plane Altitude", feet
    Latitude,        // "Plane Latitude", degrees
    Longitude,       // "Plane Longitude", degrees
    CompassHeading,  // "Wiskey Compass Indication Degrees", degrees
    GroundAltitude,  // "Ground Altitude", meters
    GroundVelocity,  // "Ground Velocity", knots
};
inline constexpr int kSimVarCount = 6;

struct SimValues {
    double v[kSimVarCount] = {};
    double& operator[](SimVar var) { return v[static_cast<int>(var)]; }
    double operator[](SimVar var) const { return v[static_cast<int>(var)]; }
};

// The simulator's name and unit of each variable, as a data definition spells them.
const char* SimVarName(SimVar var);
const char* SimVarUnits(SimVar var);
// Finds a variable by name and unit, ignoring case; false when the pair is unknown.
bool FindSimVar(const char* name, const char* units, SimVar& var);
// Whether two of the simulator's names (of a variable, a unit or an event) are the same, ignoring ASCII
// case only: the names are plain ASCII and the locale must not matter.
bool SimNamesEqual(const char* a, const char* b);

class SimEndpoint {
public:
    virtual ~SimEndpoint() = default;

    // Connects at nowMs; false, with a reason for the user, when the simulator cannot be
    // reached or refuses.
    virtual bool Open(std::int64_t nowMs, std::string& why) = 0;
    virtual void Close() = 0;

    // Brings the endpoint up to nowMs and returns how many flights started since the last call
    // (each answers a "SimStart" subscription): the first data, data again after a silence, and
    // a reset or reload the simulator tells of.
    virtual int Advance(std::int64_t nowMs) = 0;

    enum class Frame {
        Values,  // out holds the values to send
        Silent,  // nothing to send now (no data yet, or the simulator is silent)
        Ended,   // the flight is over: the session sends the quit record
    };
    // What a transmission at nowMs carries for a data request made at requestMs. nowMs is the
    // moment the transmission was due, which may lie a little before the last Advance when the
    // caller dispatched late; it never lies after it.
    virtual Frame Transmit(std::int64_t nowMs, std::int64_t requestMs, SimValues& out) = 0;

    // When the values of the last Transmit that gave Values were taken, on the clock of nowMs.
    // The values of most endpoints are of the moment they are due; a simulator that sends on
    // its own (FlightGear) gives its packet's arrival, the same again while no newer came.
    virtual std::int64_t ValuesTakenMs(std::int64_t dueMs) const { return dueMs; }

    // Whether the simulator said it was paused when the values of the last Transmit that gave
    // Values were taken. Endpoints that play their own flight (demo, replay) never pause.
    virtual bool ValuesPaused() const { return false; }

    // The aircraft around the user's, when the simulator reported them since the last call:
    // true with report filled (its time on the clock of Advance). False, report untouched, when
    // no new report came or the endpoint knows no traffic (a recording holds none).
    virtual bool TakeTraffic(TrafficReport& /*report*/) { return false; }

    // A short description for messages, such as "replay of flight.csv".
    virtual std::string Describe() const = 0;
};

using SimEndpointFactory = std::function<std::unique_ptr<SimEndpoint>()>;

// Chooses what SimConnect_Open connects to, from a command-line spec: "demo", "replay:FILE" (FILE
// may hold colons), "flightgear[:PORT]", "flightgear:ADDR:PORT", "xplane[:HOST[:PORT]]", or
// "simconnect[:PATH]" (the simulator's own client library, SimConnect.dll, from PATH or else from
// the program's folder or the system folder; Windows only). False with a message when the choice is not understood, leaving
// the choice as it was; a spec that names a missing file is accepted here and fails at open.
bool SelectSimEndpoint(const std::string& spec, std::string& error);

// Installs the factory that SimConnect_Open calls (tests use scripted endpoints), in place of any
// earlier choice; null restores the demo flight.
void SetSimEndpointFactory(SimEndpointFactory factory);

// Where the session reports what the user should know (an open that failed and why, packets
// dropped): a "vantrel: " line on standard error unless replaced.
void SetSimDiagnostics(std::function<void(const std::string&)> sink);
void SimDiagnostic(const std::string& message);

// How the last attempt to open a session on the simulator's own client library (--sim
// simconnect) went, in parts that a window can put in plain words for someone who started the
// program from a shortcut (the diagnostics above keep the detail for the command line).
struct SimLibraryReport {
    enum class Outcome {
        NotTried,     // no such session was opened (or it connected)
        NotFound,     // no library in any of the places
        NotLoaded,    // a file was there but did not load or is not the library (reason says why)
        NoSimulator,  // the library loaded but found no running simulator
    };
    Outcome outcome = Outcome::NotTried;
    // Where the library was looked for: full folder paths with what each is ("the program's
    // folder"), or the one file the user named, or the file that loaded.
    std::vector<std::pair<std::string, std::string>> places;
    std::string reason;
};
const SimLibraryReport& LastSimLibraryReport();

// Receives every data block the session hands over for a definition of exactly the six known
// variables in order, with the moment its values were taken in milliseconds since its data
// request (used by --record). That moment may lie before the tap runs: a FlightGear packet
// waits for the next poll.
using SimBlockTap = std::function<void(std::int64_t msSinceRequest, const SimValues& values)>;
void SetSimBlockTap(SimBlockTap tap);
// While a block tap runs: the active clock's time of the data request its block answers, so
// that the block's moment on the clock is that plus msSinceRequest. False outside a tap.
bool SimBlockTapRequestMs(std::int64_t& requestClockMs);

// What the session knows of the block a tap is given, beyond its values and moment.
struct SimBlockState {
    // The values are those of the block before, sent again because the simulator sent nothing
    // newer; msSinceRequest is then still the moment they were taken.
    bool bRepeat = false;
    bool bPaused = false;  // the simulator said it was paused when the values were taken
    // Counts the flights of the session (1 from the first); a change starts a new flight.
    std::uint32_t flight = 1;
};
// While a block tap runs: the state of its block. False, state unchanged, outside a tap.
bool SimBlockTapState(SimBlockState& state);

// Receives every traffic report an endpoint hands over, on the thread that dispatches the
// session (the panel's), right after the endpoint was brought up to date; null removes it.
using SimTrafficTap = std::function<void(const TrafficReport& report)>;
void SetSimTrafficTap(SimTrafficTap tap);

// Receives every library call as it is made, before it acts, spelled as the call's name and
// its arguments, e.g. "RequestDataOnSimObject(0, 0, 0, 4, 0, 0, 1, 0)" (see SimConnect.cpp).
// Tests use it to check which calls a caller makes, in what order and in what state; null
// removes it.
using SimCallObserver = std::function<void(const std::string& call)>;
void SetSimCallObserver(SimCallObserver observer);

// Endpoint constructors, for tests and for SelectSimEndpoint.
std::unique_ptr<SimEndpoint> MakeDemoEndpoint();
std::unique_ptr<SimEndpoint> MakeReplayEndpoint(const std::string& path);
