// What the session (SimConnect.cpp) reads from the library's process-wide settings kept in
// EndpointSelect.cpp: the endpoint to connect to (or the simulator's own library), the block tap
// and the call observer.
// Private to platform/simconnect; the rest of the program uses SimEndpoint.h.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <cstdint>
#include <memory>
#include <string>

// A new endpoint from the installed factory (the demo flight unless one was chosen); null when
// the factory gives none.
std::unique_ptr<SimEndpoint> MakeConfiguredSimEndpoint();

// Whether sessions go to the simulator's own client library instead of an endpoint
// (--sim simconnect[:PATH]); dllPath is then the library file the user named, or empty.
bool SimConnectDllChosen(std::string& dllPath);

// Whether a block tap is installed, and hands one block to it.
bool SimBlockTapInstalled();
// requestClockMs is the active clock's time of the block's data request (SimBlockTapRequestMs).
void TapSimBlock(std::int64_t msSinceRequest, std::int64_t requestClockMs, const SimValues& values,
                 const SimBlockState& state = {});

// Whether a traffic tap is installed, and hands one report to it.
bool SimTrafficTapInstalled();
void TapSimTraffic(const TrafficReport& report);

// Whether a call observer is installed, and reports one call to it.
bool SimCallObserved();
void ObserveSimCall(const std::string& call);
