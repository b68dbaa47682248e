// The X-Plane endpoint against a stand-in X-Plane on loopback, on times the test gives:
// subscriptions at open, renewed, cancelled at close; values with RPOS on and off; silence and
// a restart; bad and foreign datagrams counted, never reaching the values.
#include "platform/simconnect/XPlaneEndpoint.h"
#include "platform/system/Clock.h"

#include "tests/support/XPlaneStandin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using xptest::CStandin;
using xptest::Flight;

// Calls step until done() holds, for at most 30 s of real time (datagrams on loopback
// take a moment; the endpoint's time does not move meanwhile).
bool Until(const std::function<bool()>& done, const std::function<void()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        step();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class XPlaneEndpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSimDiagnostics([this](const std::string& m) { m_diagnostics.push_back(m); });
        ASSERT_TRUE(m_standin.Open());
        m_endpoint = MakeXPlaneEndpoint("127.0.0.1", m_standin.Port());
        std::string why;
        ASSERT_TRUE(m_endpoint->Open(0, why)) << why;
        ASSERT_TRUE(WaitForSubscriptions(kXpOwnIndexCount));
    }
    void TearDown() override
    {
        m_endpoint->Close();
        SetSimDiagnostics(nullptr);
    }

    XPlaneCounters Counters(XPlaneExtras* pExtras = nullptr)
    {
        XPlaneCounters c;
        EXPECT_TRUE(GetXPlaneCounters(*m_endpoint, c, pExtras));
        return c;
    }
    long long Taken()
    {
        const XPlaneCounters c = Counters();
        return c.validDatagrams + c.droppedDatagrams + c.foreignDatagrams + c.staleDatagrams;
    }

    // Lets the stand-in read requests until it holds at least n subscriptions.
    bool WaitForSubscriptions(std::size_t n)
    {
        return Until([&] { return m_standin.Subscribed().size() >= n; }, [&] { m_standin.TakeRequests(); });
    }

    // The stand-in answers from flight; the endpoint advances at nowMs until it took every
    // datagram. Returns the flight starts seen.
    int AnswerAndAdvance(std::int64_t nowMs, const Flight& flight, bool bRpos = true)
    {
        const long long want = Taken() + m_standin.Answer(flight, bRpos);
        int starts = 0;
        EXPECT_TRUE(Until([&] { return Taken() >= want; }, [&] { starts += m_endpoint->Advance(nowMs); }))
            << "answers did not arrive";
        return starts;
    }
    // Sends raw datagrams from the stand-in's address and advances until they are taken.
    void SendAndAdvance(std::int64_t nowMs, const std::vector<std::string>& datagrams)
    {
        const long long want = Taken() + static_cast<long long>(datagrams.size());
        for (const std::string& d : datagrams)
            EXPECT_TRUE(m_standin.SendRaw(d));
        EXPECT_TRUE(Until([&] { return Taken() >= want; }, [&] { m_endpoint->Advance(nowMs); }));
    }

    SimEndpoint::Frame Transmit(std::int64_t nowMs, SimValues& out) { return m_endpoint->Transmit(nowMs, 0, out); }

    // Arrival is the Advance's time, as the session sees it on a virtual clock.
    VirtualClock m_clock;
    ScopedClock m_scopedClock{m_clock};
    CStandin m_standin;
    std::unique_ptr<SimEndpoint> m_endpoint;
    std::vector<std::string> m_diagnostics;
};

TEST_F(XPlaneEndpointTest, SubscribesAtOpenAndCancelsAtClose)
{
    const std::map<std::int32_t, std::string> subscribed = m_standin.Subscribed();
    ASSERT_EQ(subscribed.size(), static_cast<std::size_t>(kXpOwnIndexCount));
    EXPECT_EQ(subscribed.at(kXpLatitude), "sim/flightmodel/position/latitude");
    EXPECT_EQ(subscribed.at(kXpHeightAboveGround), "sim/flightmodel/position/y_agl");
    EXPECT_EQ(subscribed.at(kXpTrafficCount), "sim/cockpit2/tcas/indicators/tcas_num_acf");
    EXPECT_TRUE(Until([&] { return m_standin.RposHz() == 20; }, [&] { m_standin.TakeRequests(); }));

    m_endpoint->Close();
    EXPECT_TRUE(Until([&] { return m_standin.Subscribed().empty() && m_standin.RposHz() == 0; },
                      [&] { m_standin.TakeRequests(); }))
        << "every subscription cancelled with frequency 0";
    const std::vector<std::string> log = m_standin.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "sim/time/paused@0"), log.end());
    EXPECT_EQ(log.back(), "RPOS@0");
}

TEST_F(XPlaneEndpointTest, ValuesFromRposWhenItComesAndFromRrefOtherwise)
{
    Flight flight;
    SimValues v;
    EXPECT_EQ(Transmit(0, v), SimEndpoint::Frame::Silent);

    // RPOS off: RREF's floats, converted by the library's rules.
    EXPECT_EQ(AnswerAndAdvance(100, flight, false), 1);
    ASSERT_EQ(Transmit(100, v), SimEndpoint::Frame::Values);
    EXPECT_EQ(v[SimVar::Latitude], static_cast<double>(static_cast<float>(flight.latitudeDeg)));
    EXPECT_EQ(v[SimVar::Longitude], static_cast<double>(static_cast<float>(flight.longitudeDeg)));
    EXPECT_NEAR(v[SimVar::Altitude], 1000.25 * 3.28084, 1e-3);
    EXPECT_NEAR(v[SimVar::GroundAltitude], 100.0, 1e-3);
    EXPECT_NEAR(v[SimVar::GroundVelocity], 120.0, 1e-3);
    EXPECT_NEAR(v[SimVar::CompassHeading], 273.4, 1e-4);
    EXPECT_EQ(m_endpoint->ValuesTakenMs(200), 100) << "dated at arrival";

    // RPOS on: its doubles, exact; the heading stays the compass's (RPOS has the true one).
    EXPECT_EQ(AnswerAndAdvance(200, flight, true), 0) << "the same flight goes on";
    ASSERT_EQ(Transmit(200, v), SimEndpoint::Frame::Values);
    EXPECT_EQ(v[SimVar::Latitude], flight.latitudeDeg);
    EXPECT_EQ(v[SimVar::Longitude], flight.longitudeDeg);
    EXPECT_NEAR(v[SimVar::CompassHeading], 273.4, 1e-4);
    EXPECT_EQ(Counters().droppedDatagrams + Counters().droppedValues, 0);
}

TEST_F(XPlaneEndpointTest, SilenceEndsTheFlightAndARestartedXPlaneIsSubscribedAgain)
{
    Flight flight;
    flight.traffic = {{47.6, -122.3, 1500.0, 90.0, 70.0, 0xA51B64, "N428X"}};
    EXPECT_EQ(AnswerAndAdvance(0, flight), 1);

    // X-Plane restarts: it forgets the subscriptions and says nothing.
    m_standin.Restart();
    m_endpoint->Advance(2999);
    EXPECT_EQ(Counters().subscriptionRounds, 1) << "renewed before 3 s";
    m_endpoint->Advance(3000);
    EXPECT_EQ(Counters().subscriptionRounds, 2) << "not renewed at 3 s";
    m_endpoint->Advance(5000);
    SimValues v;
    EXPECT_EQ(Transmit(5000, v), SimEndpoint::Frame::Values) << "5 s without an answer: the flight goes on";
    EXPECT_TRUE(m_diagnostics.empty());
    m_endpoint->Advance(5001);
    EXPECT_EQ(Transmit(5001, v), SimEndpoint::Frame::Silent);
    ASSERT_EQ(m_diagnostics.size(), 1u);
    EXPECT_NE(m_diagnostics[0].find("no answer for 5 s"), std::string::npos) << m_diagnostics[0];

    // The renewal at 3000 reached it: the flight starts again, the traffic it counted now
    // subscribed too.
    ASSERT_TRUE(WaitForSubscriptions(kXpOwnIndexCount + kXPlaneTrafficIndexStride));
    EXPECT_EQ(AnswerAndAdvance(5100, flight), 1);
    EXPECT_EQ(Transmit(5100, v), SimEndpoint::Frame::Values);
    ASSERT_EQ(m_diagnostics.size(), 2u);
    EXPECT_NE(m_diagnostics[1].find("answers again after 5 s"), std::string::npos) << m_diagnostics[1];
    EXPECT_EQ(Counters().subscriptionRounds, 2) << "the open and the renewal at 3000";

    XPlaneExtras extras;
    Counters(&extras);
    EXPECT_FALSE(extras.bPaused);
    ASSERT_EQ(extras.traffic.size(), 1u);
    EXPECT_EQ(extras.traffic[0].callsign, "N428X");
    EXPECT_EQ(extras.traffic[0].modeSId, 0xA51B64u);
    EXPECT_NEAR(extras.traffic[0].latitudeDeg, 47.6, 1e-5);

    // The live view's share: the target as a traffic record (once per answer), and the
    // paused flag with the values.
    TrafficReport report;
    ASSERT_TRUE(m_endpoint->TakeTraffic(report));
    EXPECT_FALSE(m_endpoint->TakeTraffic(report)) << "handed over twice";
    ASSERT_EQ(report.aircraft.size(), 1u);
    EXPECT_EQ(report.aircraft[0].id, 0xA51B64);
    EXPECT_EQ(report.aircraft[0].callsign, "N428X");
    EXPECT_TRUE(report.aircraft[0].bValid);
    EXPECT_NEAR(report.aircraft[0].altFt, 1500.0 * 3.28084, 0.01);
    EXPECT_NEAR(report.aircraft[0].headingDeg, 90.0, 1e-4);
    EXPECT_NEAR(report.aircraft[0].airspeedKt, 70.0 * 3600.0 / 1852.0, 1e-3);
    EXPECT_FALSE(m_endpoint->ValuesPaused());
    flight.bPaused = true;
    AnswerAndAdvance(5200, flight);
    EXPECT_TRUE(m_endpoint->ValuesPaused());
}

std::string Little(std::uint64_t u, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((u >> (8 * i)) & 0xFF);
    return out;
}
std::string Pair(std::int32_t index, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Little(static_cast<std::uint32_t>(index), 4) + Little(bits, 4);
}

TEST_F(XPlaneEndpointTest, BadDatagramsAreCountedAndNeverReachTheValues)
{
    Flight flight;
    EXPECT_EQ(AnswerAndAdvance(0, flight), 1);
    SimValues good;
    ASSERT_EQ(Transmit(0, good), SimEndpoint::Frame::Values);

    const std::string rref = std::string("RREF", 4) + '\0';
    struct Case {
        const char* name;
        std::string datagram;
        long long droppedDatagrams;
        long long droppedValues;
    } cases[] = {
        {"short", "RRE", 1, 0},
        {"unknown_header", std::string("DATA", 4) + '\0' + Pair(kXpLatitude, 10.0f), 1, 0},
        {"odd_pairs", rref + Pair(kXpLatitude, 10.0f) + "abc", 1, 0},
        {"oversize", rref + std::string(kXPlaneDatagramMaxBytes, '\0'), 1, 0},
        {"unknown_index", rref + Pair(777, 10.0f), 1, 1},
        {"nan_latitude", rref + Pair(kXpLatitude, std::nanf("")), 1, 1},
        {"latitude_out_of_range", rref + Pair(kXpLatitude, 95.0f), 1, 1},
        {"one_bad_pair_of_two", rref + Pair(kXpLongitude, 500.0f) + Pair(kXpPaused, 0.0f), 0, 1},
        {"rpos_short", std::string("RPOS", 4) + '\0' + std::string(20, '\0'), 1, 0},
    };
    for (const Case& c : cases) {
        const XPlaneCounters before = Counters();
        SendAndAdvance(10, {c.datagram});
        const XPlaneCounters after = Counters();
        EXPECT_EQ(after.droppedDatagrams - before.droppedDatagrams, c.droppedDatagrams) << c.name;
        EXPECT_EQ(after.droppedValues - before.droppedValues, c.droppedValues) << c.name;
        SimValues v;
        ASSERT_EQ(Transmit(10, v), SimEndpoint::Frame::Values) << c.name;
        EXPECT_EQ(std::memcmp(v.v, good.v, sizeof v.v), 0) << c.name << " changed a value";
    }
    // The first bad one was told at once; the rest wait for the next report.
    ASSERT_EQ(m_diagnostics.size(), 1u);
    EXPECT_NE(m_diagnostics[0].find("1 bad datagrams"), std::string::npos) << m_diagnostics[0];
    // Not within 10 s of it (so long a gap in polling takes nothing and tells no silence), then
    // at 10 s, with the silence since the last good answer.
    m_endpoint->Advance(10 + 9999);
    ASSERT_EQ(m_diagnostics.size(), 1u) << m_diagnostics.back();
    m_endpoint->Advance(10 + 10000);
    ASSERT_EQ(m_diagnostics.size(), 3u);
    EXPECT_NE(m_diagnostics[1].find("8 bad datagrams and 4 bad values"), std::string::npos) << m_diagnostics[1];
    EXPECT_NE(m_diagnostics[2].find("no answer for 5 s"), std::string::npos) << m_diagnostics[2];
}

TEST_F(XPlaneEndpointTest, DatagramsFromAnotherAddressAreIgnored)
{
    Flight flight;
    EXPECT_EQ(AnswerAndAdvance(0, flight), 1);
    SimValues good;
    ASSERT_EQ(Transmit(0, good), SimEndpoint::Frame::Values);

    // Another program on another port sends what would be a valid answer.
    CUdpSocket other;
    std::string error;
    ASSERT_TRUE(other.Bind("127.0.0.1", 0, error)) << error;
    const std::string spoof = std::string("RREF", 4) + '\0' + Pair(kXpLatitude, 10.0f);
    ASSERT_TRUE(other.SendTo("127.0.0.1", Counters().port, spoof.data(), spoof.size()));
    EXPECT_TRUE(Until([&] { return Counters().foreignDatagrams == 1; }, [&] { m_endpoint->Advance(10); }));
    SimValues v;
    ASSERT_EQ(Transmit(10, v), SimEndpoint::Frame::Values);
    EXPECT_EQ(v[SimVar::Latitude], good[SimVar::Latitude]);
    EXPECT_EQ(Counters().validDatagrams, 1 + 1);  // the stand-in's RREF and RPOS answers
}

TEST(XPlaneEndpoint, ChoicesAndSelection)
{
    struct Case {
        const char* choice;
        bool ok;
        const char* address;
        int port;
    } cases[] = {
        {"xplane", true, "127.0.0.1", 49000},
        {"xplane:192.168.1.20", true, "192.168.1.20", 49000},
        {"xplane:10.0.0.2:49001", true, "10.0.0.2", 49001},
        {"xplane:", false, "", 0},
        {"xplane:49000", false, "", 0},
        {"xplane:pc.local", false, "", 0},
        {"xplane:10.0.0.02", false, "", 0},
        {"xplane:10.0.0.2:", false, "", 0},
        {"xplane:10.0.0.2:0", false, "", 0},
        {"xplane:10.0.0.2:65536", false, "", 0},
        {"xplanes", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string address = "unchanged", error;
        int port = -1;
        EXPECT_EQ(ParseXPlaneChoice(c.choice, address, port, error), c.ok) << c.choice;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.choice;
            EXPECT_EQ(port, c.port) << c.choice;
        } else {
            EXPECT_EQ(address, "unchanged") << c.choice;
            EXPECT_FALSE(error.empty()) << c.choice;
        }
        std::string selectError;
        EXPECT_EQ(SelectSimEndpoint(c.choice, selectError), c.ok) << c.choice;
    }
    SetSimEndpointFactory(nullptr);
}

}  // namespace
