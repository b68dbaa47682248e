// The by-type traffic variables and answers: names as a data definition spells them, and the
// records of an answer read at the edge into plain traffic records.
#include "platform/simconnect/TrafficAnswer.h"

#include "platform/simconnect/SimEndpoint.h"

#include <cstring>

namespace {

// One row of the lookup table; empty units mark a value that has no unit, such as the text of the
// callsign.
struct TrafficVarInfo {
    const char* name;
    const char* units;
};

// In TrafficVar order, which is also the order of the traffic definition's layout.
constexpr TrafficVarInfo kTrafficVars[kTrafficVarCount] = {
    {"ATC ID", ""},
    {"Plane Latitude", "degrees"},
    {"Plane Longitude", "degrees"},
    {"Plane Altitude", "feet"},
    {"Plane Heading Degrees True", "degrees"},
    {"Ground Velocity", "knots"},
};

// Copies the bytes out instead of casting the pointer, so the offset need not be aligned for a
// double. The caller must already know that eight bytes are there.
double DoubleAt(const unsigned char* pData, std::size_t offset)
{
    double value = 0;
    std::memcpy(&value, pData + offset, sizeof value);
    return value;
}

}  // namespace

const char* TrafficVarName(TrafficVar var)
{
    const int index = static_cast<int>(var);
    return (index >= 0 && index < kTrafficVarCount) ? kTrafficVars[index].name : "";
}

const char* TrafficVarUnits(TrafficVar var)
{
    const int index = static_cast<int>(var);
    return (index >= 0 && index < kTrafficVarCount) ? kTrafficVars[index].units : "";
}

// Leaves var as it was when nothing matches. Name and units must match in the same row, so a known
// name with another unit is refused.
bool FindTrafficVar(const char* name, const char* units, TrafficVar& var)
{
    if (name == nullptr)
        return false;
    for (int i = 0; i < kTrafficVarCount; ++i) {
        // Null units count as empty ones, which only "ATC ID" has: "Plane Altitude" with null
        // units is not found.
        if (SimNamesEqual(name, kTrafficVars[i].name) &&
            SimNamesEqual(units == nullptr ? "" : units, kTrafficVars[i].units)) {
            var = static_cast<TrafficVar>(i);
            return true;
        }
    }
    return false;
}

// Gives 0 for any type that is not a fixed-length string, numbers included.
DWORD FixedStringBytes(SIMCONNECT_DATATYPE type)
{
    switch (type) {
    case SIMCONNECT_DATATYPE_STRING8: return 8;
    case SIMCONNECT_DATATYPE_STRING32: return 32;
    case SIMCONNECT_DATATYPE_STRING64: return 64;
    case SIMCONNECT_DATATYPE_STRING128: return 128;
    case SIMCONNECT_DATATYPE_STRING256: return 256;
    case SIMCONNECT_DATATYPE_STRING260: return 260;
    default: return 0;
    }
}

SIMCONNECT_DATATYPE TrafficVarType(TrafficVar var)
{
    return var == TrafficVar::AtcId ? SIMCONNECT_DATATYPE_STRING32 : SIMCONNECT_DATATYPE_FLOAT64;
}

bool CTrafficAnswer::IsMine(const SIMCONNECT_RECV* pData, DWORD cbData) const
{
    // The size is tested before dwSize is read. Refusing a record that claims more bytes than
    // arrived lets Take rely on dwSize alone for its bounds.
    if (pData == nullptr || cbData < sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE) || cbData < pData->dwSize)
        return false;
    SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE record;
    std::memcpy(&record, pData, sizeof record);
    return record.dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE && record.dwRequestID == m_requestId &&
           record.dwDefineID == m_defineId;
}

// Called once per record, it gathers aircraft in m_collected and returns true only on the record
// that completes the answer; until then report is untouched.
bool CTrafficAnswer::Take(const SIMCONNECT_RECV* pData, DWORD cbData, std::int64_t nowMs, TrafficReport& report)
{
    if (!IsMine(pData, cbData))
        return false;
    SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE record;
    std::memcpy(&record, pData, sizeof record);
    // The first record of an answer starts it afresh: one cut short (the caller closed, a record
    // lost) is forgotten.
    if (record.dwentrynumber <= 1)
        m_collected.aircraft.clear();

    const auto* pBytes = reinterpret_cast<const unsigned char*>(pData);
    const bool bWhole = record.dwSize >= SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET + kTrafficDataBytes;
    // The user's own aircraft is no traffic, whether it comes under the fixed user id or its
    // actual object id.
    const bool bUser = record.dwObjectID == SIMCONNECT_OBJECT_ID_USER || record.dwObjectID == m_userObjectId;
    // A record skipped here still counts towards the end of the answer below. With dwoutof 0
    // nothing is added, and the answer completes as an empty report.
    if (record.dwoutof > 0 && bWhole && !bUser) {
        const unsigned char* pValues = pBytes + SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET;
        TrafficRecord aircraft;
        aircraft.id = record.dwObjectID;
        // A field that fills its bytes has no NUL: the text stops at its end all the same.
        const void* pEnd = std::memchr(pValues, '\0', kTrafficCallsignBytes);
        const std::size_t callsignBytes =
            pEnd ? static_cast<std::size_t>(static_cast<const unsigned char*>(pEnd) - pValues) : kTrafficCallsignBytes;
        aircraft.callsign.assign(reinterpret_cast<const char*>(pValues), callsignBytes);
        // The offsets follow the order of kTrafficVars: five doubles straight after the callsign
        // field, so altitude starts 16 bytes past its end.
        aircraft.latDeg = DoubleAt(pValues, kTrafficCallsignBytes);
        aircraft.lonDeg = DoubleAt(pValues, kTrafficCallsignBytes + sizeof(double));
        aircraft.altFt = DoubleAt(pValues, kTrafficCallsignBytes + 2 * sizeof(double));
        aircraft.headingDeg = DoubleAt(pValues, kTrafficCallsignBytes + 3 * sizeof(double));
        aircraft.groundSpeedKt = DoubleAt(pValues, kTrafficCallsignBytes + 4 * sizeof(double));
        aircraft.bValid = true;
        m_collected.aircraft.push_back(std::move(aircraft));
    }
    // Of three records, 1 and 2 return here and 3 goes on.
    if (record.dwentrynumber < record.dwoutof)
        return false;
    // The whole report carries the moment its last record was handled.
    m_collected.takenMs = nowMs;
    report = std::move(m_collected);
    // A moved-from report has no dependable content, so the next answer starts from a new one.
    m_collected = TrafficReport{};
    return true;
}
