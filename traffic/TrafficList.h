// CTrafficList: the aircraft around the user's, kept from the endpoints' reports (checked,
// merged by id, aged out) and published as immutable pictures that any thread can render.
// Touched on the panel's thread only; it renders nothing itself.
#pragma once

#include "traffic/TrafficRecord.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct TrafficPoint {
    double latDeg;
    double lonDeg;
    double altFt;
};

// One aircraft as shown: every value checked, the callsign valid UTF-8 of at most
// CTrafficList::kMaxCallsignBytes.
struct TrafficAircraft {
    std::int64_t id = 0;
    std::string callsign;
    double latDeg = 0;
    double lonDeg = 0;
    double altFt = 0;
    double headingDeg = 0;   // true, 0 to 360
    double groundSpeedKt = std::numeric_limits<double>::quiet_NaN();  // NaN while unknown
    std::int64_t updatedMs = 0;  // the report that last placed it, on the panel's clock
    std::int64_t movedMs = 0;    // the report that last moved it (speed is worked out from this)
    // Where it was: up to kTrailPoints positions at least kTrailEveryMs apart, oldest first
    // (the current position may be the last); shared between pictures, never null.
    std::shared_ptr<const std::vector<TrafficPoint>> trail;
    std::int64_t trailMs = 0;  // when the trail's last point was taken
};

// The list at one moment, never changed once published.
struct TrafficPicture {
    std::uint64_t changes = 0;  // how often the list changed before this picture
    std::int64_t atMs = 0;      // the panel's clock when it was taken
    std::vector<TrafficAircraft> aircraft;  // in the order they were first seen
};

class CTrafficList {
public:
    // More aircraft than this are dropped, the farthest from the user's first.
    static constexpr std::size_t kMaxAircraft = 256;
    // Longer callsigns are cut at a character boundary.
    static constexpr std::size_t kMaxCallsignBytes = 24;
    // An aircraft not placed again for this long leaves the list.
    static constexpr std::int64_t kGoneMs = 10000;
    // Positions per trail, and how far apart in time: a trail shows the last minute or so.
    static constexpr std::size_t kTrailPoints = 20;
    static constexpr std::int64_t kTrailEveryMs = 3000;

    CTrafficList();

    // Takes a report: records that are not valid, out of range or not finite, and aircraft at
    // exactly 0, 0 with no altitude (not placed yet), are dropped; ids seen before are updated
    // (the last record of an id in one report wins). ownLat/ownLon, when finite, rank the
    // aircraft for the cap; otherwise the order of the report does. Ages out as Expire does.
    void Update(const TrafficReport& report, double ownLatDeg, double ownLonDeg);
    // Removes the aircraft not placed for kGoneMs or more by nowMs.
    void Expire(std::int64_t nowMs);

    // The list as of the last change; never null.
    std::shared_ptr<const TrafficPicture> Picture() const { return m_picture; }
    std::size_t Size() const { return m_aircraft.size(); }

private:
    void Republish(std::int64_t nowMs);

    std::vector<TrafficAircraft> m_aircraft;
    std::shared_ptr<const TrafficPicture> m_picture;
    std::uint64_t m_changes = 0;
};

// The great-circle distance in metres and the initial bearing in degrees (0 to 360 from true
// north) from one position to the other.
double TrafficDistanceM(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);
double TrafficBearingDeg(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);
