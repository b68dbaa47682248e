// The X-Plane endpoint: X-Plane 10.40 and later answer dataref subscriptions (RREF) and
// position requests (RPOS) on their UDP port with no plug-in; this endpoint subscribes, turns
// the answers into flight starts and the values the session transmits, and cancels at close.
#pragma once

#include "platform/simconnect/SimEndpoint.h"
#include "platform/simconnect/XPlanePacket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kXPlaneDefaultAddress = "127.0.0.1";
inline constexpr int kXPlaneDefaultPort = 49000;
// The subscriptions are sent again this often: X-Plane forgets them when it restarts or loads
// a flight; one sent again under the same index takes the place of the earlier one.
inline constexpr std::int64_t kXPlaneRenewMs = 3000;
// A gap without any valid answer longer than this ends the flight: no block goes out, what was
// known is forgotten, and the next complete set of values starts a flight again.
inline constexpr std::int64_t kXPlaneSilenceMs = 5000;
// Bad and foreign datagrams are reported through SimDiagnostic at most this often, and only
// when more came since the last report.
inline constexpr std::int64_t kXPlaneDropReportMs = 10000;

// Reads "xplane", "xplane:HOST" or "xplane:HOST:PORT" (HOST a dotted IPv4 address, PORT 1 to
// 65535; defaults 127.0.0.1 and 49000). False with a message for the user when choice is not one
// of those; address and port are then unchanged.
bool ParseXPlaneChoice(const std::string& choice, std::string& address, int& port, std::string& error);

// An endpoint that talks to X-Plane at address:port from a free local UDP port once opened.
// The open fails, with the reason, when no socket can be bound or the first request cannot be
// sent; X-Plane need not be running yet.
std::unique_ptr<SimEndpoint> MakeXPlaneEndpoint(const std::string& address, int port);

// What an X-Plane endpoint has seen since it opened: its local port (0 when not open), the
// datagrams taken off the socket (valid; dropped whole as bad; from another address than
// X-Plane's, ignored; discarded unread after a pause in polling longer than kXPlaneSilenceMs),
// the single values dropped as bad from datagrams otherwise taken, and how often the
// subscriptions were sent.
struct XPlaneCounters {
    int port = 0;
    long long validDatagrams = 0;
    long long droppedDatagrams = 0;
    long long droppedValues = 0;
    long long foreignDatagrams = 0;
    long long staleDatagrams = 0;
    long long subscriptionRounds = 0;
};
// What X-Plane says besides the six values: whether it is paused and the other aircraft.
struct XPlaneExtras {
    bool bPaused = false;
    std::vector<XPlaneTarget> traffic;
};
// Reads the counters and extras of endpoint; false, both unchanged, when it is not an X-Plane one.
bool GetXPlaneCounters(const SimEndpoint& endpoint, XPlaneCounters& counters, XPlaneExtras* pExtras = nullptr);
