// Tests of the built-in demo flight: its loading pause and single flight start, and an hour of
// flight sampled every second staying inside a light aircraft's envelope around Seattle.
#include "tests/platform/ScriptedEndpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Examines the demo flight first through the SimConnect calls a client makes, then directly on the
// SimEndpoint object. The client test moves a virtual clock and notes which kind of message
// arrives when. The direct tests pass times straight to Transmit, so an hour of flight takes no
// waiting. Times count from Open, and values begin 2000 ms after it.
constexpr double kPi = 3.14159265358979323846;
constexpr double kFeetPerMetre = 3.28084;

// Gives the smaller angle between two directions, from 0 to 180, for inputs in any range: 359 and
// 1 differ by 358, which becomes 2. Negative angles work too, which the track check below needs.
double AngleBetween(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

TEST(DemoEndpoint, LoadsForTwoSecondsThenStartsOneFlight)
{
    // Starting at 5000 instead of 0 shows that loading is timed from the opening: the start is
    // expected at 7000.
    VirtualClock clock(5000);
    ScopedClock scoped(clock);
    SetSimEndpointFactory(nullptr);  // the default: the demo flight
    HANDLE h = nullptr;
    ASSERT_GE(SimConnect_Open(&h, "test client", nullptr, 0, nullptr, 0), 0);
    SimConnect_SubscribeToSystemEvent(h, 0, "SimStart");
    for (int i = 0; i < kSimVarCount; ++i)
        SimConnect_AddToDataDefinition(h, 0, SimVarName(static_cast<SimVar>(i)), SimVarUnits(static_cast<SimVar>(i)));
    SimConnect_RequestDataOnSimObject(h, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND, 0, 0, 0);

    std::vector<std::pair<std::int64_t, DWORD>> seen;
    // Half-second steps land exactly on 7000, so the expected time can be compared without a
    // tolerance.
    for (std::int64_t t = 5000; t <= 60000; t += 500) {
        clock.SetNow(t);
        std::vector<CapturedRecord> records;
        SimConnect_CallDispatch(h, CaptureRecord, &records);
        for (const CapturedRecord& record : records)
            seen.emplace_back(t, record.Id());
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<std::int64_t, DWORD>{5000, SIMCONNECT_RECV_ID_OPEN}));
    EXPECT_EQ(seen[1], (std::pair<std::int64_t, DWORD>{7000, SIMCONNECT_RECV_ID_EVENT}))
        << "no block and no start while the flight loads";
    auto events = std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.second == SIMCONNECT_RECV_ID_EVENT; });
    // Counted over 55 seconds, so a start that was repeated later would be caught.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(seen.back().second, SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    SimConnect_Close(h);
}

TEST(DemoEndpoint, IsTheSameFlightWhenEverItIsOpened)
{
    std::unique_ptr<SimEndpoint> a = MakeDemoEndpoint();
    std::unique_ptr<SimEndpoint> b = MakeDemoEndpoint();
    std::string why;
    ASSERT_TRUE(a->Open(0, why));
    ASSERT_TRUE(b->Open(123456, why));
    // Both endpoints are asked at equal distances from their own opening: 125456 is 123456 plus
    // the 2000 ms of loading. Values are compared exactly, so the flight must not depend on the
    // absolute time.
    for (std::int64_t sinceStartMs : {0, 1500, 61000, 600000, 3599000}) {
        SimValues va, vb;
        ASSERT_EQ(a->Transmit(2000 + sinceStartMs, 0, va), SimEndpoint::Frame::Values);
        ASSERT_EQ(b->Transmit(125456 + sinceStartMs, 0, vb), SimEndpoint::Frame::Values);
        for (int i = 0; i < kSimVarCount; ++i)
            EXPECT_EQ(va.v[i], vb.v[i]) << "variable " << i << " at " << sinceStartMs << " ms";
    }
    SimValues early;
    // Asked after much later times on the same endpoint, so the answer has to follow the time
    // passed in and not the latest one seen.
    EXPECT_EQ(a->Transmit(1999, 0, early), SimEndpoint::Frame::Silent) << "nothing while loading";
}

TEST(DemoEndpoint, HourOfFlightStaysInsideTheEnvelope)
{
    std::unique_ptr<SimEndpoint> demo = MakeDemoEndpoint();
    std::string why;
    ASSERT_TRUE(demo->Open(0, why));
    ASSERT_EQ(demo->Advance(2000), 1);

    constexpr double kFieldFt = 21.0;  // Boeing Field, about 6.4 m
    int takeOffs = 0;
    int landings = 0;
    double maxAltFt = 0;
    double maxSpeedKt = 0;
    double stoppedS = 0;
    int trackChecks = 0;
    bool airborne = false;
    SimValues previous;
    for (int s = 0; s <= 3600; ++s) {
        SimValues v;
        ASSERT_EQ(demo->Transmit(2000 + s * 1000LL, 0, v), SimEndpoint::Frame::Values);
        double altFt = v[SimVar::Altitude];
        double groundFt = v[SimVar::GroundAltitude] * kFeetPerMetre;
        double speedKt = v[SimVar::GroundVelocity];
        SCOPED_TRACE(::testing::Message() << "at " << s << " s: alt " << altFt << " ft, ground " << groundFt
                                          << " ft, speed " << speedKt << " kt, heading " << v[SimVar::CompassHeading]);

        EXPECT_GE(speedKt, 0.0);
        EXPECT_LE(speedKt, 150.0);
        EXPECT_GE(altFt, kFieldFt - 1.0);
        EXPECT_LE(altFt, 5000.0);
        EXPECT_GE(altFt, groundFt - 0.5) << "never below the ground";
        EXPECT_GE(v[SimVar::Latitude], 47.35);
        EXPECT_LE(v[SimVar::Latitude], 47.75);
        EXPECT_GE(v[SimVar::Longitude], -122.65);
        EXPECT_LE(v[SimVar::Longitude], -122.05);
        EXPECT_GE(v[SimVar::CompassHeading], 0.0);
        EXPECT_LT(v[SimVar::CompassHeading], 360.0);
        EXPECT_GE(v[SimVar::GroundAltitude], 0.0);
        EXPECT_LE(v[SimVar::GroundAltitude], 200.0);

        maxAltFt = std::max(maxAltFt, altFt);
        maxSpeedKt = std::max(maxSpeedKt, speedKt);
        // Each sample stands for one second, and only a speed of exactly zero counts as stopped.
        if (speedKt == 0.0)
            stoppedS += 1;
        // Fifty feet above the ground separates flying from rolling. Only a change of state is
        // counted, and the state starts as not airborne, so standing on the field at first is not
        // taken for a landing.
        bool nowAirborne = altFt - groundFt > 50.0;
        if (nowAirborne && !airborne)
            ++takeOffs;
        if (!nowAirborne && airborne)
            ++landings;
        airborne = nowAirborne;

        if (s > 0) {
            // Smooth: one second changes little, and the aircraft moves as fast as it says.
            double northM = (v[SimVar::Latitude] - previous[SimVar::Latitude]) * kPi / 180.0 * 6371000.0;
            // A degree of longitude shrinks with the cosine of the latitude: near 47.5 degrees,
            // 0.001 degree is about 111 m northward but only 75 m eastward.
            double eastM = (v[SimVar::Longitude] - previous[SimVar::Longitude]) * kPi / 180.0 * 6371000.0 *
                           std::cos(v[SimVar::Latitude] * kPi / 180.0);
            double movedM = std::hypot(northM, eastM);
            // Knots become metres per second, 120 kt being about 61.7. The faster end of the
            // second is the limit, since speed may change within it, and 1 m is left as slack.
            double fastestMps = std::max(speedKt, previous[SimVar::GroundVelocity]) * 1852.0 / 3600.0;
            EXPECT_LE(movedM, fastestMps + 1.0);
            EXPECT_LE(std::fabs(speedKt - previous[SimVar::GroundVelocity]), 3.0);
            // Twenty-five feet in one second is a climb or descent of 1500 feet per minute.
            EXPECT_LE(std::fabs(altFt - previous[SimVar::Altitude]), 25.0);
            EXPECT_LE(std::fabs(v[SimVar::GroundAltitude] - previous[SimVar::GroundAltitude]), 5.0);
            double turnedDeg = AngleBetween(v[SimVar::CompassHeading], previous[SimVar::CompassHeading]);
            EXPECT_LE(turnedDeg, 4.0);
            // On a straight leg the compass reads the track less the variation of about 15 degrees.
            if (turnedDeg < 0.01 && movedM > 20.0) {
                // With east as the first argument the angle runs clockwise from north, as a
                // compass does. A track of 10 less 15 gives -5, which AngleBetween finds equal to
                // a heading of 355.
                double trackDeg = std::atan2(eastM, northM) * 180.0 / kPi;
                EXPECT_LE(AngleBetween(trackDeg - 15.0, v[SimVar::CompassHeading]), 1.0) << "track " << trackDeg;
                ++trackChecks;
            }
        }
        previous = v;
    }
    EXPECT_GE(takeOffs, 3) << "circuits of a quarter hour or less";
    EXPECT_GE(landings, 3);
    EXPECT_GE(maxAltFt, 2500.0) << "it climbs to a few thousand feet";
    EXPECT_GE(maxSpeedKt, 120.0);
    EXPECT_GE(stoppedS, 30.0) << "it comes to a stop between circuits";
    // Keeps the compass check from passing by never running, as it applies only to straight,
    // moving seconds.
    EXPECT_GE(trackChecks, 1000);
}

}  // namespace
