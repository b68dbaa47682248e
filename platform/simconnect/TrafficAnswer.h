// The traffic through the simulator's by-type request: the variables a request can read of the
// other aircraft (what our library answers), the one definition a session of the simulator's own
// library asks with, and CTrafficAnswer, which turns the records of each answer into a report.
// Private to platform/simconnect.
#pragma once

#include "platform/simconnect/SimConnect.h"
#include "traffic/TrafficRecord.h"

#include <cstdint>

// The variables of another aircraft, in the order of the traffic definition's layout.
enum class TrafficVar : int {
    AtcId,           // "ATC ID", a fixed text field: the callsign
    Latitude,        // "Plane Latitude", degrees
    Longitude,       // "Plane Longitude", degrees
    Altitude,        // "Plane Altitude", feet
    TrueHeading,     // "Plane Heading Degrees True", degrees
    GroundVelocity,  // "Ground Velocity", knots
};
inline constexpr int kTrafficVarCount = 6;

const char* TrafficVarName(TrafficVar var);
const char* TrafficVarUnits(TrafficVar var);
// Finds a variable by name and unit, ignoring case (a null unit counts as empty, as the text
// variable has none); false when the pair is unknown.
bool FindTrafficVar(const char* name, const char* units, TrafficVar& var);
// The size in bytes of a fixed text type (SIMCONNECT_DATATYPE_STRING8 to STRING260); 0 for any
// other type.
DWORD FixedStringBytes(SIMCONNECT_DATATYPE type);

// How the traffic definition asks for each variable: the callsign as a 32-byte text field, the
// rest as 64-bit floats. A record of it carries kTrafficDataBytes after the data offset.
SIMCONNECT_DATATYPE TrafficVarType(TrafficVar var);
inline constexpr DWORD kTrafficCallsignBytes = 32;
inline constexpr DWORD kTrafficDataBytes = kTrafficCallsignBytes + (kTrafficVarCount - 1) * sizeof(double);

// Collects the by-type records answering one request of the traffic definition into reports.
class CTrafficAnswer {
public:
    CTrafficAnswer(SIMCONNECT_DATA_REQUEST_ID requestId, SIMCONNECT_DATA_DEFINITION_ID defineId)
        : m_requestId(requestId), m_defineId(defineId)
    {
    }

    // The user's aircraft, left out of every answer: the library's own name for it
    // (SIMCONNECT_OBJECT_ID_USER) always, and the object id its blocks carry once seen.
    void SetUserObject(SIMCONNECT_OBJECT_ID objectId) { m_userObjectId = objectId; }

    // Whether the record is a by-type record of this request (one the caller never sees).
    bool IsMine(const SIMCONNECT_RECV* pData, DWORD cbData) const;

    // Takes a by-type record of this request at nowMs: true when it is the last of its answer,
    // with report holding the answer's aircraft as the simulator gave them (the list checks
    // them). A record too short for the definition adds no aircraft; an answer of no objects is
    // an empty report. False, report untouched, while the answer goes on.
    bool Take(const SIMCONNECT_RECV* pData, DWORD cbData, std::int64_t nowMs, TrafficReport& report);

private:
    SIMCONNECT_DATA_REQUEST_ID m_requestId;
    SIMCONNECT_DATA_DEFINITION_ID m_defineId;
    SIMCONNECT_OBJECT_ID m_userObjectId = SIMCONNECT_OBJECT_ID_USER;
    TrafficReport m_collected;
};
