// X-Plane's datagrams: the requests' bytes, the answers' layout faults as a table, the checks on
// single values as a table, and the six values, paused flag and traffic read from the answers.
#include "platform/simconnect/XPlanePacket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Shifting and masking give the low byte first whatever the host's own byte order: Little(258, 4)
// is 02 01 00 00. bytes may be at most 8, since shifting a 64-bit value by 64 is undefined.
std::string Little(std::uint64_t u, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((u >> (8 * i)) & 0xFF);
    return out;
}

// One RREF answer entry of 8 bytes, index first and then the float. memcpy takes the float's bits
// unchanged, so NaN and infinity can be put into a datagram too.
std::string Pair(std::int32_t index, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Little(static_cast<std::uint32_t>(index), 4) + Little(bits, 4);
}

// The fifth byte is a comma here, while other cases put a zero after the four letters. Both are
// taken, so a datagram's kind rests on the four letters, but the fifth byte must be there.
const std::string kRref = std::string("RREF", 4) + '\x2c';

TEST(XPlanePacket, RequestsHaveTheDocumentedBytes)
{
    const std::string rref = MakeXPlaneRrefRequest(20, 258, "sim/flightmodel/position/latitude");
    ASSERT_EQ(rref.size(), kXPlaneRrefRequestBytes);
    // The explicit length 5 keeps the zero after the letters, which a plain C string would lose.
    // The frequency comes before the index, and 258 has two different low bytes, so a swapped byte
    // order would show.
    EXPECT_EQ(rref.substr(0, 13), std::string("RREF\0", 5) + Little(20, 4) + Little(258, 4));
    // The name starts at 13 = 5 + 4 + 4. It is 33 characters long, so 34 bytes take in its closing
    // zero as well.
    EXPECT_EQ(rref.substr(13, 34), "sim/flightmodel/position/latitude" + std::string(1, '\0'));
    EXPECT_EQ(rref.find_first_not_of('\0', 13 + 33), std::string::npos) << "the name is zero-padded";
    // Frequency 0 is how a subscription is cancelled. A negative index goes out as its two's
    // complement bits, so -1 is four FF bytes.
    EXPECT_EQ(MakeXPlaneRrefRequest(0, -1, "x").substr(5, 8), Little(0, 4) + Little(0xFFFFFFFFu, 4));
    // 399 bytes and its zero fit; 400 do not.
    EXPECT_EQ(MakeXPlaneRrefRequest(1, 0, std::string(399, 'a')).size(), kXPlaneRrefRequestBytes);
    // A name that does not fit gives an empty request, not a shortened name that would ask for
    // another dataref.
    EXPECT_EQ(MakeXPlaneRrefRequest(1, 0, std::string(400, 'a')), "");

    // The frequency is decimal text here, not a binary integer: 4 letters, a zero, "20" and a zero
    // make 8 bytes. The literal is split because "\020" in one piece would be read as a single
    // octal escape.
    EXPECT_EQ(MakeXPlaneRposRequest(20), std::string("RPOS\0" "20\0", 8));
    EXPECT_EQ(MakeXPlaneRposRequest(0), std::string("RPOS\0" "0\0", 7));
}

TEST(XPlanePacket, SubscriptionsNameTheDatarefsAndArrayElements)
{
    const std::vector<XPlaneSubscription> own = XPlaneOwnSubscriptions();
    ASSERT_EQ(own.size(), static_cast<std::size_t>(kXpOwnIndexCount));
    // The list is read by index constant, so the order of the subscriptions must follow the order
    // of those constants.
    EXPECT_EQ(own[kXpCompassHeading].dataref, "sim/cockpit2/gauges/indicators/compass_heading_deg_mag");
    EXPECT_EQ(own[kXpPaused].dataref, "sim/time/paused");
    const std::vector<XPlaneSubscription> third = XPlaneTrafficSubscriptions(3);
    ASSERT_EQ(third.size(), static_cast<std::size_t>(kXPlaneTrafficIndexStride));
    EXPECT_EQ(third[kXpTrafficLatitude].dataref, "sim/cockpit2/tcas/targets/position/lat[3]");
    EXPECT_EQ(third[kXpTrafficModeS].dataref, "sim/cockpit2/tcas/targets/modeS_id[3]");
    // Each target has 8 callsign bytes in one flat array, subscribed one by one after its other
    // fields. Target 3 owns elements 24 to 31, and 3 * 8 + 7 = 31 is its last.
    EXPECT_EQ(third.back().dataref, "sim/cockpit2/tcas/targets/flight_id[31]");
    EXPECT_TRUE(XPlaneTrafficSubscriptions(0).empty()) << "element 0 is the user's own aircraft";
    // Valid targets are 1 to 63. A number outside that gives an empty list, so a caller looping
    // over it asks for nothing.
    EXPECT_TRUE(XPlaneTrafficSubscriptions(64).empty());
}

TEST(XPlanePacket, LayoutFaultsAreNamed)
{
    // Five header bytes and zeros up to the full reply length, 69 bytes. The cases below cut one
    // byte off it or lengthen it to either side of the size limit.
    std::string rpos = std::string("RPOS", 4) + '\0' + std::string(kXPlaneRposReplyBytes - 5, '\0');
    struct Case {
        const char* name;
        std::string datagram;
        XpPacketResult want;
    } cases[] = {
        {"empty", "", XpPacketResult::Short},
        {"four_letters_only", "RREF", XpPacketResult::Short},
        {"header_only", kRref, XpPacketResult::Ok},
        {"one_pair", kRref + Pair(1, 2.0f), XpPacketResult::Ok},
        {"pair_and_a_half", kRref + Pair(1, 2.0f) + "abcd", XpPacketResult::OddPairs},
        {"one_byte_over", kRref + Pair(1, 2.0f) + "a", XpPacketResult::OddPairs},
        {"other_message", std::string("DATA*", 5) + Pair(1, 2.0f), XpPacketResult::UnknownHeader},
        {"lower_case", std::string("rref", 4) + '\0' + Pair(1, 2.0f), XpPacketResult::UnknownHeader},
        {"rpos_whole", rpos, XpPacketResult::Ok},
        {"rpos_one_short", rpos.substr(0, rpos.size() - 1), XpPacketResult::Short},
        {"oversize", kRref + std::string(kXPlaneDatagramMaxBytes, '\0'), XpPacketResult::Oversize},
        // The longest datagram taken, and one byte more (an RPOS may carry bytes beyond its fields).
        {"rpos_at_the_longest", rpos + std::string(8192 - rpos.size(), '\0'), XpPacketResult::Ok},
        {"rpos_one_byte_over_the_longest", rpos + std::string(8193 - rpos.size(), '\0'), XpPacketResult::Oversize},
    };
    for (const Case& c : cases) {
        XpDatagram out;
        EXPECT_EQ(ParseXPlaneDatagram(c.datagram.data(), c.datagram.size(), out), c.want) << c.name;
    }
}

TEST(XPlanePacket, PairsAndRposReadLittleEndian)
{
    // Index 1234567 belongs to no subscription, yet the parse succeeds: parsing judges the layout
    // alone, and ApplyXPlanePair is what refuses an unknown index or a bad value.
    const std::string d = kRref + Pair(kXpLatitude, 47.5f) + Pair(1234567, -0.25f);
    XpDatagram out;
    ASSERT_EQ(ParseXPlaneDatagram(d.data(), d.size(), out), XpPacketResult::Ok);
    ASSERT_EQ(out.kind, XpDatagram::Kind::Rref);
    ASSERT_EQ(out.pairs.size(), 2u);
    EXPECT_EQ(out.pairs[1].index, 1234567);
    EXPECT_EQ(out.pairs[1].value, -0.25f);

    auto dbl = [](double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        return Little(u, 8);
    };
    auto flt = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return Little(u, 4);
    };
    // On the wire longitude comes before latitude. Three doubles, four floats and 24 unread bytes
    // after the 5-byte header make 5 + 24 + 16 + 24 = 69. Different values in the fields make a
    // swapped or shifted read show.
    std::string rpos = std::string("RPOS", 4) + '4' + dbl(-122.123456789) + dbl(47.987654321) + dbl(1234.5)
                       + flt(100.5f) + flt(2.0f) + flt(91.0f) + flt(-3.0f) + std::string(24, '\0');
    ASSERT_EQ(rpos.size(), kXPlaneRposReplyBytes);
    // out still holds the RREF result from above, so this also shows that a second parse into the
    // same object sets its kind anew.
    ASSERT_EQ(ParseXPlaneDatagram(rpos.data(), rpos.size(), out), XpPacketResult::Ok);
    ASSERT_EQ(out.kind, XpDatagram::Kind::Rpos);
    EXPECT_EQ(out.rpos.longitudeDeg, -122.123456789);
    EXPECT_EQ(out.rpos.latitudeDeg, 47.987654321);
    EXPECT_EQ(out.rpos.elevationM, 1234.5);
    EXPECT_EQ(out.rpos.heightAboveGroundM, 100.5f);
    EXPECT_EQ(out.rpos.trueHeadingDeg, 91.0f);
    EXPECT_EQ(out.rpos.rollDeg, -3.0f);
}

TEST(XPlanePacket, BadValuesAreRefusedAndLeaveTheStateAsItWas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first index of target 1. Target n owns the stride-long run starting at base + n *
    // stride; the run of target 0, the user's aircraft, is refused, and the last valid index is
    // base + 64 * stride - 1.
    const int slot1 = kXPlaneTrafficIndexBase + kXPlaneTrafficIndexStride;
    struct Case {
        const char* name;
        XpRrefPair pair;
        // Mode S ids have 24 bits, so 16777215 is the largest. A float holds whole numbers that
        // size exactly, so an id survives being sent as one.
        XpPacketResult want;
    } cases[] = {
        {"latitude_ok", {kXpLatitude, 47.5f}, XpPacketResult::Ok},
        {"latitude_nan", {kXpLatitude, nan}, XpPacketResult::NotFinite},
        {"latitude_inf", {kXpLatitude, -inf}, XpPacketResult::NotFinite},
        {"latitude_91", {kXpLatitude, 91.0f}, XpPacketResult::OutOfRange},
        {"longitude_181", {kXpLongitude, -181.0f}, XpPacketResult::OutOfRange},
        {"speed_negative", {kXpGroundSpeed, -1.0f}, XpPacketResult::OutOfRange},
        {"elevation_in_space", {kXpElevation, 1e6f}, XpPacketResult::OutOfRange},
        {"count_64", {kXpTrafficCount, 64.0f}, XpPacketResult::Ok},
        {"count_65", {kXpTrafficCount, 65.0f}, XpPacketResult::OutOfRange},
        {"count_fraction", {kXpTrafficCount, 2.5f}, XpPacketResult::OutOfRange},
        {"index_after_own", {kXpOwnIndexCount, 1.0f}, XpPacketResult::UnknownIndex},
        {"index_negative", {-1, 1.0f}, XpPacketResult::UnknownIndex},
        {"traffic_slot_0", {kXPlaneTrafficIndexBase, 1.0f}, XpPacketResult::UnknownIndex},
        {"traffic_slot_63_last_callsign_byte", {kXPlaneTrafficIndexBase + 64 * kXPlaneTrafficIndexStride - 1, 65.0f},
         XpPacketResult::Ok},
        {"traffic_slot_64", {kXPlaneTrafficIndexBase + 64 * kXPlaneTrafficIndexStride, 1.0f},
         XpPacketResult::UnknownIndex},
        {"traffic_lat_ok", {slot1 + kXpTrafficLatitude, 47.0f}, XpPacketResult::Ok},
        {"traffic_lat_nan", {slot1 + kXpTrafficLatitude, nan}, XpPacketResult::NotFinite},
        {"mode_s_24_bits", {slot1 + kXpTrafficModeS, 16777215.0f}, XpPacketResult::Ok},
        {"mode_s_25_bits", {slot1 + kXpTrafficModeS, 16777216.0f}, XpPacketResult::OutOfRange},
        {"flight_id_255", {slot1 + kXpTrafficFieldCount, 255.0f}, XpPacketResult::Ok},
        {"flight_id_256", {slot1 + kXpTrafficFieldCount, 256.0f}, XpPacketResult::OutOfRange},
        {"flight_id_fraction", {slot1 + kXpTrafficFieldCount + 7, 65.5f}, XpPacketResult::OutOfRange},
    };
    for (const Case& c : cases) {
        XPlaneState state;
        // Markers that no refused case carries for these fields. They are written past
        // ApplyXPlanePair, so the known bits stay 0 and a refused pair that wrote a value or set a
        // bit would be noticed.
        state.rref[kXpLatitude] = 1.0;
        state.slots[1].field[kXpTrafficLatitude] = 1.0;
        EXPECT_EQ(ApplyXPlanePair(c.pair, state), c.want) << c.name;
        if (c.want != XpPacketResult::Ok) {
            EXPECT_EQ(state.ownKnown, 0u) << c.name;
            EXPECT_EQ(state.rref[kXpLatitude], 1.0) << c.name;
            EXPECT_EQ(state.slots[1].known, 0u) << c.name;
            EXPECT_EQ(state.slots[1].field[kXpTrafficLatitude], 1.0) << c.name;
            // The length is given so that all the bytes are compared, not just those before the
            // first zero.
            EXPECT_EQ(std::string(state.slots[1].flightId, kXPlaneFlightIdBytes), std::string(kXPlaneFlightIdBytes, '\0'))
                << c.name;
        }
    }
    XPlaneState state;
    XpRpos rpos;
    rpos.latitudeDeg = std::nan("");
    EXPECT_EQ(ApplyXPlaneRpos(rpos, state), XpPacketResult::NotFinite);
    // The latitude is made good again so that the longitude alone causes the next refusal.
    rpos.latitudeDeg = 10.0;
    rpos.longitudeDeg = 200.0;
    EXPECT_EQ(ApplyXPlaneRpos(rpos, state), XpPacketResult::OutOfRange);
    // After two refusals there is still no RPOS position, so the values would go on coming from
    // RREF.
    EXPECT_FALSE(state.bHaveRpos);
}

// The own aircraft's RREF values of a small flight.
XPlaneState OwnState(double headingDeg)
{
    XPlaneState state;
    // Listed in the order of the index constants. An index added there needs its value at the same
    // place here, or the array quietly fills it with 0.
    const double values[kXpOwnIndexCount] = {47.25, -122.5, 1000.0, 900.0, 61.7333, headingDeg, 0.0, 1.0};
    for (int i = 0; i < kXpOwnIndexCount; ++i)
        EXPECT_EQ(ApplyXPlanePair({i, static_cast<float>(values[i])}, state), XpPacketResult::Ok) << i;
    return state;
}

TEST(XPlanePacket, SixValuesInTheBlocksUnitsAndRposPreferred)
{
    XPlaneState state;
    SimValues v;
    EXPECT_FALSE(XPlaneSimValues(state, true, v)) << "nothing known yet";
    // 1.0 passes the check of every own index, so the missing height is the one reason for the
    // refusal below: the values come all together or not at all.
    for (int i = 0; i < kXpOwnIndexCount; ++i) {
        if (i != kXpHeightAboveGround)
            ApplyXPlanePair({i, 1.0f}, state);
    }
    EXPECT_FALSE(XPlaneSimValues(state, false, v)) << "no height above ground yet";

    state = OwnState(-10.0);
    // RPOS is preferred but none has come, so RREF's values are used. Altitude is in feet (1000 m
    // * 3.28084), ground altitude stays in metres (1000 - 900 = 100), speed is in knots (61.7333
    // m/s is 120) and heading -10 becomes 350.
    ASSERT_TRUE(XPlaneSimValues(state, true, v));
    EXPECT_NEAR(v[SimVar::Altitude], 3280.84, 1e-3);
    EXPECT_EQ(v[SimVar::Latitude], 47.25);
    EXPECT_EQ(v[SimVar::Longitude], -122.5);
    EXPECT_NEAR(v[SimVar::CompassHeading], 350.0, 1e-4);
    EXPECT_NEAR(v[SimVar::GroundAltitude], 100.0, 1e-9);
    EXPECT_NEAR(v[SimVar::GroundVelocity], 120.0, 1e-3);

    XpRpos rpos;
    rpos.latitudeDeg = 47.123456789;
    rpos.longitudeDeg = -122.987654321;
    // With RPOS preferred, both heights come from it too: 500 m is 1640.42 ft, and the ground lies
    // at 500 - 450 = 50 m.
    rpos.elevationM = 500.0;
    rpos.heightAboveGroundM = 450.0f;
    ASSERT_EQ(ApplyXPlaneRpos(rpos, state), XpPacketResult::Ok);
    ASSERT_TRUE(XPlaneSimValues(state, true, v));
    EXPECT_EQ(v[SimVar::Latitude], 47.123456789);
    EXPECT_EQ(v[SimVar::Longitude], -122.987654321);
    EXPECT_NEAR(v[SimVar::Altitude], 1640.42, 1e-3);
    EXPECT_NEAR(v[SimVar::GroundAltitude], 50.0, 1e-9);
    // RPOS is kept beside the RREF values and does not overwrite them, so the same state can still
    // answer with either position.
    ASSERT_TRUE(XPlaneSimValues(state, false, v));
    EXPECT_EQ(v[SimVar::Latitude], 47.25) << "RPOS not preferred: RREF's position";

    // Fuzzing found a tiny negative heading wrapped to 360 itself, outside the block's range.
    state = OwnState(-1e-33);
    // In a double, 360 - 1e-33 rounds to exactly 360, so adding 360 to a negative heading is not
    // enough: a result of 360 has to become 0.
    ASSERT_TRUE(XPlaneSimValues(state, false, v));
    EXPECT_EQ(v[SimVar::CompassHeading], 0.0);

    // Ground far below the sea (an elevation and a height that do not belong together).
    state = OwnState(0.0);
    // Each value is in range by itself; it is their difference, 1000 - 2000 = -1000 m, that gets
    // the whole set refused.
    ApplyXPlanePair({kXpHeightAboveGround, 2000.0f}, state);
    EXPECT_FALSE(XPlaneSimValues(state, false, v));
}

TEST(XPlanePacket, PausedAndTrafficAreKeptPlain)
{
    XPlaneState state;
    EXPECT_FALSE(XPlanePaused(state));
    EXPECT_TRUE(XPlaneTraffic(state).empty());
    ApplyXPlanePair({kXpPaused, 1.0f}, state);
    EXPECT_TRUE(XPlanePaused(state));

    // ASSERT_EQ needs a function returning void, which this lambda is. A failure leaves the
    // lambda, not the test.
    auto set = [&state](int slot, int field, float value) {
        const int index = kXPlaneTrafficIndexBase + slot * kXPlaneTrafficIndexStride + field;
        ASSERT_EQ(ApplyXPlanePair({index, value}, state), XpPacketResult::Ok) << slot << "/" << field;
    };
    const char* callsign = "N428X";
    for (int slot : {1, 2, 3}) {
        set(slot, kXpTrafficLatitude, 47.0f + static_cast<float>(slot));
        set(slot, kXpTrafficLongitude, -122.0f);
        set(slot, kXpTrafficElevation, 1500.0f);
    }
    set(1, kXpTrafficHeading, 370.0f);
    set(1, kXpTrafficSpeed, 100.0f);
    set(1, kXpTrafficModeS, static_cast<float>(0xA51B64));
    // A callsign arrives one character per pair, as a float, at the indexes that follow the
    // target's numeric fields.
    for (int b = 0; b < 5; ++b)
        set(1, kXpTrafficFieldCount + b, static_cast<float>(callsign[b]));
    set(2, kXpTrafficFieldCount, 7.0f);  // an unprintable byte is left out
    set(2, kXpTrafficFieldCount + 1, 'Q');

    // Count 3 covers targets 1 and 2. Target 3 has a full position but lies beyond the count, so
    // it is left out.
    ApplyXPlanePair({kXpTrafficCount, 3.0f}, state);  // the user and two others
    std::vector<XPlaneTarget> traffic = XPlaneTraffic(state);
    ASSERT_EQ(traffic.size(), 2u);
    EXPECT_EQ(traffic[0].slot, 1);
    EXPECT_EQ(traffic[0].latitudeDeg, 48.0);
    EXPECT_EQ(traffic[0].elevationM, 1500.0);
    // Headings are brought into one turn: 370 - 360 = 10.
    EXPECT_NEAR(traffic[0].trueHeadingDeg, 10.0, 1e-9);
    EXPECT_EQ(traffic[0].speedMps, 100.0);
    EXPECT_EQ(traffic[0].modeSId, 0xA51B64u);
    EXPECT_EQ(traffic[0].callsign, "N428X");
    EXPECT_EQ(traffic[1].slot, 2);
    EXPECT_EQ(traffic[1].callsign, "Q");

    // A slot with no position yet is not reported.
    ApplyXPlanePair({kXpTrafficCount, 5.0f}, state);
    // Count 5 covers targets 1 to 4; target 4 has sent nothing, which leaves three.
    EXPECT_EQ(XPlaneTraffic(state).size(), 3u);

    // The last target, slot 63, counts only once the count (which includes the user) is 64.
    set(63, kXpTrafficLatitude, 46.0f);
    set(63, kXpTrafficLongitude, -122.0f);
    set(63, kXpTrafficElevation, 1500.0f);
    ApplyXPlanePair({kXpTrafficCount, 63.0f}, state);
    EXPECT_EQ(XPlaneTraffic(state).size(), 3u);
    ApplyXPlanePair({kXpTrafficCount, 64.0f}, state);
    // Targets 4 to 62 are now within the count but have no position, so 1, 2, 3 and 63 remain.
    // They come in slot order, which is why the last one is 63.
    traffic = XPlaneTraffic(state);
    ASSERT_EQ(traffic.size(), 4u);
    EXPECT_EQ(traffic.back().slot, 63);
}

}  // namespace
