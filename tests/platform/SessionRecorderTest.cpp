// Tests of session recording: the file it writes (header, rows, times across a new request),
// the error for a file that cannot be created, and a recorded session replayed block for block.
#include "platform/simconnect/SessionRecorder.h"
#include "platform/simconnect/SimConnect.h"
#include "platform/system/Clock.h"

#include "tests/support/SimValuesOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A path in the temporary folder that no other run of the suite (another build folder or
// checkout on the same machine) uses at the same time.
std::string TempPath(const char* name)
{
    static const std::string s_prefix = ::testing::TempDir() + "vantrel_" + std::to_string(std::random_device{}()) + "_";
    return s_prefix + name;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const kHeaderLine =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n";
const char* const kStartLine = "# start_utc 2026-12-21T12:00:02.000Z\n";

TEST(SessionRecorder, WritesHeaderAndRowsWithTimesThatNeverDecrease)
{
    VirtualClock clock(1000);
    ScopedClock scoped(clock);
    const std::string path = TempPath("recorder_rows.csv");
    {
        std::ofstream old(path);
        old << "old content that must go\n";
    }
    CSessionRecorder recorder;
    // The wall clock reads 2026-12-21T12:00:02Z when the first block arrives.
    recorder.SetWallClock([] { return std::int64_t{1797854402000}; });
    std::string error;
    ASSERT_TRUE(recorder.Open(path, error)) << error;
    EXPECT_EQ(ReadAll(path), kHeaderLine) << "the header is there before any block";

    const SimValues sfo = SimValuesOf(3000.5, 37.61353724, -122.35781008, 350.706, -0.695, 99.331);
    const SimValues odd = SimValuesOf(0.1 + 0.2, -0.0, 0.0, -0.0, 0.0, 3e-7);
    // A request at 1 s: blocks 0, 2 and 4.001 s after it.
    recorder.OnBlock(0, sfo);
    EXPECT_EQ(ReadAll(path), std::string(kHeaderLine) + kStartLine +
                                 "0.000,3000.5,37.613537239999999,-122.35781007999999,350.70600000000002,"
                                 "-0.69499999999999995,99.331000000000003\n")
        << "each row is flushed as it is written";
    clock.SetNow(3000);
    recorder.OnBlock(2000, odd);
    clock.SetNow(5001);
    recorder.OnBlock(4001, sfo);
    // The flight is reloaded and a new request made at 20 s: its times continue from the first
    // request's, 19 s later.
    clock.SetNow(20000);
    recorder.OnBlock(0, odd);
    clock.SetNow(22000);
    recorder.OnBlock(2000, odd);
    // Another request whose clock time would put it before the last row: it stays level.
    recorder.OnBlock(0, odd);
    EXPECT_EQ(recorder.RowCount(), 6);
    recorder.Close();

    const std::string sfoText =
        "3000.5,37.613537239999999,-122.35781007999999,350.70600000000002,-0.69499999999999995,99.331000000000003\n";
    const std::string oddText = "0.30000000000000004,-0,0,-0,0,2.9999999999999999e-07\n";
    EXPECT_EQ(ReadAll(path), std::string(kHeaderLine) + kStartLine + "0.000," + sfoText + "2.000," + oddText + "4.001," +
                                 sfoText + "19.000," + oddText + "21.000," + oddText + "21.000," + oddText);
    std::remove(path.c_str());
}

TEST(SessionRecorder, ReloadsAfterASingleBlockEachStartANewRequest)
{
    // Each flight gives one block, at 0 ms of its request, before it is reloaded: a time equal
    // to the last one is a new request too, so the file keeps the pauses a replay plays back.
    VirtualClock clock(1000);
    ScopedClock scoped(clock);
    const std::string path = TempPath("recorder_reloads.csv");
    CSessionRecorder recorder;
    recorder.SetWallClock([] { return std::int64_t{1797854402000}; });
    std::string error;
    ASSERT_TRUE(recorder.Open(path, error)) << error;
    const SimValues values = SimValuesOf(1000, 47.5, -122.25, 90, 100, 120);
    for (std::int64_t requestMs : {1000, 4000, 9000}) {
        clock.SetNow(requestMs);
        recorder.OnBlock(0, values);
    }
    recorder.Close();

    const std::string valuesText = "1000,47.5,-122.25,90,100,120\n";
    EXPECT_EQ(ReadAll(path),
              std::string(kHeaderLine) + kStartLine + "0.000," + valuesText + "3.000," + valuesText + "8.000," +
                  valuesText);
    std::remove(path.c_str());
}

TEST(SessionRecorder, OpenFailureNamesTheFile)
{
    const std::string path = TempPath("no_such_folder/flight.csv");
    CSessionRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.Open(path, error));
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Attaching a closed recorder installs nothing and writes nothing.
    recorder.Attach();
    recorder.OnBlock(0, SimValues{});
    EXPECT_EQ(recorder.RowCount(), 0);
}

// ---- record a session, replay the file, compare ----

// A flight of six blocks with values that a short decimal would not give back exactly, then
// the end of the flight.
class CScriptedFlight final : public SimEndpoint {
public:
    bool Open(std::int64_t, std::string&) override { return true; }
    void Close() override {}
    int Advance(std::int64_t) override
    {
        if (m_bStarted)
            return 0;
        m_bStarted = true;
        return 1;
    }
    Frame Transmit(std::int64_t nowMs, std::int64_t requestMs, SimValues& out) override
    {
        std::int64_t n = (nowMs - requestMs) / 2000;
        if (n >= 6)
            return Frame::Ended;
        double k = static_cast<double>(n);
        out = SimValuesOf(1000.0 + 0.1 * k + 1.0 / 3.0, 47.4502 - k / 7e5, -122.3088 + k / 9e5, n == 0 ? -0.0 : 359.99 * k / 6.0,
                     std::sqrt(2.0) * k, n == 1 ? 3e-7 : 12.345678901234567 * k);
        return Frame::Values;
    }
    std::string Describe() const override { return "scripted flight"; }

private:
    bool m_bStarted = false;
};

struct Block {
    std::int64_t msSinceStart;
    SimValues values;
};

struct SessionRun {
    HANDLE hSimConnect = nullptr;
    const Clock* pClock = nullptr;
    std::int64_t startMs = -1;
    std::vector<Block> blocks;
    bool quit = false;
};

void CALLBACK OnRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
{
    SessionRun& run = *static_cast<SessionRun*>(pContext);
    if (pData->dwID == SIMCONNECT_RECV_ID_EVENT) {
        run.startMs = run.pClock->NowMs();
        SimConnect_RequestDataOnSimObject(run.hSimConnect, 0, 0, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND,
                                          0, 0, 1, 0);
    } else if (pData->dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA
               && cbData >= SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET + sizeof(SimValues::v)) {
        Block b;
        b.msSinceStart = run.pClock->NowMs() - run.startMs;
        std::memcpy(b.values.v, reinterpret_cast<const char*>(pData) + SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET,
                    sizeof b.values.v);
        run.blocks.push_back(b);
    } else if (pData->dwID == SIMCONNECT_RECV_ID_QUIT) {
        run.quit = true;
    }
}

// Opens a session on the installed endpoint as the simulator link does and polls every 100 ms
// until the quit record or a minute has passed.
SessionRun FlySession(VirtualClock& clock)
{
    SessionRun run;
    run.pClock = &clock;
    if (SimConnect_Open(&run.hSimConnect, "Corvista v1.0", nullptr, 0, nullptr, 0) < 0)
        return run;
    for (int i = 0; i < kSimVarCount; ++i) {
        SimVar var = static_cast<SimVar>(i);
        SimConnect_AddToDataDefinition(run.hSimConnect, 0, SimVarName(var), SimVarUnits(var));
    }
    SimConnect_SubscribeToSystemEvent(run.hSimConnect, 0, "SimStart");
    for (int tick = 0; tick < 600 && !run.quit; ++tick) {
        SimConnect_CallDispatch(run.hSimConnect, OnRecord, &run);
        clock.Advance(100);
    }
    SimConnect_Close(run.hSimConnect);
    return run;
}

TEST(SessionRecorder, ReplayingARecordingGivesTheSameBlocks)
{
    VirtualClock clock(5000);
    ScopedClock scoped(clock);
    std::vector<std::string> diagnostics;
    SetSimDiagnostics([&](const std::string& m) { diagnostics.push_back(m); });
    const std::string path = TempPath("recorder_roundtrip.csv");

    SetSimEndpointFactory([] { return std::make_unique<CScriptedFlight>(); });
    SessionRun recorded;
    {
        CSessionRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(path, error)) << error;
        recorder.Attach();
        recorded = FlySession(clock);
        EXPECT_EQ(recorder.RowCount(), 6);
    }  // detached and closed here

    clock.SetNow(123456);
    SetSimEndpointFactory([path] { return MakeReplayEndpoint(path); });
    SessionRun replayed = FlySession(clock);
    SetSimEndpointFactory(nullptr);
    SetSimDiagnostics(nullptr);

    ASSERT_EQ(recorded.blocks.size(), 6u);
    EXPECT_TRUE(recorded.quit);
    EXPECT_TRUE(replayed.quit);
    // The replay says only that the flight ended, after the recorded rows and the last one's time.
    EXPECT_EQ(diagnostics, std::vector<std::string>{"replay: " + path + ": the flight ended after 6 rows, 10 s"})
        << ReadAll(path);
    ASSERT_EQ(replayed.blocks.size(), recorded.blocks.size()) << ReadAll(path);
    for (std::size_t i = 0; i < recorded.blocks.size(); ++i) {
        EXPECT_EQ(replayed.blocks[i].msSinceStart, recorded.blocks[i].msSinceStart) << "block " << i;
        // Bit for bit, so that -0 and the last digit of every double count.
        EXPECT_EQ(std::memcmp(replayed.blocks[i].values.v, recorded.blocks[i].values.v, sizeof(SimValues::v)), 0)
            << "block " << i;
    }
    std::remove(path.c_str());
}

} // namespace
