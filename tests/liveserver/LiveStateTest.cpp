// The live view at the moments a pilot looks at it most, through the FlightGear endpoint with a
// stand-in sender on loopback: FlightGear paused, stopped and restarted, and its first packets.
// The library session runs as the simulator link runs it (a block every other second) on a
// virtual clock; its blocks go to the feed and the recorder as in the program, and the panel's
// tick is played by hand every half second.
#include "liveserver/LiveDocuments.h"
#include "liveserver/LiveFeed.h"

#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/simconnect/SessionRecorder.h"
#include "platform/simconnect/SimConnect.h"
#include "platform/system/Clock.h"
#include "platform/system/Format.h"

#include "tests/platform/FlightGearTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kTickMs = 500;
constexpr double kMetreDeg = 1.0 / 111195.0;  // a metre of latitude

// One FlightGear line with the live state: the latitude moves, the rest stays.
struct Packet {
    double latDeg = 37.6;
    double lonDeg = -122.36;
    double altitudeFt = 3000.0;
    double speedKt = 100.0;
    bool bPaused = false;
    double elapsedSec = 0.0;

    std::string Line() const
    {
        return FormatCString("%.3f,%.8f,%.8f,350.706,-0.695,%.3f,%d,%d,%.3f\n", altitudeFt, latDeg, lonDeg, speedKt,
                             bPaused ? 1 : 0, bPaused ? 1 : 0, elapsedSec);
    }
};

std::string Field(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size();
    return json.substr(start, json.find_first_of(",}", start) - start);
}

class LiveStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSimDiagnostics([](const std::string&) {});
        SetSimEndpointFactory([this] {
            std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
            m_pEndpoint = endpoint.get();
            return endpoint;
        });
        ASSERT_TRUE(m_sender.Open());
        m_recordPath = ::testing::TempDir() + "vantrel_live_state_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
        std::string error;
        ASSERT_TRUE(m_recorder.Open(m_recordPath, error)) << error;
        SetSimBlockTap([this](std::int64_t ms, const SimValues& values) {
            m_feed.OnBlock(ms);
            m_recorder.OnBlock(ms, values);
        });
        ASSERT_GE(SimConnect_Open(&m_hSim, "Corvista v1.0", nullptr, 0, nullptr, 0), 0);
        for (int i = 0; i < kSimVarCount; ++i) {
            const SimVar var = static_cast<SimVar>(i);
            SimConnect_AddToDataDefinition(m_hSim, 0, SimVarName(var), SimVarUnits(var), SIMCONNECT_DATATYPE_FLOAT64,
                                           0.0f, SIMCONNECT_UNUSED);
        }
        SimConnect_SubscribeToSystemEvent(m_hSim, 0, "SimStart");
        SimConnect_SubscribeToSystemEvent(m_hSim, kPauseEvent, "Pause");
        FlightGearCounters c;
        ASSERT_TRUE(GetFlightGearCounters(*m_pEndpoint, c));
        m_port = c.port;
    }

    void TearDown() override
    {
        SimConnect_Close(m_hSim);
        SetSimBlockTap(nullptr);
        m_recorder.Close();
        std::remove(m_recordPath.c_str());
        SetSimEndpointFactory(nullptr);
        SetSimDiagnostics(nullptr);
    }

    static void CALLBACK OnRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
    {
        auto& self = *static_cast<LiveStateTest*>(pContext);
        if (pData->dwID == SIMCONNECT_RECV_ID_EVENT && cbData >= sizeof(SIMCONNECT_RECV_EVENT)) {
            const auto* pEvent = static_cast<const SIMCONNECT_RECV_EVENT*>(pData);
            if (pEvent->uEventID == kPauseEvent) {
                self.m_pauseEvents.push_back(pEvent->dwData);
                return;
            }
        }
        // As the link's callback does: any record of the link's own clears the data flag, and
        // only a block sets it again.
        self.m_bHaveBlock = false;
        if (pData->dwID == SIMCONNECT_RECV_ID_EVENT && cbData >= sizeof(SIMCONNECT_RECV_EVENT)) {
            if (static_cast<const SIMCONNECT_RECV_EVENT*>(pData)->uEventID == 0)  // SimStart: a block every other second
                SimConnect_RequestDataOnSimObject(self.m_hSim, 0, 0, SIMCONNECT_OBJECT_ID_USER,
                                                  SIMCONNECT_PERIOD_SECOND, 0, 0, 1, 0);
        }
        if (pData->dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA
            && cbData >= SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET + sizeof self.m_block) {
            std::memcpy(&self.m_block, reinterpret_cast<const char*>(pData) + SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET,
                        sizeof self.m_block);
            self.m_bHaveBlock = true;
        }
    }

    void Dispatch() { SimConnect_CallDispatch(m_hSim, OnRecord, this); }

    // The next tick, half a second on: FlightGear sends packet first when given (the tick waits
    // for it to arrive), then the panel polls and shows what it has.
    void Tick(const Packet* packet = nullptr)
    {
        m_clock.Advance(kTickMs);
        if (packet != nullptr) {
            const long long want = fgtest::Taken(*m_pEndpoint) + 1;
            ASSERT_TRUE(m_sender.Send(m_port, packet->Line()));
            ASSERT_TRUE(fgtest::PollUntilTaken(*m_pEndpoint, want, [this] { Dispatch(); }));
        } else {
            Dispatch();
        }
        PanelTapView view;
        view.bPolled = true;
        view.bHasData = m_bHaveBlock;
        view.block = m_block;
        m_feed.OnPanelView(view);
    }

    // Flies north at the packet's speed for ms, a packet every tick.
    void Fly(Packet& packet, std::int64_t ms)
    {
        for (std::int64_t t = 0; t < ms; t += kTickMs) {
            packet.latDeg += packet.speedKt * 1852.0 / 3600.0 * (kTickMs / 1000.0) * kMetreDeg;
            packet.elapsedSec += kTickMs / 1000.0;
            Tick(&packet);
        }
    }

    std::string Json() const { return LivePositionJson(*m_feed.Latest()); }

    // The recording's data rows.
    int RecordedRows() const
    {
        std::ifstream in(m_recordPath);
        int rows = 0;
        for (std::string line; std::getline(in, line);)
            rows += !line.empty() && line[0] != '#' && line[0] != 't' ? 1 : 0;
        return rows;
    }

    VirtualClock m_clock{1000};
    ScopedClock m_scopedClock{m_clock};
    CLiveFeed m_feed;
    CSessionRecorder m_recorder;
    std::string m_recordPath;
    HANDLE m_hSim = nullptr;
    SimEndpoint* m_pEndpoint = nullptr;
    fgtest::CPacketSender m_sender;
    int m_port = 0;
    SimDataBlock m_block{};
    bool m_bHaveBlock = false;
    static constexpr DWORD kPauseEvent = 7;
    std::vector<DWORD> m_pauseEvents;  // the "Pause" events' dwData, in order
};

TEST_F(LiveStateTest, FirstPacketsStandingAtFlyingSpeedGiveNoTrackThenPauseIsNeitherLiveNorStale)
{
    // FlightGear's first packets: 0.1 m apart while it reports 100 kt.
    Packet packet;
    Tick(&packet);
    packet.latDeg += 0.1 * kMetreDeg;
    for (int i = 0; i < 4; ++i)
        Tick(&packet);
    EXPECT_EQ(m_feed.Latest()->seq, 2u);
    EXPECT_EQ(Field(Json(), "track_deg"), "null") << Json();
    Fly(packet, 4000);
    ASSERT_EQ(m_feed.Latest()->seq, 4u);
    EXPECT_NEAR(m_feed.Latest()->trackDeg, 0.0, 0.5) << "north, once it moves";
    EXPECT_EQ(Field(Json(), "paused"), "false");

    // Paused: the same packet twice a second. Within one block paused, with a status event, the
    // values and the trail kept, never stale.
    packet.bPaused = true;
    const std::uint64_t changes = m_feed.Latest()->statusChanges;
    const std::size_t trail = m_feed.Latest()->trail.Size();
    const double track = m_feed.Latest()->trackDeg;
    for (int i = 0; i < 4; ++i)
        Tick(&packet);
    EXPECT_EQ(Field(Json(), "paused"), "true") << Json();
    EXPECT_EQ(m_feed.Latest()->statusChanges, changes + 1);
    EXPECT_NE(LiveStatusEventText(*m_feed.Latest()).find("\"paused\":true"), std::string::npos);
    for (int i = 0; i < 40; ++i) {
        Tick(&packet);
        ASSERT_EQ(Field(Json(), "stale"), "false") << "tick " << i << ": " << Json();
        ASSERT_EQ(Field(Json(), "valid"), "true") << "tick " << i;
        ASSERT_EQ(Field(Json(), "paused"), "true") << "tick " << i;
    }
    EXPECT_EQ(m_feed.Latest()->trail.Size(), trail) << "a frozen aircraft draws nothing";
    EXPECT_EQ(m_feed.Latest()->trackDeg, track) << "the course stays that of the last move";

    // Running again: live within one block.
    packet.bPaused = false;
    Fly(packet, 2000);
    EXPECT_EQ(Field(Json(), "paused"), "false") << Json();
    EXPECT_EQ(m_feed.Latest()->statusChanges, changes + 2);
    EXPECT_EQ(m_feed.Latest()->flight, 1u);
    // The library told the pause as the simulator's own does: a "Pause" event each way.
    EXPECT_EQ(m_pauseEvents, (std::vector<DWORD>{1, 0}));

    // Paused, then the packets stop: stale once 5 s have passed, and then no longer paused.
    packet.bPaused = true;
    for (int i = 0; i < 4; ++i)
        Tick(&packet);
    ASSERT_EQ(Field(Json(), "paused"), "true") << Json();
    for (int i = 0; i < 12; ++i)
        Tick();
    EXPECT_EQ(Field(Json(), "stale"), "true") << Json();
    EXPECT_EQ(Field(Json(), "paused"), "false") << Json();
}

TEST_F(LiveStateTest, StoppedPacketsTurnStaleWithinSixSecondsAndTheBlockTimeStandsStill)
{
    Packet packet;
    Fly(packet, 6000);
    const std::int64_t lastPacketMs = m_clock.NowMs();
    // The block that carries the last packet falls due within two seconds.
    for (int i = 0; i < 4; ++i)
        Tick();
    ASSERT_NEAR(m_block.latitude, packet.latDeg, 1e-7);
    const std::string utc = Field(Json(), "utc");
    const std::uint64_t seq = m_feed.Latest()->seq;
    const int rows = RecordedRows();
    ASSERT_EQ(rows, static_cast<int>(seq)) << "a row per block";

    std::int64_t staleAtMs = -1;
    for (int i = 0; i < 20; ++i) {
        Tick();
        const std::string json = Json();
        ASSERT_EQ(Field(json, "utc"), utc) << "tick " << i << ": the values' moment is that of the last packet";
        ASSERT_EQ(m_feed.Latest()->seq, seq) << "tick " << i << ": a repeat is no new block";
        ASSERT_EQ(std::stoll(Field(json, "age_ms")), m_clock.NowMs() - lastPacketMs) << "tick " << i;
        if (staleAtMs < 0 && Field(json, "stale") == "true")
            staleAtMs = m_clock.NowMs();
    }
    EXPECT_EQ(staleAtMs, lastPacketMs + 5000);
    EXPECT_EQ(RecordedRows(), rows) << "repeats are no new rows";
}

TEST_F(LiveStateTest, ARestartStartsANewFlightWithANullInTheTrail)
{
    struct RestartCase {
        const char* name;
        std::int64_t silenceMs;  // without packets before the restart
        bool bElapsedBack;       // FlightGear's elapsed time starts again
        double jumpM;            // how far from the last position the next flight starts
    };
    const RestartCase cases[] = {
        {"BackAfterSilenceElsewhere", 8000, true, 11000},
        {"BackAfterSilenceInPlace", 8000, true, 0},
        // FlightGear back at each phase of the link's two-second request.
        {"BackHalfASecondLater", 8500, true, 0},
        {"BackASecondLater", 9000, true, 0},
        {"BackOneAndAHalfSecondsLater", 9500, true, 0},
        {"ResetWithoutSilence", 0, true, 0},
        {"JumpWithoutSilence", 0, false, 11000},
    };
    Packet packet;
    Fly(packet, 4000);
    std::uint32_t flight = 1;
    for (const RestartCase& c : cases) {
        ASSERT_EQ(m_feed.Latest()->flight, flight) << c.name;
        for (std::int64_t t = 0; t < c.silenceMs; t += kTickMs)
            Tick();
        if (c.bElapsedBack)
            packet.elapsedSec = 0.0;
        packet.latDeg += c.jumpM * kMetreDeg;
        const std::uint64_t seq = m_feed.Latest()->seq;
        // The data stays valid through the restart: the panel is never left without a block
        // (which the page would show as a valid:false flash), not even on the tick it returns.
        for (std::int64_t t = 0; t < 4000; t += kTickMs) {
            Fly(packet, kTickMs);
            ASSERT_EQ(Field(Json(), "valid"), "true") << c.name << ", " << t << " ms after the restart";
        }
        ASSERT_GT(m_feed.Latest()->seq, seq + 1) << c.name;
        ++flight;
        EXPECT_EQ(Field(Json(), "flight"), std::to_string(flight)) << c.name;
        EXPECT_EQ(Field(LiveStatusJson(*m_feed.Latest()), "flight"), std::to_string(flight)) << c.name;
    }
    // Each flight its own line: a null between every two.
    const std::string trail = LiveTrailJson(m_feed.Latest()->trail);
    int nulls = 0;
    for (std::size_t at = 0; (at = trail.find("null", at)) != std::string::npos; ++at)
        ++nulls;
    EXPECT_EQ(nulls, static_cast<int>(std::size(cases))) << trail;
    EXPECT_EQ(trail.find("[null"), std::string::npos) << trail;
    EXPECT_EQ(trail.find("null]"), std::string::npos) << trail;
}

}  // namespace
