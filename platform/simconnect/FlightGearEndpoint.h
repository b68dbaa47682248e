// The FlightGear endpoint: FlightGear sends our generic-protocol line over UDP
// (res/flightgear/Protocol/vantrel.xml); this endpoint turns those packets into flight starts and
// the values the session transmits.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <cstdint>
#include <memory>
#include <string>

inline constexpr const char* kFlightGearDefaultAddress = "127.0.0.1";
inline constexpr int kFlightGearDefaultPort = 5500;
// A gap without any valid packet longer than this ends the flight: no block goes out, and the
// next valid packet starts a flight again (FlightGear was reloading or paused its output).
inline constexpr std::int64_t kFlightGearSilenceMs = 5000;
// Dropped packets are reported through SimDiagnostic at most this often, and only when more
// were dropped since the last report.
inline constexpr std::int64_t kFlightGearDropReportMs = 10000;

// Reads "flightgear", "flightgear:PORT" or "flightgear:ADDR:PORT" (ADDR a dotted IPv4 address,
// PORT 1 to 65535; defaults 127.0.0.1 and 5500). False with a message for the user when spec is
// not one of those; address and port are then unchanged.
bool ParseFlightGearSpec(const std::string& spec, std::string& address, int& port,
                         std::string& error);

// An endpoint that listens on UDP address:port once opened. The open fails, with the reason,
// when the socket cannot be bound. Port 0 binds a free port (tests read it back with
// GetFlightGearCounters).
std::unique_ptr<SimEndpoint> MakeFlightGearEndpoint(const std::string& address, int port);

// What a FlightGear endpoint has seen since it opened: the bound port (0 when not open) and the
// datagrams taken off the socket: valid, dropped as bad, and discarded unread because they
// waited through a pause in polling longer than kFlightGearSilenceMs.
struct FlightGearCounters {
    int port = 0;
    long long validPackets = 0;
    long long droppedPackets = 0;
    long long stalePackets = 0;
    long long trafficDropped = 0;  // valid packets whose traffic slots did not fit
};
// Reads the counters of endpoint; false, counters unchanged, when it is not a FlightGear one.
bool GetFlightGearCounters(const SimEndpoint& endpoint, FlightGearCounters& counters);
