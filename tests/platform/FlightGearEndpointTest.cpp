// Tests of the UDP socket and the FlightGear endpoint over real loopback datagrams, with times
// given directly: the --sim choice, bind errors, flight starts, silence, dropped packets, the capture.
#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/simconnect/FlightGearPacket.h"
#include "platform/system/Clock.h"
#include "platform/system/Udp.h"

#include "FlightGearTestSupport.h"
#include "tests/support/Wine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using fgtest::CPacketSender;
using fgtest::PollUntilTaken;
using fgtest::Taken;

// ---- the --sim spec ----

struct SpecCase {
    const char* name;
    const char* spec;
    bool ok;
    const char* address;
    int port;
};

// Row names in failure messages, in place of the bytes of the row.
void PrintTo(const SpecCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpecTable : public ::testing::TestWithParam<SpecCase> {};

TEST_P(SpecTable, ReadsOrRefuses)
{
    const SpecCase& c = GetParam();
    std::string address = "unchanged";
    int port = -1;
    std::string error;
    ASSERT_EQ(ParseFlightGearSpec(c.spec, address, port, error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
    } else {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(address, "unchanged");
        EXPECT_EQ(port, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Specs, SpecTable,
    ::testing::Values(SpecCase{"Default", "flightgear", true, "127.0.0.1", 5500},
                      SpecCase{"Port", "flightgear:5600", true, "127.0.0.1", 5600},
                      SpecCase{"AddressAndPort", "flightgear:192.168.1.20:49000", true, "192.168.1.20", 49000},
                      SpecCase{"AnyAddress", "flightgear:0.0.0.0:5500", true, "0.0.0.0", 5500},
                      SpecCase{"LowestPort", "flightgear:1", true, "127.0.0.1", 1},
                      SpecCase{"HighestPort", "flightgear:65535", true, "127.0.0.1", 65535},
                      SpecCase{"PortZero", "flightgear:0", false, "", 0},
                      SpecCase{"PortTooHigh", "flightgear:65536", false, "", 0},
                      SpecCase{"PortNegative", "flightgear:-5", false, "", 0},
                      SpecCase{"PortText", "flightgear:abc", false, "", 0},
                      SpecCase{"PortWithBlank", "flightgear: 5500", false, "", 0},
                      SpecCase{"EmptyPort", "flightgear:", false, "", 0},
                      SpecCase{"EmptyPortAfterAddress", "flightgear:127.0.0.1:", false, "", 0},
                      SpecCase{"HostName", "flightgear:localhost:5500", false, "", 0},
                      SpecCase{"ThreePartAddress", "flightgear:127.0.1:5500", false, "", 0},
                      SpecCase{"PartAbove255", "flightgear:127.0.0.256:5500", false, "", 0},
                      SpecCase{"LeadingZeroPart", "flightgear:127.0.0.01:5500", false, "", 0},
                      SpecCase{"OtherName", "flightgearx", false, "", 0},
                      SpecCase{"Demo", "demo", false, "", 0}),
    [](const ::testing::TestParamInfo<SpecCase>& info) { return std::string(info.param.name); });

// ---- the socket ----

TEST(UdpSocket, BindErrorsSayWhy)
{
    CUdpSocket first;
    std::string error;
    ASSERT_TRUE(first.Bind("127.0.0.1", 0, error)) << error;
    int port = first.LocalPort();
    ASSERT_GT(port, 0);

    CUdpSocket second;
    EXPECT_FALSE(second.Bind("127.0.0.1", port, error));
    EXPECT_NE(error.find("already in use"), std::string::npos) << error;
    EXPECT_FALSE(second.IsOpen());

    EXPECT_FALSE(second.Bind("127.0.0.x", 5500, error));
    EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
    // TEST-NET-1: valid, but no address of this machine. (Wine lets a socket bind any address,
    // where Windows refuses it as Linux does.)
    if (RunningUnderWine())
        return;
    EXPECT_FALSE(second.Bind("192.0.2.1", 0, error));
    EXPECT_NE(error.find("not an address of this machine"), std::string::npos) << error;
}

TEST(UdpSocket, ReceivesWithoutBlockingAndReportsOversize)
{
    CUdpSocket receiver;
    std::string error;
    ASSERT_TRUE(receiver.Bind("127.0.0.1", 0, error)) << error;
    CPacketSender sender;
    ASSERT_TRUE(sender.Open());

    char buffer[kFlightGearPacketMaxBytes + 1];
    std::size_t length = 99;
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, length), CUdpSocket::Receipt::Empty);
    EXPECT_EQ(length, 0u);

    // In order: one too long, one exactly the buffer, an empty one, a normal one.
    ASSERT_TRUE(sender.Send(receiver.LocalPort(), std::string(sizeof buffer + 1, 'x')));
    ASSERT_TRUE(sender.Send(receiver.LocalPort(), std::string(sizeof buffer, 'y')));
    ASSERT_TRUE(sender.Send(receiver.LocalPort(), ""));
    ASSERT_TRUE(sender.Send(receiver.LocalPort(), "abc\n"));

    std::vector<CUdpSocket::Receipt> got;
    std::vector<std::size_t> lengths;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        CUdpSocket::Receipt r = receiver.Receive(buffer, sizeof buffer, length);
        if (r == CUdpSocket::Receipt::Empty) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        got.push_back(r);
        lengths.push_back(length);
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], CUdpSocket::Receipt::Oversize);
    EXPECT_EQ(lengths[0], 0u);
    EXPECT_EQ(got[1], CUdpSocket::Receipt::Datagram);
    EXPECT_EQ(lengths[1], sizeof buffer);
    EXPECT_EQ(got[2], CUdpSocket::Receipt::Datagram);
    EXPECT_EQ(lengths[2], 0u);
    EXPECT_EQ(got[3], CUdpSocket::Receipt::Datagram);
    EXPECT_EQ(std::string(buffer, lengths[3]), "abc\n");

    receiver.Close();
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, length), CUdpSocket::Receipt::Failed);
}

// ---- the endpoint ----

const std::string kPacketA = "3007.671,37.61353724,-122.35781008,350.706,-0.695,99.331\n";
const std::string kPacketB = "3029.117,37.61353318,-122.35837136,326.145,-0.685,93.221\n";
const std::string kPacketC = "3060.049,37.61352981,-122.35889446,292.569,-0.676,86.296\n";

SimValues Parsed(const std::string& packet)
{
    SimValues v;
    EXPECT_EQ(ParseFlightGearPacket(packet.data(), packet.size(), v), FgPacketResult::Ok);
    return v;
}

bool SameValues(const SimValues& a, const SimValues& b)
{
    for (int i = 0; i < kSimVarCount; ++i) {
        if (a.v[i] != b.v[i])
            return false;
    }
    return true;
}

class FlightGearEndpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSimDiagnostics([this](const std::string& m) { m_diagnostics.push_back(m); });
        m_endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
        std::string why;
        ASSERT_TRUE(m_endpoint->Open(0, why)) << why;
        FlightGearCounters c;
        ASSERT_TRUE(GetFlightGearCounters(*m_endpoint, c));
        m_port = c.port;
        ASSERT_GT(m_port, 0);
        ASSERT_TRUE(m_sender.Open());
    }
    void TearDown() override
    {
        m_endpoint->Close();
        SetSimDiagnostics(nullptr);
    }

    // Sends the datagrams, then advances at nowMs until all are taken; the flight starts seen.
    int SendAndAdvance(std::int64_t nowMs, const std::vector<std::string>& datagrams)
    {
        long long want = Taken(*m_endpoint) + static_cast<long long>(datagrams.size());
        for (const std::string& d : datagrams)
            EXPECT_TRUE(m_sender.Send(m_port, d));
        int starts = 0;
        EXPECT_TRUE(PollUntilTaken(*m_endpoint, want, [&] { starts += m_endpoint->Advance(nowMs); }))
            << "datagrams did not arrive";
        return starts;
    }

    SimEndpoint::Frame Transmit(std::int64_t nowMs, SimValues& out) { return m_endpoint->Transmit(nowMs, 0, out); }

    std::unique_ptr<SimEndpoint> m_endpoint;
    CPacketSender m_sender;
    int m_port = 0;
    std::vector<std::string> m_diagnostics;
};

TEST_F(FlightGearEndpointTest, LatestPacketAndFlightStarts)
{
    SimValues out;
    EXPECT_EQ(m_endpoint->Advance(100), 0);
    EXPECT_EQ(Transmit(100, out), SimEndpoint::Frame::Silent) << "nothing sent yet";

    EXPECT_EQ(SendAndAdvance(1000, {kPacketA}), 1) << "the first packet starts the flight";
    ASSERT_EQ(Transmit(1000, out), SimEndpoint::Frame::Values);
    EXPECT_TRUE(SameValues(out, Parsed(kPacketA)));

    // Several packets between two transmissions: the latest counts, however fast they come.
    EXPECT_EQ(SendAndAdvance(1500, {kPacketB, kPacketC}), 0);
    ASSERT_EQ(Transmit(2000, out), SimEndpoint::Frame::Values);
    EXPECT_TRUE(SameValues(out, Parsed(kPacketC)));

    // No packet for a while: the last values go on for five seconds, then nothing goes out.
    EXPECT_EQ(m_endpoint->Advance(6500), 0);
    EXPECT_EQ(Transmit(6500, out), SimEndpoint::Frame::Values);
    EXPECT_EQ(m_endpoint->Advance(6501), 0);
    EXPECT_EQ(Transmit(6501, out), SimEndpoint::Frame::Silent);

    // The first packet after the silence is a new flight (FlightGear reloaded).
    EXPECT_EQ(SendAndAdvance(9000, {kPacketB}), 1);
    ASSERT_EQ(Transmit(9000, out), SimEndpoint::Frame::Values);
    EXPECT_TRUE(SameValues(out, Parsed(kPacketB)));
    // A gap of exactly five seconds is not yet a silence.
    EXPECT_EQ(SendAndAdvance(14000, {kPacketA}), 0);

    // The user is told once when the silence began and once when packets came back.
    EXPECT_EQ(m_diagnostics,
              (std::vector<std::string>{
                  "flightgear: no packet for 5 s (FlightGear reloading or stopped); waiting for it",
                  "flightgear: packets again after 7 s of silence; the flight starts again"}));
    m_endpoint->Close();
    EXPECT_EQ(m_diagnostics.back(), "flightgear: 5 packets received, 0 dropped as bad");
}

// Nothing at all from FlightGear: said once after five seconds, with the socket and what to check.
TEST_F(FlightGearEndpointTest, TrafficSlotsAreHandedOverOncePerPacket)
{
    TrafficReport report;
    EXPECT_FALSE(m_endpoint->TakeTraffic(report)) << "nothing before the first packet";
    const std::string base = kPacketA.substr(0, kPacketA.size() - 1) + ",0,0,12.5,";
    const std::string inUse = "17,UAL123,37.5,-122.25,31000,271.5,450,1";
    const std::string free = "-1,OLD9,37.4,-122.2,0,0,0,0";
    EXPECT_EQ(SendAndAdvance(1000, {base + inUse + "," + free + "\n"}), 1);
    ASSERT_TRUE(m_endpoint->TakeTraffic(report));
    EXPECT_EQ(report.takenMs, m_endpoint->ValuesTakenMs(1000)) << "dated as the packet's values";
    ASSERT_EQ(report.aircraft.size(), 2u);
    EXPECT_TRUE(report.aircraft[0].bValid);
    EXPECT_EQ(report.aircraft[0].callsign, "UAL123");
    EXPECT_FALSE(report.aircraft[1].bValid) << "the slot's aircraft left";
    EXPECT_FALSE(m_endpoint->TakeTraffic(report)) << "the same packet's traffic is handed over once";

    // A six-value line (an older protocol file) brings a block and no traffic; a line whose
    // slots do not fit brings its block, loses its traffic, and is counted.
    EXPECT_EQ(SendAndAdvance(1100, {kPacketB, base + "17,UAL,123,37.5,-122.25,31000,271.5,450,1\n"}), 0);
    EXPECT_FALSE(m_endpoint->TakeTraffic(report));
    SimValues out;
    ASSERT_EQ(Transmit(1100, out), SimEndpoint::Frame::Values);
    EXPECT_EQ(out[SimVar::Altitude], Parsed(kPacketA)[SimVar::Altitude]);
    FlightGearCounters c;
    ASSERT_TRUE(GetFlightGearCounters(*m_endpoint, c));
    EXPECT_EQ(c.trafficDropped, 1);
    EXPECT_EQ(c.droppedPackets, 0);
}

TEST_F(FlightGearEndpointTest, SilenceFromTheStartIsToldOnce)
{
    EXPECT_EQ(m_endpoint->Advance(5000), 0);
    EXPECT_TRUE(m_diagnostics.empty());
    EXPECT_EQ(m_endpoint->Advance(5001), 0);
    EXPECT_EQ(m_endpoint->Advance(60000), 0);
    ASSERT_EQ(m_diagnostics.size(), 1u);
    EXPECT_EQ(m_diagnostics[0], "flightgear: no packet on UDP 127.0.0.1:" + std::to_string(m_port)
                                    + " for 5 s; is FlightGear running with --generic=socket,out,...,udp,vantrel?");
    EXPECT_EQ(SendAndAdvance(61000, {kPacketA}), 1);
    ASSERT_EQ(m_diagnostics.size(), 2u);
    EXPECT_EQ(m_diagnostics[1], "flightgear: packets again after 61 s of silence; the flight starts again");
}

TEST_F(FlightGearEndpointTest, BadPacketsAreDroppedCountedAndReportedNowAndThen)
{
    SimValues out;
    EXPECT_EQ(SendAndAdvance(1000, {"1,2,3\n", "3007.671,nan,-122.3,350.7,-0.6,99.3\n", std::string(kFlightGearPacketMaxBytes + 88, '7')}), 0);
    EXPECT_EQ(Transmit(1000, out), SimEndpoint::Frame::Silent) << "bad packets never reach a block";
    ASSERT_EQ(m_diagnostics.size(), 1u);
    EXPECT_EQ(m_diagnostics[0], "flightgear: dropped 3 bad packets so far (last: oversize datagram)");

    // A good packet between bad ones goes through.
    EXPECT_EQ(SendAndAdvance(2000, {"3007.671,95.0,-122.3,350.7,-0.6,99.3\n", kPacketA}), 1);
    ASSERT_EQ(Transmit(2000, out), SimEndpoint::Frame::Values);
    EXPECT_TRUE(SameValues(out, Parsed(kPacketA)));
    // More drops within ten seconds of the report wait for the next one.
    EXPECT_EQ(SendAndAdvance(5000, {"hello\n"}), 0);
    EXPECT_EQ(m_diagnostics.size(), 1u);
    EXPECT_EQ(m_endpoint->Advance(10999), 0);
    EXPECT_EQ(m_diagnostics.size(), 1u);
    EXPECT_EQ(m_endpoint->Advance(11000), 0);
    ASSERT_EQ(m_diagnostics.size(), 3u);
    EXPECT_EQ(m_diagnostics[1], "flightgear: dropped 5 bad packets so far (last: wrong field count)");
    EXPECT_NE(m_diagnostics[2].find("no packet for 5 s"), std::string::npos) << "the last good one came at 2 s";
    // Nothing new: no further report.
    EXPECT_EQ(m_endpoint->Advance(30000), 0);
    EXPECT_EQ(m_diagnostics.size(), 3u);

    FlightGearCounters c;
    ASSERT_TRUE(GetFlightGearCounters(*m_endpoint, c));
    EXPECT_EQ(c.validPackets, 1);
    EXPECT_EQ(c.droppedPackets, 5);
    m_endpoint->Close();
    EXPECT_EQ(m_diagnostics.back(), "flightgear: 1 packet received, 5 dropped as bad");
}

// Packets that waited on the socket through a long pause in polling (the panel's polling was
// off) are of unknown age: they are discarded, and the next packet starts the flight again.
TEST_F(FlightGearEndpointTest, PacketsLeftWaitingThroughAPauseInPollingAreDiscarded)
{
    SimValues out;
    EXPECT_EQ(SendAndAdvance(1000, {kPacketA}), 1);
    ASSERT_TRUE(m_sender.Send(m_port, kPacketB));
    ASSERT_TRUE(m_sender.Send(m_port, kPacketC));
    EXPECT_TRUE(PollUntilTaken(*m_endpoint, 1, [] {}));  // no poll: the two wait on the socket
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_EQ(m_endpoint->Advance(7000), 0);
    EXPECT_EQ(Transmit(7000, out), SimEndpoint::Frame::Silent);
    FlightGearCounters c;
    ASSERT_TRUE(GetFlightGearCounters(*m_endpoint, c));
    EXPECT_EQ(c.stalePackets, 2);
    EXPECT_EQ(c.validPackets, 1);

    EXPECT_EQ(SendAndAdvance(7100, {kPacketC}), 1);
    ASSERT_EQ(Transmit(7100, out), SimEndpoint::Frame::Values);
    EXPECT_TRUE(SameValues(out, Parsed(kPacketC)));
}

// On the real clock, at the panel's default tick of a second, a packet is dated when it came,
// not when the tick took it: by the system's stamp (Linux) or the socket's receiving thread
// (Windows). Dated at the tick, the packets sent 100 and 500 ms into it would be 900 and 500 ms
// late; 250 ms is far above what a busy machine delays a waking thread and far below those.
TEST(FlightGearEndpoint, APacketIsDatedAtItsArrivalWhateverTheTick)
{
    SetSimDiagnostics([](const std::string&) {});
    SteadyClock steady;
    ScopedClock scoped(steady);
    Clock& clock = steady;
    std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
    std::string why;
    ASSERT_TRUE(endpoint->Open(clock.NowMs(), why)) << why;
    FlightGearCounters c;
    ASSERT_TRUE(GetFlightGearCounters(*endpoint, c));
    CPacketSender sender;
    ASSERT_TRUE(sender.Open());
    endpoint->Advance(clock.NowMs());

    for (const int offsetMs : {100, 500, 900}) {
        const std::int64_t tickMs = clock.NowMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
        const std::int64_t sentMs = clock.NowMs();
        ASSERT_TRUE(sender.Send(c.port, kPacketA));
        std::this_thread::sleep_for(std::chrono::milliseconds(tickMs + 1000 - clock.NowMs()));
        long long want = Taken(*endpoint) + 1;
        ASSERT_TRUE(PollUntilTaken(*endpoint, want, [&] { endpoint->Advance(clock.NowMs()); }));
        SimValues out;
        ASSERT_EQ(endpoint->Transmit(clock.NowMs(), 0, out), SimEndpoint::Frame::Values);
        const std::int64_t takenMs = endpoint->ValuesTakenMs(clock.NowMs());
        EXPECT_GE(takenMs, sentMs) << "sent " << offsetMs << " ms into the tick";
        EXPECT_LT(takenMs - sentMs, 250) << "sent " << offsetMs << " ms into the tick, taken "
                                        << clock.NowMs() - sentMs << " ms later";
    }
    endpoint->Close();
    SetSimDiagnostics(nullptr);
}

TEST(FlightGearEndpoint, OpenFailsWhenThePortIsTaken)
{
    CUdpSocket holder;
    std::string error;
    ASSERT_TRUE(holder.Bind("127.0.0.1", 0, error)) << error;
    std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", holder.LocalPort());
    std::string why;
    EXPECT_FALSE(endpoint->Open(0, why));
    EXPECT_NE(why.find("already in use"), std::string::npos) << why;
    EXPECT_NE(endpoint->Describe().find(std::to_string(holder.LocalPort())), std::string::npos);
}

// The real capture, sent with its own timing: FlightGear paused its output twice for almost nine
// seconds while it loaded, so the session sees three flight starts, and ends on the last values.
TEST_F(FlightGearEndpointTest, RealCaptureStartsAfterEachLoadingPause)
{
    std::vector<fgtest::CapturedPacket> packets = fgtest::LoadCapture();
    ASSERT_FALSE(packets.empty()) << "the capture is part of the test data: " << fgtest::CapturePath();

    // The session advances the endpoint on every poll, here every 100 ms between packets.
    std::vector<long long> startsAtMs;
    std::int64_t polledMs = 0;
    for (const fgtest::CapturedPacket& p : packets) {
        std::int64_t nowMs = 1000 + p.atMs;
        for (; polledMs + 100 < nowMs; polledMs += 100)
            EXPECT_EQ(m_endpoint->Advance(polledMs + 100), 0);
        if (SendAndAdvance(nowMs, {p.datagram}) > 0)
            startsAtMs.push_back(p.atMs);
        polledMs = nowMs;
    }
    EXPECT_EQ(startsAtMs, (std::vector<long long>{0, 11570, 20390}));
    SimValues out;
    ASSERT_EQ(Transmit(1000 + packets.back().atMs, out), SimEndpoint::Frame::Values);
    EXPECT_TRUE(SameValues(out, Parsed(packets.back().datagram)));
    // Each loading pause is told when it passes five seconds and when it ends.
    ASSERT_EQ(m_diagnostics.size(), 4u);
    EXPECT_NE(m_diagnostics[0].find("no packet for 5 s"), std::string::npos) << m_diagnostics[0];
    EXPECT_NE(m_diagnostics[1].find("packets again after 8 s"), std::string::npos) << m_diagnostics[1];
    EXPECT_NE(m_diagnostics[2].find("no packet for 5 s"), std::string::npos) << m_diagnostics[2];
    EXPECT_NE(m_diagnostics[3].find("packets again after 8 s"), std::string::npos) << m_diagnostics[3];
}

} // namespace
