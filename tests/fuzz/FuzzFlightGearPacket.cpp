// Fuzz target: the FlightGear packet parser on arbitrary datagrams. A packet it takes holds six
// finite values inside their ranges and reads back the same from its values written out again;
// the traffic reader gives one record per whole slot after field 9 or none, and a record in use
// has a whole, non-negative id and finite numbers.
#include "FuzzTarget.h"

#include "platform/simconnect/FlightGearPacket.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Range {
    double low;
    double high;
};
// In SimVar order: altitude, latitude, longitude, heading, ground altitude, ground speed.
constexpr Range kRanges[kSimVarCount] = {{-2000, 100000}, {-90, 90}, {-180, 180}, {0, 360}, {-500, 10000}, {0, 2000}};

}  // namespace

VANTREL_FUZZ_TARGET(flightgear_packet)
{
    // The datagram in a buffer of exactly its length, so a read past it is caught.
    std::string datagram(reinterpret_cast<const char*>(data), size);
    SimValues values;
    const FgPacketResult result = ParseFlightGearPacket(datagram.data(), datagram.size(), values);
    VANTREL_FUZZ_CHECK(FgPacketResultText(result) != nullptr, "every result has a text");
    if (size > kFlightGearPacketMaxBytes)
        VANTREL_FUZZ_CHECK(result == FgPacketResult::Oversize, "an oversize datagram is refused as such");
    std::vector<TrafficRecord> records;
    const bool bTraffic = ParseFlightGearTraffic(datagram.data(), datagram.size(), records);
    VANTREL_FUZZ_CHECK(bTraffic || records.empty(), "no slots, no records");
    if (bTraffic) {
        std::size_t commas = 0;
        for (char c : datagram)
            commas += c == ',' ? 1 : 0;
        VANTREL_FUZZ_CHECK(!records.empty() && commas + 1 == kFlightGearStateFields + records.size() * kFlightGearSlotFields,
                           "one record per whole slot after the live-state fields");
        for (const TrafficRecord& r : records)
            VANTREL_FUZZ_CHECK(!r.bValid || (r.id >= 0 && std::isfinite(r.latDeg) && std::isfinite(r.altFt)),
                               "a slot in use has a whole id and finite numbers");
    }
    if (result != FgPacketResult::Ok)
        return 0;

    std::string again;
    for (int i = 0; i < kSimVarCount; ++i) {
        const double v = values.v[i];
        VANTREL_FUZZ_CHECK(std::isfinite(v), "a taken value is finite");
        VANTREL_FUZZ_CHECK(v >= kRanges[i].low && v <= kRanges[i].high, "a taken value is inside its range");
        char field[64];
        std::snprintf(field, sizeof field, "%s%.17g", i == 0 ? "" : ",", v);
        again += field;
    }
    again += "\n";
    SimValues reread;
    VANTREL_FUZZ_CHECK(ParseFlightGearPacket(again.data(), again.size(), reread) == FgPacketResult::Ok,
                       "the values written out again are a packet");
    VANTREL_FUZZ_CHECK(std::memcmp(reread.v, values.v, sizeof values.v) == 0, "and read back the same");
    return 0;
}
