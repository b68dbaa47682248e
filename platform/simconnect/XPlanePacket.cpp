// X-Plane's datagrams: requests written byte by byte in little-endian order (whatever the
// host's), answers read back the same way byte by byte, every value checked against its
// dataref's range before it is kept.
#include "platform/simconnect/XPlanePacket.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kFeetPerMetre = 3.28084;
// A nautical mile is 1852 m, so 100 m/s becomes about 194.4 knots.
constexpr double kKnotsPerMetreSecond = 3600.0 / 1852.0;

// Both ends belong to the range; Check applies it to a value before the state takes it.
struct Range {
    double lo;
    double hi;
    bool bWhole;  // only whole numbers (ids, counts, bytes)
};

// By own index, in XPlaneIndex order.
constexpr Range kOwnRanges[kXpOwnIndexCount] = {
    {-90.0, 90.0, false},      // latitude, deg
    {-180.0, 180.0, false},    // longitude, deg
    {-1000.0, 40000.0, false}, // elevation, m
    {-100.0, 40000.0, false},  // height above ground, m
    {0.0, 1100.0, false},      // ground speed, m/s
    {-360.0, 720.0, false},    // compass heading, deg
    {-1e30, 1e30, false},      // paused: any finite value
    {0.0, 64.0, true},         // traffic count, with the user's own aircraft
};
// By traffic field, in XPlaneTrafficField order.
constexpr Range kTrafficRanges[kXpTrafficFieldCount] = {
    {-90.0, 90.0, false},        // lat, deg
    {-180.0, 180.0, false},      // lon, deg
    {-1000.0, 40000.0, false},   // ele, m
    {-360.0, 720.0, false},      // psi, deg
    {0.0, 1100.0, false},        // V_msc, m/s
    {0.0, 16777215.0, true},     // modeS_id, 24 bits
};
// X-Plane sends each character of a flight id as a float of its own, so a valid one is a whole
// number that fits a byte.
constexpr Range kFlightIdByteRange = {0.0, 255.0, true};

// The position in this table is also the subscription index, and so the index of the answer's
// range in kOwnRanges and of its value in the state. An entry moved here alone would have its
// answers checked and stored as another value.
constexpr const char* kOwnDatarefs[kXpOwnIndexCount] = {
    "sim/flightmodel/position/latitude",
    "sim/flightmodel/position/longitude",
    "sim/flightmodel/position/elevation",
    "sim/flightmodel/position/y_agl",
    "sim/flightmodel/position/groundspeed",
    "sim/cockpit2/gauges/indicators/compass_heading_deg_mag",
    "sim/time/paused",
    "sim/cockpit2/tcas/indicators/tcas_num_acf",
};
// Names without their element: Element() adds the target's number in brackets.
constexpr const char* kTrafficDatarefs[kXpTrafficFieldCount] = {
    "sim/cockpit2/tcas/targets/position/lat",
    "sim/cockpit2/tcas/targets/position/lon",
    "sim/cockpit2/tcas/targets/position/ele",
    "sim/cockpit2/tcas/targets/position/psi",
    "sim/cockpit2/tcas/targets/position/V_msc",
    "sim/cockpit2/tcas/targets/modeS_id",
};
constexpr const char* kFlightIdDataref = "sim/cockpit2/tcas/targets/flight_id";

// The own values come often enough for the panel's fastest useful tick; traffic and the
// callsigns, which change slowly, less often.
constexpr int kOwnFrequencyHz = 20;
constexpr int kTrafficFrequencyHz = 2;
constexpr int kFlightIdFrequencyHz = 1;

// Writes four bytes starting at offset at without growing the string, so the caller must have
// sized it to at least at + 4 bytes.
void PutInt32(std::string& out, std::size_t at, std::int32_t value)
{
    // Shifting the unsigned form gives the two's complement bytes of a negative number too: -2
    // goes out as FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFFu);
}

// Works from the last byte, the most significant, down to the first: 88 13 00 00 gives 0x1388,
// which is 5000. The result has room for at most 8 bytes.
std::uint64_t GetLittle(const char* p, int bytes)
{
    std::uint64_t u = 0;
    // Without the cast a byte of 0x80 or more would be sign-extended where char is signed, and
    // would overwrite the bits already gathered above it.
    for (int i = bytes - 1; i >= 0; --i)
        u = (u << 8) | static_cast<unsigned char>(p[i]);
    return u;
}

float GetFloat(const char* p)
{
    const auto u = static_cast<std::uint32_t>(GetLittle(p, 4));
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&f, &u, sizeof f);
    return f;
}

double GetDouble(const char* p)
{
    const std::uint64_t u = GetLittle(p, 8);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

XpPacketResult Check(double value, const Range& range)
{
    // Tested before the range, so that a NaN or an infinity is reported as what it is and not as
    // out of range.
    if (!std::isfinite(value))
        return XpPacketResult::NotFinite;
    if (!(value >= range.lo && value <= range.hi))
        return XpPacketResult::OutOfRange;
    // A traffic count of 3.5 lies within 0 to 64 but is still refused, so later casts of such
    // values to integers lose nothing.
    if (range.bWhole && value != std::floor(value))
        return XpPacketResult::OutOfRange;
    return XpPacketResult::Ok;
}

// Brings any finite heading into 0 up to but not including 360: -90 becomes 270, and 360 and 720
// become 0.
double WrapDegrees(double deg)
{
    // fmod keeps the sign of its first argument, so a negative heading leaves a remainder between
    // -360 and 0, which the next step lifts.
    double wrapped = std::fmod(deg, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    // A tiny negative heading plus 360 rounds to 360 itself.
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

bool Known(unsigned bits, int bit)
{
    return (bits & (1u << bit)) != 0;
}

std::string Element(const char* dataref, int element)
{
    return std::string(dataref) + "[" + std::to_string(element) + "]";
}

}  // namespace

std::vector<XPlaneSubscription> XPlaneOwnSubscriptions()
{
    std::vector<XPlaneSubscription> list;
    for (int i = 0; i < kXpOwnIndexCount; ++i)
        list.push_back({i, kOwnDatarefs[i], kOwnFrequencyHz});
    return list;
}

// Gives each target its own block of indices: first the fields, then one index for each flight id
// byte. ApplyXPlanePair undoes this arithmetic, so the two must change together. A target outside
// 1 to kXPlaneTrafficTargets gets an empty list.
std::vector<XPlaneSubscription> XPlaneTrafficSubscriptions(int target)
{
    std::vector<XPlaneSubscription> list;
    if (target < 1 || target > kXPlaneTrafficTargets)
        return list;
    const int base = kXPlaneTrafficIndexBase + target * kXPlaneTrafficIndexStride;
    for (int f = 0; f < kXpTrafficFieldCount; ++f)
        list.push_back({base + f, Element(kTrafficDatarefs[f], target), kTrafficFrequencyHz});
    // The flight ids of all targets form one flat byte array, so the element is the target times
    // the bytes per id, plus b.
    for (int b = 0; b < kXPlaneFlightIdBytes; ++b)
        list.push_back({base + kXpTrafficFieldCount + b, Element(kFlightIdDataref, target * kXPlaneFlightIdBytes + b),
                        kFlightIdFrequencyHz});
    return list;
}

// Lays out the tag, a zero byte, the frequency at 5, the index at 9 and the name at 13, with zeros
// filling the rest. Frequency 0 cancels the subscription. An empty string means the request was
// refused, and the endpoint's Send reports that as a failure.
std::string MakeXPlaneRrefRequest(int frequencyHz, int index, const std::string& dataref)
{
    // The >= keeps a byte of the name field for the terminating zero.
    if (frequencyHz < 0 || dataref.size() >= kXPlaneDatarefNameBytes)
        return std::string();
    std::string out(kXPlaneRrefRequestBytes, '\0');
    std::memcpy(&out[0], "RREF", 4);
    PutInt32(out, 5, frequencyHz);
    PutInt32(out, 9, index);
    std::memcpy(&out[13], dataref.data(), dataref.size());
    return out;
}

// Unlike in RREF, the frequency travels as text: 20 gives RPOS, a zero, the digits 2 and 0, and a
// zero, 8 bytes in all. Frequency 0 stops the answers.
std::string MakeXPlaneRposRequest(int frequencyHz)
{
    if (frequencyHz < 0)
        return std::string();
    std::string out("RPOS", 4);
    out += '\0';
    out += std::to_string(frequencyHz);
    out += '\0';
    return out;
}

const char* XpPacketResultText(XpPacketResult result)
{
    switch (result) {
    case XpPacketResult::Ok: return "valid";
    case XpPacketResult::Oversize: return "oversize datagram";
    case XpPacketResult::Short: return "shorter than its header";
    case XpPacketResult::UnknownHeader: return "neither RREF nor RPOS";
    case XpPacketResult::OddPairs: return "odd pair count";
    case XpPacketResult::UnknownIndex: return "unknown index";
    case XpPacketResult::NotFinite: return "not finite";
    case XpPacketResult::OutOfRange: return "value out of range";
    }
    return "unknown";
}

// Writes to out only once the datagram's length has passed, so a refused one leaves it as it was.
// Only the part that belongs to kind is refreshed; the other may still hold an earlier datagram,
// so callers look at kind first. Values are not judged here but by the Apply functions.
XpPacketResult ParseXPlaneDatagram(const char* data, std::size_t length, XpDatagram& out)
{
    if (length > kXPlaneDatagramMaxBytes)
        return XpPacketResult::Oversize;
    if (data == nullptr || length < kXPlaneReplyHeaderBytes)
        return XpPacketResult::Short;
    const char* body = data + kXPlaneReplyHeaderBytes;
    const std::size_t bodyBytes = length - kXPlaneReplyHeaderBytes;
    if (std::memcmp(data, "RREF", 4) == 0) {
        // A header with no pairs passes as Ok with an empty list; a body that ends within a pair
        // is refused whole.
        if (bodyBytes % kXPlaneRrefPairBytes != 0)
            return XpPacketResult::OddPairs;
        out.kind = XpDatagram::Kind::Rref;
        out.pairs.clear();
        for (std::size_t at = 0; at < bodyBytes; at += kXPlaneRrefPairBytes) {
            XpRrefPair pair;
            // A negative index survives the conversion and is refused later as unknown.
            pair.index = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittle(body + at, 4)));
            pair.value = GetFloat(body + at + 4);
            out.pairs.push_back(pair);
        }
        return XpPacketResult::Ok;
    }
    if (std::memcmp(data, "RPOS", 4) == 0) {
        // Only a minimum: a longer answer is accepted and its further bytes are left unread.
        if (length < kXPlaneRposReplyBytes)
            return XpPacketResult::Short;
        out.kind = XpDatagram::Kind::Rpos;
        // Longitude comes before latitude on the wire.
        out.rpos.longitudeDeg = GetDouble(body);
        out.rpos.latitudeDeg = GetDouble(body + 8);
        out.rpos.elevationM = GetDouble(body + 16);
        out.rpos.heightAboveGroundM = GetFloat(body + 24);
        out.rpos.pitchDeg = GetFloat(body + 28);
        out.rpos.trueHeadingDeg = GetFloat(body + 32);
        out.rpos.rollDeg = GetFloat(body + 36);
        return XpPacketResult::Ok;
    }
    return XpPacketResult::UnknownHeader;
}

// Stores one answer under the index it was subscribed with. A refused value changes nothing, so
// the last good one and its known bit stay.
XpPacketResult ApplyXPlanePair(const XpRrefPair& pair, XPlaneState& state)
{
    const double value = pair.value;
    if (pair.index >= 0 && pair.index < kXpOwnIndexCount) {
        const XpPacketResult r = Check(value, kOwnRanges[pair.index]);
        if (r != XpPacketResult::Ok)
            return r;
        state.rref[pair.index] = value;
        state.ownKnown |= 1u << pair.index;
        return XpPacketResult::Ok;
    }
    // In 64 bits: any int32 the datagram holds, the most negative too.
    const std::int64_t offset = static_cast<std::int64_t>(pair.index) - kXPlaneTrafficIndexBase;
    const std::int64_t slot = offset >= 0 ? offset / kXPlaneTrafficIndexStride : 0;
    if (slot < 1 || slot > kXPlaneTrafficTargets)
        return XpPacketResult::UnknownIndex;
    // For example, kXPlaneTrafficIndexBase + 3 * kXPlaneTrafficIndexStride + 2 is slot 3, field 2,
    // the elevation.
    const int field = static_cast<int>(offset % kXPlaneTrafficIndexStride);
    XPlaneState::Slot& s = state.slots[slot];
    if (field < kXpTrafficFieldCount) {
        const XpPacketResult r = Check(value, kTrafficRanges[field]);
        if (r != XpPacketResult::Ok)
            return r;
        s.field[field] = value;
        s.known |= 1u << field;
        return XpPacketResult::Ok;
    }
    const XpPacketResult r = Check(value, kFlightIdByteRange);
    if (r != XpPacketResult::Ok)
        return r;
    // No known bit is set for these bytes. flightId must have room for the stride less
    // kXpTrafficFieldCount bytes, the highest field that can arrive here.
    s.flightId[field - kXpTrafficFieldCount] = static_cast<char>(static_cast<unsigned char>(value));
    return XpPacketResult::Ok;
}

// All or nothing: the four position values are checked before any is stored, so a position is
// never mixed from two answers. Pitch, roll and true heading are kept unchecked; XPlaneSimValues
// does not read them.
XpPacketResult ApplyXPlaneRpos(const XpRpos& rpos, XPlaneState& state)
{
    const double values[] = {rpos.latitudeDeg, rpos.longitudeDeg, rpos.elevationM, rpos.heightAboveGroundM};
    const int indices[] = {kXpLatitude, kXpLongitude, kXpElevation, kXpHeightAboveGround};
    for (int i = 0; i < 4; ++i) {
        const XpPacketResult r = Check(values[i], kOwnRanges[indices[i]]);
        if (r != XpPacketResult::Ok)
            return r;
    }
    state.rpos = rpos;
    state.bHaveRpos = true;
    return XpPacketResult::Ok;
}

// Builds the session's six values, or returns false with out untouched while one is missing or
// implausible. The endpoint sets bPreferRpos only while RPOS answers are recent.
bool XPlaneSimValues(const XPlaneState& state, bool bPreferRpos, SimValues& out)
{
    const bool bRpos = bPreferRpos && state.bHaveRpos;
    // RPOS carries neither ground speed nor compass heading, so these two must come from RREF in
    // either case.
    const unsigned need = (1u << kXpGroundSpeed) | (1u << kXpCompassHeading)
                          | (bRpos ? 0u
                                   : (1u << kXpLatitude) | (1u << kXpLongitude) | (1u << kXpElevation)
                                         | (1u << kXpHeightAboveGround));
    if ((state.ownKnown & need) != need)
        return false;
    const double latitudeDeg = bRpos ? state.rpos.latitudeDeg : state.rref[kXpLatitude];
    const double longitudeDeg = bRpos ? state.rpos.longitudeDeg : state.rref[kXpLongitude];
    const double elevationM = bRpos ? state.rpos.elevationM : state.rref[kXpElevation];
    const double aglM = bRpos ? state.rpos.heightAboveGroundM : state.rref[kXpHeightAboveGround];
    // An elevation of 500 m with 120 m above ground puts the ground at 380 m.
    const double groundM = elevationM - aglM;
    const double altitudeFt = elevationM * kFeetPerMetre;
    // The limits below are tighter than those of Check: 1100 m/s is accepted there but makes about
    // 2138 knots, which is refused here.
    const double speedKt = state.rref[kXpGroundSpeed] * kKnotsPerMetreSecond;
    // The data block's own ranges, as every endpoint keeps them: a wrong value never reaches
    // the panel.
    if (groundM < -500.0 || groundM > 10000.0 || altitudeFt < -2000.0 || altitudeFt > 100000.0 || speedKt > 2000.0)
        return false;
    out[SimVar::Altitude] = altitudeFt;
    out[SimVar::Latitude] = latitudeDeg;
    out[SimVar::Longitude] = longitudeDeg;
    out[SimVar::CompassHeading] = WrapDegrees(state.rref[kXpCompassHeading]);
    // The ground stays in metres, while the altitude above is in feet.
    out[SimVar::GroundAltitude] = groundM;
    out[SimVar::GroundVelocity] = speedKt;
    return true;
}

// Counts as not paused until X-Plane has answered for the flag.
bool XPlanePaused(const XPlaneState& state)
{
    return Known(state.ownKnown, kXpPaused) && state.rref[kXpPaused] != 0.0;
}

std::vector<XPlaneTarget> XPlaneTraffic(const XPlaneState& state)
{
    std::vector<XPlaneTarget> targets;
    if (!Known(state.ownKnown, kXpTrafficCount))
        return targets;
    const int count = static_cast<int>(state.rref[kXpTrafficCount]);
    const unsigned position = (1u << kXpTrafficLatitude) | (1u << kXpTrafficLongitude) | (1u << kXpTrafficElevation);
    // The count includes the user's aircraft at element 0, so a count of 3 gives slots 1 and 2.
    // Slots beyond the count may still hold aircraft that have gone and are passed over.
    for (int slot = 1; slot < count && slot <= kXPlaneTrafficTargets; ++slot) {
        const XPlaneState::Slot& s = state.slots[slot];
        // Only the position is required; a target is listed even before its heading, speed,
        // address or callsign has come.
        if ((s.known & position) != position)
            continue;
        XPlaneTarget t;
        t.slot = slot;
        t.latitudeDeg = s.field[kXpTrafficLatitude];
        t.longitudeDeg = s.field[kXpTrafficLongitude];
        t.elevationM = s.field[kXpTrafficElevation];
        t.trueHeadingDeg = WrapDegrees(s.field[kXpTrafficHeading]);
        t.speedMps = s.field[kXpTrafficSpeed];
        // Exact, since a float holds every whole number of 24 bits. An id of 0 makes the endpoint
        // identify the target by its slot.
        t.modeSId = static_cast<std::uint32_t>(s.field[kXpTrafficModeS]);
        for (char c : s.flightId) {
            if (c == '\0')
                break;
            // Keeps printable ASCII, spaces included, and drops other bytes without ending the
            // callsign.
            if (c >= 0x20 && c < 0x7F)
                t.callsign += c;
        }
        targets.push_back(t);
    }
    return targets;
}
