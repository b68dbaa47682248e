// The packet FlightGear sends with res/flightgear/Protocol/vantrel.xml: one ASCII line of
// comma-separated fields: six decimal numbers in data-block order, then (in protocol files since
// the live state came in) the live state, /sim/freeze/master and /sim/freeze/clock as 0 or 1 and
// /sim/time/elapsed-sec, then (in today's protocol file) the traffic slots. Pure parsers, safe on
// any bytes.
#pragma once

#include "platform/simconnect/SimEndpoint.h"
#include "traffic/TrafficRecord.h"

#include <cstddef>
#include <vector>

// The longest datagram taken as a packet. A line of six values is about 60 bytes, one with every
// traffic slot in use about 3,500 (callsigns of up to 24 bytes); anything near this size is not
// ours.
inline constexpr std::size_t kFlightGearPacketMaxBytes = 8192;

// The fields of a line: the six values; three live-state fields (fields 7 to 9) that the
// traffic reader skips; then the traffic slots, kFlightGearSlotFields fields each: id, callsign,
// latitude (deg), longitude (deg), altitude (ft), true heading (deg), true airspeed (kt), and
// whether the slot is in use (0 or 1).
inline constexpr int kFlightGearStateFields = 9;
inline constexpr int kFlightGearSlotFields = 8;

enum class FgPacketResult {
    Ok,
    Oversize,    // longer than kFlightGearPacketMaxBytes
    FieldCount,  // not six fields, nor nine or more (an empty packet has one, empty)
    NotNumber,   // a field is empty or not a plain decimal number (hex and words are refused)
    NotFinite,   // a field reads "nan", "inf" or "infinity"
    OutOfRange,  // a value lies outside the replay format's range for its variable
};

// Fields 7 to 9 of the line, when it has them.
struct FgLiveState {
    bool bPresent = false;      // false for a six-field line (an older protocol file)
    bool bFreezeMaster = false; // /sim/freeze/master: the simulation is paused
    bool bFreezeClock = false;  // /sim/freeze/clock: the simulation clock stands still
    double elapsedSec = 0.0;    // /sim/time/elapsed-sec, seconds since FlightGear's start or reset
};

// A few words for messages, such as "wrong field count".
const char* FgPacketResultText(FgPacketResult result);

// Reads the six values of one datagram of length bytes (no terminator needed): a line of six
// fields (older protocol files), or of nine or more; what follows the sixth field is not read. A trailing LF, CR LF or CR is
// accepted, and blanks (space, tab) around each field. The numbers are read as the "C" locale
// writes them, whatever the process locale; the ranges are inclusive: latitude -90..90,
// longitude -180..180, heading 0..360, altitude -2000..100000 ft, ground altitude
// -500..10000 m, ground velocity 0..2000 kt; the freeze flags 0 or 1, elapsed time 0 or more
// seconds. Fields after the ninth are not read here. Returns Ok with out (and *pLive, when
// given) filled, or the first fault found, with both unspecified.
FgPacketResult ParseFlightGearPacket(const char* data, std::size_t length, SimValues& out,
                                     FgLiveState* pLive = nullptr);

// Reads the traffic slots of a datagram that ParseFlightGearPacket took: one record per slot,
// in the order sent, with FlightGear's true airspeed and no ground speed. False, with out empty,
// when the line has no slots (six or nine fields) or when the fields after the ninth do not make
// whole slots (a callsign holding a comma shifts them): its six values still stand. A slot whose
// numbers do not read is handed over as not in use.
bool ParseFlightGearTraffic(const char* data, std::size_t length, std::vector<TrafficRecord>& out);
