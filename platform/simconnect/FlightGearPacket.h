// The packet FlightGear sends with res/flightgear/Protocol/vantrel.xml: one ASCII line of six
// comma-separated decimal numbers in data-block order. A pure parser, safe on any bytes.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <cstddef>

// The longest datagram taken as a packet. FlightGear's lines are about 60 bytes; anything near
// this size is not ours.
inline constexpr std::size_t kFlightGearPacketMaxBytes = 512;

enum class FgPacketResult {
    Ok,
    Oversize,    // longer than kFlightGearPacketMaxBytes
    FieldCount,  // not exactly six comma-separated fields (an empty packet has one, empty)
    NotNumber,   // a field is empty or not a plain decimal number (hex and words are refused)
    NotFinite,   // a field reads "nan", "inf" or "infinity"
    OutOfRange,  // a value lies outside the replay format's range for its variable
};

// A few words for messages, such as "wrong field count".
const char* FgPacketResultText(FgPacketResult result);

// Reads one datagram of length bytes (no terminator needed). A trailing LF, CR LF or CR is
// accepted, and blanks (space, tab) around each field. The numbers are read as the "C" locale
// writes them, whatever the process locale; the ranges are inclusive: latitude -90..90,
// longitude -180..180, heading 0..360, altitude -2000..100000 ft, ground altitude
// -500..10000 m, ground velocity 0..2000 kt. Returns Ok with out filled, or the first fault
// found, with out unspecified.
FgPacketResult ParseFlightGearPacket(const char* data, std::size_t length, SimValues& out);
