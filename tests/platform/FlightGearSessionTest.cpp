// The FlightGear endpoint behind the whole client library: real loopback datagrams, virtual
// time. The caller does what the simulator link does: six additions, the "SimStart"
// subscription, and on each SimStart the request for a block every other second.
#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/simconnect/FlightGearPacket.h"
#include "platform/simconnect/SimConnect.h"
#include "platform/system/Clock.h"
#include "platform/system/Format.h"

#include "FlightGearTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Received {
    DWORD id = 0;
    std::int64_t atMs = 0;
    DWORD eventId = 0;
    DWORD requestId = 0;
    SimValues values;
};

struct Link {
    HANDLE hSimConnect = nullptr;
    VirtualClock* pClock = nullptr;
    std::vector<Received> records;
};

void CALLBACK OnRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
{
    Link& link = *static_cast<Link*>(pContext);
    Received r;
    r.id = pData->dwID;
    r.atMs = link.pClock->NowMs();
    if (r.id == SIMCONNECT_RECV_ID_EVENT && cbData >= sizeof(SIMCONNECT_RECV_EVENT)) {
        r.eventId = static_cast<SIMCONNECT_RECV_EVENT*>(pData)->uEventID;
        if (r.eventId == 0)
            SimConnect_RequestDataOnSimObject(link.hSimConnect, 0, 0, SIMCONNECT_OBJECT_ID_USER,
                                              SIMCONNECT_PERIOD_SECOND, 0, 0, 1, 0);
    }
    if (r.id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA
        && cbData >= SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET + sizeof r.values.v) {
        r.requestId = static_cast<SIMCONNECT_RECV_SIMOBJECT_DATA*>(pData)->dwRequestID;
        std::memcpy(r.values.v, reinterpret_cast<const char*>(pData) + SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET,
                    sizeof r.values.v);
    }
    link.records.push_back(r);
}

// FlightGear's packet for a moment of the flight: the altitude tells the packets apart.
std::string PacketFor(std::int64_t atMs)
{
    return FormatCString("%.3f,37.61353724,-122.35781008,350.706,-0.695,99.331\n",
                         3000.0 + static_cast<double>(atMs) / 100.0);
}

double AltitudeOf(std::int64_t atMs)
{
    return 3000.0 + static_cast<double>(atMs) / 100.0;
}

class FlightGearSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSimDiagnostics([this](const std::string& m) { m_diagnostics.push_back(m); });
        SetSimEndpointFactory([this] {
            std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
            m_pEndpoint = endpoint.get();
            return endpoint;
        });
        m_link.pClock = &m_clock;
        ASSERT_TRUE(m_sender.Open());
    }
    void TearDown() override
    {
        if (m_link.hSimConnect != nullptr)
            SimConnect_Close(m_link.hSimConnect);
        SetSimEndpointFactory(nullptr);
        SetSimDiagnostics(nullptr);
    }

    void OpenLikeTheLink()
    {
        ASSERT_GE(SimConnect_Open(&m_link.hSimConnect, "Corvista v1.0", nullptr, 0, nullptr, 0), 0);
        ASSERT_NE(m_pEndpoint, nullptr);
        for (int i = 0; i < kSimVarCount; ++i) {
            SimVar var = static_cast<SimVar>(i);
            SimConnect_AddToDataDefinition(m_link.hSimConnect, 0, SimVarName(var), SimVarUnits(var),
                                           SIMCONNECT_DATATYPE_FLOAT64, 0.0f, SIMCONNECT_UNUSED);
        }
        SimConnect_SubscribeToSystemEvent(m_link.hSimConnect, 0, "SimStart");
        FlightGearCounters c;
        ASSERT_TRUE(GetFlightGearCounters(*m_pEndpoint, c));
        m_port = c.port;
    }

    void Dispatch() { SimConnect_CallDispatch(m_link.hSimConnect, OnRecord, &m_link); }

    // FlightGear sends a packet now; the link keeps polling until the endpoint has it.
    void SendPacket(const std::string& packet)
    {
        long long want = fgtest::Taken(*m_pEndpoint) + 1;
        ASSERT_TRUE(m_sender.Send(m_port, packet));
        ASSERT_TRUE(fgtest::PollUntilTaken(*m_pEndpoint, want, [this] { Dispatch(); }));
    }

    // Polls every 50 ms up to endMs; at the moments sendAt names, FlightGear sends a packet
    // first (the poll then waits for it to arrive).
    template <class SendAt>
    void RunUntil(std::int64_t endMs, SendAt sendAt)
    {
        for (std::int64_t t = m_clock.NowMs() + 50; t <= endMs; t += 50) {
            m_clock.SetNow(t);
            if (sendAt(t))
                SendPacket(PacketFor(t));
            else
                Dispatch();
        }
    }

    // Records of one kind, from startMs on.
    std::vector<Received> Records(DWORD id, std::int64_t startMs = 0) const
    {
        std::vector<Received> out;
        for (const Received& r : m_link.records) {
            if (r.id == id && r.atMs >= startMs)
                out.push_back(r);
        }
        return out;
    }

    VirtualClock m_clock;
    ScopedClock m_scopedClock{m_clock};
    Link m_link;
    SimEndpoint* m_pEndpoint = nullptr;
    fgtest::CPacketSender m_sender;
    int m_port = 0;
    std::vector<std::string> m_diagnostics;
};

TEST_F(FlightGearSessionTest, PacketsBecomeSimStartAndBlocksOnTheRequestsSchedule)
{
    // Each block's time as the block tap (--record, --serve) gets it, and its request's moment.
    // With it, whether the session marks it as a repeat and which flight it counts.
    std::vector<std::int64_t> tappedMs;
    std::vector<std::int64_t> requestAt;
    std::vector<SimBlockState> states;
    SetSimBlockTap([&](std::int64_t ms, const SimValues&) {
        tappedMs.push_back(ms);
        std::int64_t requestMs = -1;
        EXPECT_TRUE(SimBlockTapRequestMs(requestMs));
        requestAt.push_back(requestMs);
        SimBlockState state;
        state.flight = 0;
        EXPECT_TRUE(SimBlockTapState(state));
        states.push_back(state);
    });
    struct TapOff {
        ~TapOff() { SetSimBlockTap(nullptr); }
    } tapOff;
    OpenLikeTheLink();
    // The open is acknowledged at once; no flight before FlightGear sends.
    Dispatch();
    for (int i = 0; i < 20; ++i) {
        m_clock.Advance(100);
        Dispatch();
    }
    ASSERT_EQ(m_link.records.size(), 1u);
    EXPECT_EQ(m_link.records[0].id, static_cast<DWORD>(SIMCONNECT_RECV_ID_OPEN));

    // FlightGear starts sending: SimStart, and the request's first block is due at once.
    m_clock.SetNow(2500);
    SendPacket(PacketFor(2500));
    Dispatch();
    // Five packets a second until 10.5 s, between the link's polls (every 50 ms), so that no
    // packet is in flight when a block falls due; then FlightGear falls silent (a reload).
    RunUntil(29950, [](std::int64_t t) { return t % 200 == 150 && t < 10500; });

    std::vector<Received> starts = Records(SIMCONNECT_RECV_ID_EVENT);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].atMs, 2500);
    EXPECT_EQ(starts[0].eventId, 0u);

    // One block every two seconds from the request on, each with the latest packet before it;
    // after the last packet, five seconds more of the last values, then nothing.
    std::vector<Received> blocks = Records(SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    const std::int64_t wantAt[] = {2500, 4500, 6500, 8500, 10500, 12500, 14500};
    const std::int64_t packetAt[] = {2500, 4350, 6350, 8350, 10350, 10350, 10350};
    ASSERT_EQ(blocks.size(), std::size(wantAt));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].atMs, wantAt[i]) << "block " << i;
        EXPECT_EQ(blocks[i].requestId, 0u);
        EXPECT_EQ(blocks[i].values[SimVar::Altitude], AltitudeOf(packetAt[i])) << "block " << i;
        EXPECT_EQ(blocks[i].values[SimVar::Latitude], 37.61353724);
        EXPECT_EQ(blocks[i].values[SimVar::Longitude], -122.35781008);
        EXPECT_EQ(blocks[i].values[SimVar::CompassHeading], 350.706);
        EXPECT_EQ(blocks[i].values[SimVar::GroundAltitude], -0.695);
        EXPECT_EQ(blocks[i].values[SimVar::GroundVelocity], 99.331);
    }
    // A block's time is its packet's arrival, since the request; values sent again (no packet
    // came since) keep it and are marked as repeats.
    const std::int64_t wantTapped[] = {0, 1850, 3850, 5850, 7850, 7850, 7850};
    const bool wantRepeat[] = {false, false, false, false, false, true, true};
    ASSERT_EQ(tappedMs.size(), std::size(wantTapped));
    for (std::size_t i = 0; i < tappedMs.size(); ++i) {
        EXPECT_EQ(tappedMs[i], wantTapped[i]) << "block " << i;
        EXPECT_EQ(requestAt[i], 2500) << "block " << i;
        EXPECT_EQ(states[i].bRepeat, wantRepeat[i]) << "block " << i;
        EXPECT_EQ(states[i].flight, 1u) << "block " << i;
        EXPECT_FALSE(states[i].bPaused) << "a six-field line never pauses";
    }
    EXPECT_FALSE(SimBlockTapRequestMs(requestAt[0])) << "outside a tap";
    SimBlockState outside;
    EXPECT_FALSE(SimBlockTapState(outside)) << "outside a tap";

    // FlightGear is back, now sending only every 3.1 s: a second SimStart with the standing
    // request's block right behind it in the same dispatch (the link, which takes the event for
    // the end of its data, is never left without a block), then the new request, whose first
    // block repeats those values, and blocks every two seconds all the same.
    m_clock.SetNow(30000);
    const std::size_t beforeReturn = m_link.records.size();
    SendPacket(PacketFor(30000));
    ASSERT_GE(m_link.records.size(), beforeReturn + 2);
    EXPECT_EQ(m_link.records[beforeReturn].id, static_cast<DWORD>(SIMCONNECT_RECV_ID_EVENT));
    EXPECT_EQ(m_link.records[beforeReturn + 1].id, static_cast<DWORD>(SIMCONNECT_RECV_ID_SIMOBJECT_DATA));
    Dispatch();
    RunUntil(38000, [](std::int64_t t) { return t == 33150 || t == 36250; });

    starts = Records(SIMCONNECT_RECV_ID_EVENT);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].atMs, 30000);

    blocks = Records(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 30000);
    const std::int64_t wantAt2[] = {30000, 30000, 32000, 34000, 36000, 38000};
    const std::int64_t packetAt2[] = {30000, 30000, 30000, 33150, 33150, 36250};
    ASSERT_EQ(blocks.size(), std::size(wantAt2));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].atMs, wantAt2[i]) << "block " << i;
        EXPECT_EQ(blocks[i].values[SimVar::Altitude], AltitudeOf(packetAt2[i])) << "block " << i;
    }
    // Since the request each answers: the start's block the old one's, the rest the new one's.
    const std::int64_t wantTapped2[] = {27500, 0, 0, 3150, 3150, 6250};
    const std::int64_t wantRequestAt2[] = {2500, 30000, 30000, 30000, 30000, 30000};
    const bool wantRepeat2[] = {false, true, true, false, true, false};
    ASSERT_EQ(tappedMs.size(), std::size(wantTapped) + std::size(wantTapped2));
    for (std::size_t i = 0; i < std::size(wantTapped2); ++i) {
        EXPECT_EQ(tappedMs[std::size(wantTapped) + i], wantTapped2[i]) << "block " << i;
        EXPECT_EQ(requestAt[std::size(wantTapped) + i], wantRequestAt2[i]) << "block " << i;
        EXPECT_EQ(states[std::size(wantTapped) + i].bRepeat, wantRepeat2[i]) << "block " << i;
        EXPECT_EQ(states[std::size(wantTapped) + i].flight, 2u) << "the second flight, block " << i;
    }
    // The user heard of the reload as it went: once silent, once back.
    EXPECT_EQ(m_diagnostics,
              (std::vector<std::string>{
                  "flightgear: no packet for 5 s (FlightGear reloading or stopped); waiting for it",
                  "flightgear: packets again after 19 s of silence; the flight starts again"}));
}

TEST_F(FlightGearSessionTest, OpenFailsWhenThePortIsTaken)
{
    CUdpSocket holder;
    std::string error;
    ASSERT_TRUE(holder.Bind("127.0.0.1", 0, error)) << error;
    SetSimEndpointFactory([port = holder.LocalPort()] { return MakeFlightGearEndpoint("127.0.0.1", port); });
    HANDLE h = nullptr;
    EXPECT_LT(SimConnect_Open(&h, "Corvista v1.0", nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(m_diagnostics.size(), 1u);
    EXPECT_NE(m_diagnostics[0].find("already in use"), std::string::npos) << m_diagnostics[0];
}

} // namespace
