// Tests of --sim simconnect: the choice, the refusal when no library loads (and where it was
// looked for), and on Windows the stand-in SimConnect.dll through the real loading code: the six
// calls forwarded in this process, and a replayed flight through the program's console panel.
#include "platform/simconnect/SimConnect.h"
#include "platform/simconnect/SimEndpoint.h"

#include "platform/system/Udp.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the library tells the user, while alive.
class CCapturedDiagnostics {
public:
    CCapturedDiagnostics()
    {
        SetSimDiagnostics([this](const std::string& message) { m_strText += message + "\n"; });
    }
    ~CCapturedDiagnostics() { SetSimDiagnostics(nullptr); }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

class SimConnectChoice : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetSimEndpointFactory(nullptr);
        SetSimBlockTap(nullptr);
    }
};

HRESULT Open(HANDLE& h)
{
    h = reinterpret_cast<HANDLE>(1234);
    return SimConnect_Open(&h, "Vantrel test", nullptr, 0, nullptr, 0);
}

TEST_F(SimConnectChoice, StaysUntilAnotherChoiceOrAFactoryReplacesIt)
{
    std::string error;
    ASSERT_TRUE(SelectSimEndpoint("simconnect:nowhere/SimConnect.dll", error)) << error;
    CCapturedDiagnostics diagnostics;
    HANDLE h = nullptr;
    EXPECT_LT(Open(h), 0);
    EXPECT_EQ(h, nullptr);

    EXPECT_FALSE(SelectSimEndpoint("replay", error)) << "a choice that is refused changes nothing";
    EXPECT_LT(Open(h), 0);

    ASSERT_TRUE(SelectSimEndpoint("demo", error));
    ASSERT_EQ(Open(h), S_OK);
    EXPECT_EQ(SimConnect_Close(h), S_OK);

    ASSERT_TRUE(SelectSimEndpoint("simconnect", error));
    SetSimEndpointFactory(nullptr);
    ASSERT_EQ(Open(h), S_OK) << "a test's factory (here the demo flight) replaces the choice";
    EXPECT_EQ(SimConnect_Close(h), S_OK);
}

struct MissingLibraryCase {
    const char* name;
    std::string choice;
    std::vector<std::string> told;  // each is in what the user is told
};

void PrintTo(const MissingLibraryCase& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<MissingLibraryCase> MissingLibraryCases()
{
#if defined(_WIN32)
    const char* pszSystemRoot = std::getenv("SystemRoot");
    const std::string systemRoot = pszSystemRoot ? pszSystemRoot : "C:\\windows";
    return {
        {"NoneInTheProgramOrSystemFolder", "simconnect",
         {"SimConnect.dll in ", "(the program's folder)", "(the system folder)", "--sim simconnect:PATH"}},
        {"MissingFile", "simconnect:C:\\nowhere\\SimConnect.dll", {"C:\\nowhere\\SimConnect.dll", "error 126"}},
        {"RelativePathIsMadeWhole", "simconnect:nowhere/SimConnect.dll",
         {(fs::current_path() / "nowhere" / "SimConnect.dll").string()}},
        {"NotTheSimulatorsLibrary", "simconnect:" + systemRoot + "\\system32\\kernel32.dll",
         {"kernel32.dll has no SimConnect_Open", "not the simulator's client library"}},
    };
#else
    return {
        {"NoPath", "simconnect", {"only available on Windows"}},
        {"WithPath", "simconnect:/opt/sim/SimConnect.dll", {"only available on Windows"}},
    };
#endif
}

class MissingLibrary : public SimConnectChoice, public ::testing::WithParamInterface<MissingLibraryCase> {};

TEST_P(MissingLibrary, TheOpenFailsAndSaysWhereItLooked)
{
    const MissingLibraryCase& row = GetParam();
    std::string error;
    ASSERT_TRUE(SelectSimEndpoint(row.choice, error)) << error;
    CCapturedDiagnostics diagnostics;
    HANDLE h = nullptr;
    EXPECT_LT(Open(h), 0);
    EXPECT_EQ(h, nullptr);
    for (const std::string& text : row.told)
        EXPECT_NE(diagnostics.Text().find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << diagnostics.Text();
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibrary, ::testing::ValuesIn(MissingLibraryCases()),
                         [](const ::testing::TestParamInfo<MissingLibraryCase>& info) { return info.param.name; });

#if defined(_WIN32)

// ---- The stand-in SimConnect.dll ----

constexpr const char* kFlightHeader =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n";

// The library built for these tests; a cross build names it from the build machine's root, which
// made absolute here gets Wine's drive for it.
std::string StandinLibrary()
{
    return fs::absolute(VANTREL_STANDIN_DLL).make_preferred().string();
}

std::string Program()
{
    return fs::absolute(VANTREL_EXE).make_preferred().string();
}

// A fresh folder of its own for each test.
class CTestFolder {
public:
    CTestFolder()
    {
        // A name of its own: another run of the suite may run the same test at the same time.
        m_path = fs::temp_directory_path() /
                 ("vantrel-simconnect-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(std::random_device{}()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~CTestFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_path / name, std::ios::binary) << text;
    }

private:
    fs::path m_path;
};

// Sets an environment variable for this process and the programs it starts, while alive.
class CScopedEnvironment {
public:
    CScopedEnvironment(const char* name, const std::string& value) : m_pszName(name)
    {
        _putenv_s(m_pszName, value.c_str());
    }
    ~CScopedEnvironment() { _putenv_s(m_pszName, ""); }

private:
    const char* m_pszName;
};

struct CapturedRecord {
    DWORD id = 0;
    std::vector<unsigned char> bytes;
    DWORD Field(std::size_t offset) const
    {
        DWORD value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    double Value(int index) const
    {
        double value = 0;
        std::memcpy(&value, bytes.data() + 40 + index * sizeof(double), sizeof value);
        return value;
    }
};

void CALLBACK CaptureRecord(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext)
{
    auto* pRecords = static_cast<std::vector<CapturedRecord>*>(pContext);
    CapturedRecord record;
    record.id = pData->dwID;
    const auto* first = reinterpret_cast<const unsigned char*>(pData);
    record.bytes.assign(first, first + cbData);
    pRecords->push_back(record);
}

std::vector<CapturedRecord> Dispatch(HANDLE h)
{
    std::vector<CapturedRecord> records;
    EXPECT_EQ(SimConnect_CallDispatch(h, CaptureRecord, &records), S_OK);
    return records;
}

TEST_F(SimConnectChoice, StandinLibraryServesTheSixCallsThroughTheLoader)
{
    CTestFolder folder;
    folder.Write("flight.csv", std::string(kFlightHeader) + "0,1200.9,47.5,-122.25,273.4,100,120.5\n");
    CScopedEnvironment sim("VANTREL_STANDIN_SIM", "replay:" + (folder.Path() / "flight.csv").string());
    std::vector<SimValues> tapped;
    SetSimBlockTap([&](std::int64_t, const SimValues& values) { tapped.push_back(values); });

    std::string error;
    ASSERT_TRUE(SelectSimEndpoint("simconnect:" + StandinLibrary(), error)) << error;
    HANDLE h = nullptr;
    ASSERT_EQ(Open(h), S_OK);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h, 3, "SimStart"), S_OK);
    for (int i = 0; i < kSimVarCount; ++i) {
        SimVar var = static_cast<SimVar>(i);
        ASSERT_EQ(SimConnect_AddToDataDefinition(h, 5, SimVarName(var), SimVarUnits(var)), S_OK);
    }

    std::vector<CapturedRecord> records = Dispatch(h);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, SIMCONNECT_RECV_ID_OPEN);
    EXPECT_EQ(records[1].id, SIMCONNECT_RECV_ID_EVENT);
    EXPECT_EQ(records[1].Field(16), 3u) << "uEventID: our id, through the library";

    ASSERT_EQ(SimConnect_RequestDataOnSimObject(h, 9, 5, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND), S_OK);
    records = Dispatch(h);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].id, SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    EXPECT_EQ(records[0].bytes.size(), 40u + kSimVarCount * sizeof(double));
    EXPECT_EQ(records[0].Field(12), 9u);  // dwRequestID
    EXPECT_EQ(records[0].Field(20), 5u);  // dwDefineID
    const double row[kSimVarCount] = {1200.9, 47.5, -122.25, 273.4, 100, 120.5};
    for (int i = 0; i < kSimVarCount; ++i)
        EXPECT_EQ(records[0].Value(i), row[i]) << "value " << i;
    ASSERT_EQ(tapped.size(), 1u) << "--record sees the library's blocks too";
    EXPECT_EQ(tapped[0][SimVar::Latitude], 47.5);

    // The replay has one row: the next transmission, a second later, is the quit.
    bool bQuit = false;
    for (int i = 0; i < 300 && !bQuit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const CapturedRecord& record : Dispatch(h))
            bQuit = bQuit || record.id == SIMCONNECT_RECV_ID_QUIT;
    }
    EXPECT_TRUE(bQuit);
    EXPECT_EQ(SimConnect_Close(h), S_OK);
    EXPECT_LT(SimConnect_Close(h), 0) << "the handle is gone";
}

// The library's own pause notification ("Pause", dwData 1 or 0) reaches the block tap through a
// subscription of our own, which the caller never sees: here the stand-in over a FlightGear that
// says it is paused, then runs again.
TEST_F(SimConnectChoice, TheLibrarysPauseEventMarksTheTappedBlocks)
{
    int port = 0;
    {
        CUdpSocket probe;
        std::string error;
        ASSERT_TRUE(probe.Bind("127.0.0.1", 0, error)) << error;
        port = probe.LocalPort();
    }
    CScopedEnvironment sim("VANTREL_STANDIN_SIM", "flightgear:127.0.0.1:" + std::to_string(port));
    std::vector<bool> paused;
    SetSimBlockTap([&](std::int64_t, const SimValues&) {
        SimBlockState state;
        EXPECT_TRUE(SimBlockTapState(state));
        paused.push_back(state.bPaused);
    });
    std::string error;
    ASSERT_TRUE(SelectSimEndpoint("simconnect:" + StandinLibrary(), error)) << error;
    HANDLE h = nullptr;
    ASSERT_EQ(Open(h), S_OK);
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(h, 3, "SimStart"), S_OK);
    for (int i = 0; i < kSimVarCount; ++i) {
        SimVar var = static_cast<SimVar>(i);
        ASSERT_EQ(SimConnect_AddToDataDefinition(h, 5, SimVarName(var), SimVarUnits(var)), S_OK);
    }
    CUdpSocket sender;
    ASSERT_TRUE(sender.Bind("127.0.0.1", 0, error)) << error;
    // A block for every line: the request asks for one each dispatch that finds a new packet.
    bool bRequested = false;
    auto sendAndTake = [&](bool bPaused) {
        const std::string line = std::string("3000,37.6,-122.36,350,-0.7,100,") + (bPaused ? "1,1" : "0,0") + ",12.5\n";
        const std::size_t before = paused.size();
        for (int i = 0; i < 1500 && paused.size() == before; ++i) {
            sender.SendTo("127.0.0.1", port, line.data(), line.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const CapturedRecord& record : Dispatch(h)) {
                if (record.id == SIMCONNECT_RECV_ID_EVENT) {
                    EXPECT_EQ(record.Field(16), 3u) << "an event the caller did not ask for";
                    if (!bRequested) {
                        EXPECT_EQ(SimConnect_RequestDataOnSimObject(h, 9, 5, SIMCONNECT_OBJECT_ID_USER,
                                                                    SIMCONNECT_PERIOD_VISUAL_FRAME),
                                  S_OK);
                    }
                    bRequested = true;
                }
            }
        }
        return paused.size() > before && paused.back() == bPaused;
    };
    EXPECT_TRUE(sendAndTake(false)) << "running";
    EXPECT_TRUE(sendAndTake(true)) << "paused";
    EXPECT_TRUE(sendAndTake(false)) << "running again";
    EXPECT_EQ(SimConnect_Close(h), S_OK);
}

TEST_F(SimConnectChoice, StandinLibraryThatRefusesFailsTheOpen)
{
    CScopedEnvironment sim("VANTREL_STANDIN_SIM", "replay:C:\\nowhere\\flight.csv");
    std::string error;
    ASSERT_TRUE(SelectSimEndpoint("simconnect:" + StandinLibrary(), error)) << error;
    CCapturedDiagnostics diagnostics;
    HANDLE h = nullptr;
    EXPECT_LT(Open(h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(diagnostics.Text().find("is the simulator running?"), std::string::npos) << diagnostics.Text();
}

// ---- The program with the stand-in library ----

class ProgramWithLibrary : public ::testing::Test {
protected:
    // How long the program may take to reach the state a test waits for; far longer than it takes
    // on a loaded machine, and within the test's time limit.
    static constexpr int kStateWaitS = 30;

    // Runs program in the working folder, the stand-in replaying flight.csv: gives it the commands
    // `first`, waits until its standard output holds `awaited` (at most kStateWaitS), then gives
    // it `last` and ends its input. Returns its exit code (-1 when it did not start);
    // m_bReached says whether its output got there.
    int Run(const std::string& program, const std::string& args, const std::string& first,
            const std::string& awaited, const std::string& last)
    {
        const fs::path work = m_folder.Path() / "work";
        const std::string command = "cd /d \"" + work.string() + "\" && set \"VANTREL_STANDIN_SIM=replay:" +
                                    (m_folder.Path() / "flight.csv").string() + "\" && \"" + program + "\" " + args +
                                    " > ..\\out.txt 2> ..\\err.txt";
        // Binary: the commands reach the program with their LF line ends alone.
        FILE* pInput = _popen(command.c_str(), "wb");
        if (pInput == nullptr)
            return -1;
        std::fputs(first.c_str(), pInput);
        std::fflush(pInput);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStateWaitS);
        for (;;) {
            m_bReached = testfiles::ReadText(m_folder.Path() / "out.txt").find(awaited) != std::string::npos;
            if (m_bReached || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::fputs(last.c_str(), pInput);
        const int status = _pclose(pInput);
        m_strOut = testfiles::ReadText(m_folder.Path() / "out.txt");
        m_strErr = testfiles::ReadText(m_folder.Path() / "err.txt");
        return status;
    }

    void SetUp() override
    {
        fs::create_directories(m_folder.Path() / "work");
        m_folder.Write("flight.csv", std::string(kFlightHeader) +
                                         "0,1200.9,47.5,-122.25,273.4,100,120.5\n"
                                         "60,1300,47.51,-122.27,274,101,121\n");
    }

    // A copy of the program in a folder of its own, with the stand-in beside it or not.
    std::string InstallProgram(bool bWithLibrary)
    {
        const fs::path folder = m_folder.Path() / "program";
        fs::create_directories(folder);
        fs::copy_file(Program(), folder / "vantrel.exe", fs::copy_options::overwrite_existing);
        if (bWithLibrary)
            fs::copy_file(StandinLibrary(), folder / "SimConnect.dll", fs::copy_options::overwrite_existing);
        return (folder / "vantrel.exe").string();
    }

    fs::path Work() const { return m_folder.Path() / "work"; }

    // The first block of flight.csv, as the panel shows it.
    static constexpr const char* kFirstPosition =
        "position:  Lat = 47 30.000 \t Lon = -122 -15.000 \t Alt = 1200 \t GA = 328 \t Head = 273  \t Timer = 1000 ms \t "
        "spd = 202.57 ft/s \t\t\t range = 01524.02 m\n";

    // In real time: the open acknowledgement and flight start at the first tick, the first
    // block at the second; once the panel shows it, the snapshot is written. flight.csv's second
    // row lies a minute later.
    int FlyAndPrint(const std::string& program, const std::string& args)
    {
        return Run(program, args, "loop\n", kFirstPosition, "print\n");
    }

    void ExpectFlightShown()
    {
        EXPECT_TRUE(m_bReached) << "the first block was not shown within " << kStateWaitS << " s";
        EXPECT_NE(m_strOut.find("status: Received:2  (re)Load a flight and WAIT ...\n"), std::string::npos) << m_strOut;
        EXPECT_NE(m_strOut.find("status: Object data received\n"), std::string::npos) << m_strOut;
        EXPECT_NE(m_strOut.find(kFirstPosition), std::string::npos) << m_strOut;
        const std::string snapshot = testfiles::ReadBytes(Work() / "test_.kml");
        EXPECT_NE(snapshot.find("      <coordinates>-122.25000,47.50000,872</coordinates>\r\n"), std::string::npos)
            << snapshot;
        EXPECT_EQ(snapshot.find("\r\r"), std::string::npos) << "written in binary: no doubled CR";
        EXPECT_EQ(m_strErr, "");
    }

    CTestFolder m_folder;
    std::string m_strOut;
    std::string m_strErr;
    bool m_bReached = false;
};

TEST_F(ProgramWithLibrary, ReplayedFlightThroughTheLibraryAtAPath)
{
    ASSERT_EQ(FlyAndPrint(Program(), "--headless --sim \"simconnect:" + StandinLibrary() + "\""), 0) << m_strErr;
    ExpectFlightShown();
}

TEST_F(ProgramWithLibrary, LibraryInTheProgramsFolderIsFound)
{
    ASSERT_EQ(FlyAndPrint(InstallProgram(true), "--headless --sim simconnect"), 0) << m_strErr;
    ExpectFlightShown();
}

TEST_F(ProgramWithLibrary, LibraryPlantedInTheWorkingFolderIsNotLoaded)
{
    fs::copy_file(StandinLibrary(), Work() / "SimConnect.dll");
    const std::string program = InstallProgram(false);
    ASSERT_EQ(Run(program, "--headless --sim simconnect", "loop\n", "status: Exit and Load FSX first !!!\n", ""), 0)
        << m_strErr;
    EXPECT_TRUE(m_bReached) << m_strOut;
    EXPECT_EQ(m_strOut.find("Received:"), std::string::npos) << m_strOut;
    const std::string programFolder = fs::path(program).parent_path().string();
    EXPECT_NE(m_strErr.find("SimConnect.dll in " + programFolder + " (the program's folder)"), std::string::npos)
        << m_strErr;
}

#endif  // _WIN32

}  // namespace
