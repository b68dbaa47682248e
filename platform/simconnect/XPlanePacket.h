// X-Plane's UDP datagrams as X-Plane 10.40 and later document them (little-endian): the RREF
// and RPOS requests we send, and the answers X-Plane sends back, read into plain values and
// checked. Pure functions, safe on any bytes; no socket here (XPlaneEndpoint.cpp has that).
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The subscription: "RREF", a zero byte, int32 frequency (per second, 0 cancels), int32 index,
// the dataref's name zero-padded to kXPlaneDatarefNameBytes.
inline constexpr std::size_t kXPlaneRrefRequestBytes = 413;
inline constexpr std::size_t kXPlaneDatarefNameBytes = 400;
// Every answer starts with four letters and one byte X-Plane does not always set to zero.
inline constexpr std::size_t kXPlaneReplyHeaderBytes = 5;
// An RREF answer's (int32 index, float32 value) pair.
inline constexpr std::size_t kXPlaneRrefPairBytes = 8;
// An RPOS answer: doubles longitude, latitude (deg), elevation (m above sea level), then floats
// height above ground (m), pitch, true heading, roll (deg), three velocities (m/s) and three
// rotation rates: 3 * 8 + 10 * 4 bytes after the header.
inline constexpr std::size_t kXPlaneRposReplyBytes = kXPlaneReplyHeaderBytes + 3 * 8 + 10 * 4;
// The longest datagram taken: X-Plane packs many pairs into one answer, but never near this.
inline constexpr std::size_t kXPlaneDatagramMaxBytes = 8192;

// The other aircraft X-Plane 11.50+ publishes as TCAS targets: elements 1 to 63 of its arrays
// (element 0 is the user's own aircraft), each with a callsign of up to 8 bytes.
inline constexpr int kXPlaneTrafficTargets = 63;
inline constexpr int kXPlaneFlightIdBytes = 8;

// Our client numbers for the datarefs we subscribe to. The own aircraft's come first; each
// traffic target t (1..63) has kXPlaneTrafficFieldCount numbers from
// kXPlaneTrafficIndexBase + t * kXPlaneTrafficIndexStride, then its callsign's bytes.
enum XPlaneIndex : int {
    kXpLatitude = 0,
    kXpLongitude,
    kXpElevation,
    kXpHeightAboveGround,
    kXpGroundSpeed,
    kXpCompassHeading,
    kXpPaused,
    kXpTrafficCount,
    kXpOwnIndexCount,
};
enum XPlaneTrafficField : int {
    kXpTrafficLatitude = 0,
    kXpTrafficLongitude,
    kXpTrafficElevation,
    kXpTrafficHeading,
    kXpTrafficSpeed,
    kXpTrafficModeS,
    kXpTrafficFieldCount,
};
inline constexpr int kXPlaneTrafficIndexBase = 1000;
inline constexpr int kXPlaneTrafficIndexStride = kXpTrafficFieldCount + kXPlaneFlightIdBytes;

// One subscription: our index, the dataref's name (with "[n]" for an array element) and the
// rate we ask for.
struct XPlaneSubscription {
    int index = 0;
    std::string dataref;
    int frequencyHz = 0;
};
// What we subscribe to for the own aircraft, the paused flag and the traffic count.
std::vector<XPlaneSubscription> XPlaneOwnSubscriptions();
// What we subscribe to for traffic target (1..kXPlaneTrafficTargets): its fields and callsign.
std::vector<XPlaneSubscription> XPlaneTrafficSubscriptions(int target);

// The 413-byte RREF request for one subscription at frequencyHz (0 cancels it). An empty string
// when the name does not fit with its terminating zero, or the frequency is negative.
std::string MakeXPlaneRrefRequest(int frequencyHz, int index, const std::string& dataref);
// The RPOS request at frequencyHz (0 stops it): "RPOS", a zero byte, the rate in ASCII digits,
// a zero byte. Empty for a negative rate.
std::string MakeXPlaneRposRequest(int frequencyHz);

enum class XpPacketResult {
    Ok,
    Oversize,      // longer than kXPlaneDatagramMaxBytes
    Short,         // shorter than its header (or an RPOS shorter than its fields)
    UnknownHeader, // neither "RREF" nor "RPOS"
    OddPairs,      // an RREF answer whose payload is not whole (index, value) pairs
    UnknownIndex,  // a pair with an index we never subscribed to
    NotFinite,     // a value is NaN or infinite
    OutOfRange,    // a value lies outside what its dataref can hold
};
// A few words for messages, such as "odd pair count".
const char* XpPacketResultText(XpPacketResult result);

struct XpRrefPair {
    std::int32_t index = 0;
    float value = 0.0f;
};
struct XpRpos {
    double longitudeDeg = 0.0;
    double latitudeDeg = 0.0;
    double elevationM = 0.0;
    float heightAboveGroundM = 0.0f;
    float pitchDeg = 0.0f;
    float trueHeadingDeg = 0.0f;
    float rollDeg = 0.0f;
};
struct XpDatagram {
    enum class Kind { Rref, Rpos } kind = Kind::Rref;
    std::vector<XpRrefPair> pairs;  // Rref: in the datagram's order
    XpRpos rpos;                    // Rpos
};
// Reads one datagram of length bytes into out, checking only its layout (values are checked
// when applied). Returns Ok, or the fault with out unspecified.
XpPacketResult ParseXPlaneDatagram(const char* data, std::size_t length, XpDatagram& out);

// One other aircraft as X-Plane's TCAS arrays describe it.
struct XPlaneTarget {
    int slot = 0;  // the array element, 1..63
    double latitudeDeg = 0.0;
    double longitudeDeg = 0.0;
    double elevationM = 0.0;
    double trueHeadingDeg = 0.0;
    double speedMps = 0.0;
    std::uint32_t modeSId = 0;  // 24 bits; 0 while unknown
    std::string callsign;       // printable ASCII up to the first zero byte
};

// Everything the answers have told so far, each value checked and kept in the unit of its
// dataref. A value is known once its bit in ownKnown is set.
struct XPlaneState {
    // Own aircraft, from RREF (RPOS replaces the position while it comes).
    double rref[kXpOwnIndexCount] = {};
    unsigned ownKnown = 0;  // bit i: rref[i] was received
    bool bHaveRpos = false;
    XpRpos rpos;
    // Traffic, by slot 1..63 (element 0 unused); a slot is reported while below the count.
    struct Slot {
        double field[kXpTrafficFieldCount] = {};
        unsigned known = 0;  // bit f: field[f] was received
        char flightId[kXPlaneFlightIdBytes] = {};
    };
    Slot slots[kXPlaneTrafficTargets + 1];
};

// Applies one checked pair to state; OutOfRange, UnknownIndex or NotFinite leave state as it
// was. The ranges: latitude -90..90, longitude -180..180, elevations -1000..40000 m, height
// above ground -100..40000 m, speeds 0..1100 m/s, headings -360..720 (wrapped into 0..360 when
// read), paused any finite value (0 flying), traffic count 0..64, Mode S ids 0..2^24-1 whole,
// callsign bytes 0..255 whole.
XpPacketResult ApplyXPlanePair(const XpRrefPair& pair, XPlaneState& state);
// Applies a parsed RPOS answer; NotFinite or OutOfRange (same ranges) leave state as it was.
XpPacketResult ApplyXPlaneRpos(const XpRpos& rpos, XPlaneState& state);

// The six values in the data block's units (altitude ft, ground altitude m, ground velocity kt,
// compass heading 0..360), position from RPOS when bPreferRpos and one came, from RREF
// otherwise. False, out unchanged, until every value it needs was received.
bool XPlaneSimValues(const XPlaneState& state, bool bPreferRpos, SimValues& out);
// Whether X-Plane says it is paused (false before it said anything).
bool XPlanePaused(const XPlaneState& state);
// The other aircraft now reported: slots 1 to count-1 (the count includes the user's own
// aircraft, element 0) that have a position, in slot order.
std::vector<XPlaneTarget> XPlaneTraffic(const XPlaneState& state);
