// What a simulator endpoint hands over about the aircraft around the user's: plain records, one
// per aircraft as the simulator reports it, taken as they come. No checking here: the list
// (traffic/TrafficList.h) decides what of it is shown. Standard library only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct TrafficRecord {
    // The simulator's own number for the aircraft, 0 or more: callsigns are not unique, ids are.
    // A negative id (FlightGear's -1 of a slot whose aircraft left) is never shown.
    std::int64_t id = -1;
    std::string callsign;  // raw bytes as the simulator sent them
    double latDeg = 0;
    double lonDeg = 0;
    double altFt = 0;
    double headingDeg = 0;  // true heading
    // Over the ground; NaN where the simulator gives none (the list then works it out from
    // positions). airspeedKt stands in until two positions are known; NaN when unknown too.
    double groundSpeedKt = std::numeric_limits<double>::quiet_NaN();
    double airspeedKt = std::numeric_limits<double>::quiet_NaN();
    bool bValid = false;  // the simulator's slot is in use
};

// One report: every aircraft the simulator knows of at takenMs (on the panel's clock). An
// aircraft missing from a report is not gone; one not reported for a while is.
struct TrafficReport {
    std::int64_t takenMs = 0;
    std::vector<TrafficRecord> aircraft;
};
