// Fuzz target: X-Plane's answers on arbitrary datagrams, read and applied as the endpoint does.
// Whatever comes, the six values handed on are finite and inside the data block's ranges, and
// the traffic list holds only checked positions and printable callsigns.
#include "FuzzTarget.h"

#include "platform/simconnect/XPlanePacket.h"

#include <cmath>
#include <string>

VANTREL_FUZZ_TARGET(xplane_datagram)
{
    // Read as a run of datagrams split at "|||", so that one input can build up a state.
    const std::string input(reinterpret_cast<const char*>(data), size);
    XPlaneState state;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t stop = input.find("|||", start);
        if (stop == std::string::npos)
            stop = input.size();
        // Each datagram in a buffer of exactly its length, so a read past it is caught.
        const std::string datagram = input.substr(start, stop - start);
        XpDatagram parsed;
        const XpPacketResult result = ParseXPlaneDatagram(datagram.data(), datagram.size(), parsed);
        VANTREL_FUZZ_CHECK(XpPacketResultText(result) != nullptr, "every result has a text");
        if (datagram.size() > kXPlaneDatagramMaxBytes)
            VANTREL_FUZZ_CHECK(result == XpPacketResult::Oversize, "an oversize datagram is refused as such");
        if (result == XpPacketResult::Ok) {
            if (parsed.kind == XpDatagram::Kind::Rpos) {
                (void)ApplyXPlaneRpos(parsed.rpos, state);
            } else {
                VANTREL_FUZZ_CHECK(parsed.pairs.size() * kXPlaneRrefPairBytes + kXPlaneReplyHeaderBytes == datagram.size(),
                                   "every byte after the header is in a pair");
                for (const XpRrefPair& pair : parsed.pairs)
                    (void)ApplyXPlanePair(pair, state);
            }
        }
        start = stop + 3;
    }

    for (bool bRpos : {false, true}) {
        SimValues v;
        if (!XPlaneSimValues(state, bRpos, v))
            continue;
        for (double value : v.v)
            VANTREL_FUZZ_CHECK(std::isfinite(value), "a value handed on is finite");
        VANTREL_FUZZ_CHECK(v[SimVar::Latitude] >= -90 && v[SimVar::Latitude] <= 90, "latitude in range");
        VANTREL_FUZZ_CHECK(v[SimVar::Longitude] >= -180 && v[SimVar::Longitude] <= 180, "longitude in range");
        VANTREL_FUZZ_CHECK(v[SimVar::CompassHeading] >= 0 && v[SimVar::CompassHeading] < 360, "heading wrapped");
        VANTREL_FUZZ_CHECK(v[SimVar::Altitude] >= -2000 && v[SimVar::Altitude] <= 100000, "altitude in range");
        VANTREL_FUZZ_CHECK(v[SimVar::GroundAltitude] >= -500 && v[SimVar::GroundAltitude] <= 10000,
                           "ground altitude in range");
        VANTREL_FUZZ_CHECK(v[SimVar::GroundVelocity] >= 0 && v[SimVar::GroundVelocity] <= 2000, "speed in range");
    }
    for (const XPlaneTarget& t : XPlaneTraffic(state)) {
        VANTREL_FUZZ_CHECK(t.slot >= 1 && t.slot <= kXPlaneTrafficTargets, "a reported slot is a target's");
        VANTREL_FUZZ_CHECK(std::isfinite(t.latitudeDeg) && t.latitudeDeg >= -90 && t.latitudeDeg <= 90,
                           "traffic latitude in range");
        VANTREL_FUZZ_CHECK(t.trueHeadingDeg >= 0 && t.trueHeadingDeg < 360, "traffic heading wrapped");
        VANTREL_FUZZ_CHECK(t.modeSId <= 0xFFFFFFu, "a Mode S id has 24 bits");
        VANTREL_FUZZ_CHECK(t.callsign.size() <= static_cast<std::size_t>(kXPlaneFlightIdBytes), "a callsign fits");
        for (char c : t.callsign)
            VANTREL_FUZZ_CHECK(c >= 0x20 && c < 0x7F, "a callsign is printable");
    }
    return 0;
}
