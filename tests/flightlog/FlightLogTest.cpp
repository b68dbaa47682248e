// Tests of the flight-log export: GDAL and GPSBabel read back what it writes, the real FlightGear
// capture recorded and exported compares point for point with the rows, and bad inputs (a fault
// in the recording, no start time, an output that cannot be written) leave the old output whole.
#include "flightlog/FlightLog.h"

#include "platform/simconnect/ReplayFile.h"
#include "platform/simconnect/SessionRecorder.h"
#include "platform/simconnect/SimConnect.h"
#include "platform/system/Clock.h"
#include "tests/platform/FlightGearTestSupport.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

// The tests put kStart before this line, after it or leave it out, which shifts the line number an
// error must name. The newline is part of the text and counts in size().
constexpr const char* kHeader =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n";
constexpr const char* kStart = "# start_utc 2026-12-21T12:00:00.000Z\n";

// Two flights: three rows a second apart, a 10 s gap, then two more.
const std::string kTwoFlights = std::string(kStart) + kHeader +
                                "0,1000,47.5,-122.25,270,100,100\n"
                                "1,1010,47.5001,-122.2502,271,100,101\n"
                                "2,1020,47.5002,-122.2504,272,100,102\n"
                                "12,2000,47.6,-122.3,90,100,150\n"
                                "13.5,2010,47.6001,-122.2998,91,100,151\n";

// Splits at '\n'. A newline at the very end adds no empty last line, so a tool's output of a
// header and five points gives six entries, while blank lines in between are kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Drops the '\r' of a CRLF ending so that callers can compare whole lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Runs a shell command and returns what it printed on standard output; false when the tool is
// not installed (the test then skips).
bool Tool(const std::string& tool, const std::string& args, std::string& out)
{
#if defined(_WIN32)
    (void)tool;
    (void)args;
    (void)out;
    return false;
#else
    // `command -v` fails when the shell cannot find the program; that is the false on which
    // callers skip.
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
        return false;
    const std::string command = tool + " " + args + " > tool_out.txt 2> tool_err.txt";
    // Both output files are overwritten by each call, so they must be read before the next one.
    const int status = std::system(command.c_str());
    out = testfiles::ReadBytes("tool_out.txt");
    // A tool that is installed but fails is a test failure, not a skip. EXPECT lets the function
    // go on and still return true, so the caller's own checks run on whatever was printed.
    EXPECT_EQ(status, 0) << command << "\n" << testfiles::ReadBytes("tool_err.txt");
    return true;
#endif
}

class FlightLogTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is written when there
    // is no temporary folder.
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }

    // An empty path asks for no output of that kind, as the course test does for KML. The start
    // option is not set here, so the recording itself must bring its start time.
    bool Export(const std::string& input, const std::string& gpx, const std::string& kml, std::string& error)
    {
        FlightLogRequest request;
        request.inputPath = input;
        request.gpxPath = gpx;
        request.kmlPath = kml;
        return ExportFlightLog(request, stdout, error);
    }

    // The tests use bare names such as rec.csv and out.gpx, and BadInputTable expects to find just
    // those two in the current folder, so every test needs an empty folder of its own.
    testfiles::CTempWorkingDir m_dir{"vantrel_flightlog"};
};

#if !defined(_WIN32)
// The readers are Debian's programs, which a Windows build under Wine cannot start; the normal
// build reads the same bytes.
TEST_F(FlightLogTest, GdalAndGpsBabelReadThePointsWithTimesAndElevations)
{
    testfiles::WriteBytes("rec.csv", kTwoFlights);
    std::string error;
    ASSERT_TRUE(Export("rec.csv", "out.gpx", "out.kml", error)) << error;

    std::string out;
    if (!Tool("ogrinfo", "-ro -al -q out.gpx track_points", out))
        GTEST_SKIP() << "ogrinfo (Debian: gdal-bin) is not installed";
    // The expected values follow from kTwoFlights: 1000 ft * 0.3048 is 304.8 m, 2010 ft is 612.648
    // m, shown as 612.65, and 100 kt is 51.44 m/s. The course 306.51 comes from the first two
    // positions: 0.0001 degrees north and 0.0002 west, the latter shortened by cos 47.5, point
    // 53.49 degrees west of north, although the heading column says 270.
    for (const char* part : {"track_seg_id (Integer) = 0", "track_seg_id (Integer) = 1", "ele (Real) = 304.8",
                             "time (DateTime) = 2026/12/21 12:00:00+00", "time (DateTime) = 2026/12/21 12:00:13.5",
                             "ele (Real) = 612.65", "<gpxtpx:speed>51.44</gpxtpx:speed><gpxtpx:course>306.51</gpxtpx:course>",
                             "POINT (-122.2998 47.6001)"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;

    // The LIBKML driver (the plain KML driver stands aside) reads a timed track per flight.
    ASSERT_TRUE(Tool("ogrinfo", "--config GDAL_SKIP KML -ro -al out.kml", out));
    // Two features because the 10 s gap between the rows at 2 s and 12 s splits the track. Each
    // one's begin and end are its own first and last row, so the second runs from 12 s to 13.5 s.
    for (const char* part : {"using driver `LIBKML' successful", "Layer name: Timed track", "Feature Count: 2",
                             "begin (DateTime) = 2026/12/21 12:00:00+00", "end (DateTime) = 2026/12/21 12:00:02+00",
                             "begin (DateTime) = 2026/12/21 12:00:12+00", "end (DateTime) = 2026/12/21 12:00:13.5",
                             "LINESTRING Z (-122.25 47.5 304.8,-122.2502 47.5001 307.85,-122.2504 47.5002 310.9)",
                             "MULTILINESTRING Z ((-122.25 47.5 304.8,"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;

    // GPSBabel's track points (-t; without it unicsv lists waypoints only).
    if (!Tool("gpsbabel", "-t -i gpx -f out.gpx -o unicsv -F -", out))
        GTEST_SKIP() << "gpsbabel is not installed";
    // The points are numbered straight through both flights. Altitudes come out with one decimal,
    // so 307.85 in the export reads 307.9 here and 612.65 reads 612.6.
    EXPECT_EQ(Lines(out), (std::vector<std::string>{
                              "No,Latitude,Longitude,Altitude,Date,Time",
                              "1,47.500000,-122.250000,304.8,2026/12/21,12:00:00",
                              "2,47.500100,-122.250200,307.9,2026/12/21,12:00:01",
                              "3,47.500200,-122.250400,310.9,2026/12/21,12:00:02",
                              "4,47.600000,-122.300000,609.6,2026/12/21,12:00:12",
                              "5,47.600100,-122.299800,612.6,2026/12/21,12:00:13.500",
                          }));
}
#endif

// The link's part: on the flight start, ask for the six variables every second.
void CALLBACK OnLinkRecord(SIMCONNECT_RECV* pData, DWORD, void* pContext)
{
    // Other records are passed over. The context is the address of the caller's handle, and the
    // request uses definition 0, the one the test fills with the variables before it dispatches.
    if (pData->dwID == SIMCONNECT_RECV_ID_EVENT)
        SimConnect_RequestDataOnSimObject(*static_cast<HANDLE*>(pContext), 0, 0, SIMCONNECT_OBJECT_ID_USER,
                                          SIMCONNECT_PERIOD_SECOND, 0, 0, 1, 0);
}

// Sends a captured FlightGear session over a real socket in virtual time, records it, exports the
// recording and compares what GPSBabel reads with the recorded rows. The rows in rec.csv are the
// reference, not the capture's packets.
TEST_F(FlightLogTest, TheFlightGearCaptureRecordedAndExportedGivesEveryRowBack)
{
    const std::vector<fgtest::CapturedPacket> packets = fgtest::LoadCapture();
    // Guards against a capture that is missing or cut short; packets.back() below also needs at
    // least one packet.
    ASSERT_GT(packets.size(), 100u) << fgtest::CapturePath();

    // FlightGear on a loopback port, the session polled every 50 ms of virtual time, --record.
    VirtualClock clock(0);
    ScopedClock scopedClock(clock);
    // Borrowed: the factory hands the endpoint's ownership to its caller and leaves the address
    // here. It is null until the factory has run, so the counters can be read only after the
    // session is open.
    SimEndpoint* pEndpoint = nullptr;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
    // sender learns the real one from counters.port.
    SetSimEndpointFactory([&pEndpoint] {
        std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
        pEndpoint = endpoint.get();
        return endpoint;
    });
    {
        // The inner block ends the recorder's life before rec.csv is read back below.
        CSessionRecorder recorder;
        // The recording's date depends on the virtual clock alone: at 1500 ms the wall clock reads
        // 12:00:01.500, whenever the test is run.
        recorder.SetWallClock([&clock] { return 1797854400000 + clock.NowMs(); });  // 2026-12-21T12:00:00Z at 0
        std::string error;
        ASSERT_TRUE(recorder.Open("rec.csv", error)) << error;
        recorder.Attach();
        // The address of h, not its value, is the dispatch context, so h has to stay in scope
        // through the whole loop.
        HANDLE h = nullptr;
        ASSERT_GE(SimConnect_Open(&h, "Corvista v1.0", nullptr, 0, nullptr, 0), 0);
        // The variables go into definition 0 in SimVar order, before the event that makes
        // OnLinkRecord request that definition.
        for (int i = 0; i < kSimVarCount; ++i)
            SimConnect_AddToDataDefinition(h, 0, SimVarName(static_cast<SimVar>(i)), SimVarUnits(static_cast<SimVar>(i)));
        SimConnect_SubscribeToSystemEvent(h, 0, "SimStart");
        FlightGearCounters counters;
        ASSERT_TRUE(GetFlightGearCounters(*pEndpoint, counters));
        fgtest::CPacketSender sender;
        ASSERT_TRUE(sender.Open());
        // Both the index of the next packet to send and the number sent so far; the second meaning
        // is what PollUntilTaken is given.
        std::size_t next = 0;
        // Goes on for 3 s after the last packet, 60 more polls, so that the session can still
        // deliver what came in late.
        for (std::int64_t t = 0; t <= packets.back().atMs + 3000; t += 50) {
            clock.SetNow(t);
            bool bSent = false;
            // Several packets can fall due in one step: those captured at 120 and 140 ms both go
            // out at t = 150.
            while (next < packets.size() && packets[next].atMs <= t) {
                ASSERT_TRUE(sender.Send(counters.port, packets[next].datagram));
                ++next;
                bSent = true;
            }
            // Datagrams cross the socket in real time while the virtual clock stands still. After
            // a send, one dispatch could come before the data, so the helper gets the total sent
            // and the dispatch to call; a step without a send needs just one dispatch.
            if (bSent)
                ASSERT_TRUE(fgtest::PollUntilTaken(*pEndpoint, static_cast<long long>(next),
                                                   [&] { SimConnect_CallDispatch(h, OnLinkRecord, &h); }));
            else
                SimConnect_CallDispatch(h, OnLinkRecord, &h);
        }
        SimConnect_Close(h);
        // A block every other second for 155 s makes about 77 rows; 60 leaves room for the start
        // and the end.
        ASSERT_GT(recorder.RowCount(), 60) << "a block every other second for 155 s";
    }
    // The factory holds a reference to the local pEndpoint, which is gone when this test returns,
    // so it must not stay installed for later tests.
    SetSimEndpointFactory(nullptr);

    // Parsed by the replay reader, these rows are what both exported documents are held against.
    std::vector<ReplayRow> rows;
    std::string error;
    ASSERT_TRUE(ParseReplayText(testfiles::ReadBytes("rec.csv"), "rec.csv", rows, error)) << error;
    ASSERT_TRUE(Export("rec.csv", "out.gpx", "out.kml", error)) << error;

#if defined(_WIN32)
    // The readers below are Debian's programs; the normal build reads the same bytes with them.
    return;
#endif
    std::string out;
    if (!Tool("gpsbabel", "-t -i gpx -f out.gpx -o unicsv,utc=0 -F -", out))
        GTEST_SKIP() << "gpsbabel is not installed";
    std::vector<std::string> lines = Lines(out);
    // One line more than the rows, for the header. This has to be an ASSERT because the loop reads
    // lines[i + 1].
    ASSERT_EQ(lines.size(), rows.size() + 1) << out;
    EXPECT_EQ(lines[0], "No,Latitude,Longitude,Altitude,Date,Time");
    std::int64_t startUtcMs = 0;
    // The recorder puts its column header first and the start comment second, the reverse of
    // kTwoFlights. After the header come the 12 characters of "# start_utc " and then the 24 of
    // the time, such as 2026-12-21T12:00:00.000Z.
    ASSERT_TRUE(ParseUtcMs(testfiles::ReadBytes("rec.csv").substr(std::string(kHeader).size() + 12, 24), startUtcMs));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + lines[i + 1]);
        int number = 0;
        double latDeg = 0, lonDeg = 0, altM = 0;
        // The %15 widths below leave the last of the 16 bytes for the terminating zero.
        char date[16] = {}, time[16] = {};
        // `%15[^,]` stops the date at its comma, which a plain %s would read past. Anything but
        // six converted fields ends the test before unset values are compared.
        ASSERT_EQ(std::sscanf(lines[i + 1].c_str(), "%d,%lf,%lf,%lf,%15[^,],%15s", &number, &latDeg, &lonDeg, &altM,
                              date, time),
                  6);
        // GPSBabel prints six decimals, so rounding alone can put a position off by 0.0000005
        // degrees.
        EXPECT_NEAR(latDeg, rows[i].values[SimVar::Latitude], 1e-6);
        EXPECT_NEAR(lonDeg, rows[i].values[SimVar::Longitude], 1e-6);
        // One decimal of a metre can be off by 0.05, which the 0.06 allows for.
        EXPECT_NEAR(altM, rows[i].values[SimVar::Altitude] * 0.3048, 0.06);
        // The capture's times, counted from the request, on the recording's date.
        const std::string iso = FormatUtcMs(startUtcMs + std::llround(rows[i].timeS * 1000));
        // Turns 2026-12-21 into GPSBabel's 2026/12/21.
        std::string expectedDate = iso.substr(0, 10);
        for (char& c : expectedDate)
            if (c == '-')
                c = '/';
        EXPECT_EQ(date, expectedDate);
        // Compares whole seconds: the first 8 characters of "12:00:13.500", and the 8 that follow
        // the date and the T in the ISO text.
        EXPECT_EQ(std::string(time).substr(0, 8), iso.substr(11, 8));
    }

    // The KML has the same number of points in its tracks.
    if (!Tool("ogrinfo", "--config GDAL_SKIP KML -ro -al -q out.kml", out))
        GTEST_SKIP() << "ogrinfo is not installed";
    std::size_t points = 0;
    for (const std::string& line : Lines(out)) {
        // The match must be at the start of the line with two spaces, so a MULTILINESTRING holding
        // the same points is not counted again. Commas stand between points: two commas mean three
        // points.
        if (line.find("  LINESTRING Z (") == 0)
            points += static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    }
    EXPECT_EQ(points, rows.size());
}

// ---- Bad inputs: the error names the file, the line and the reason; the old output stays ----

struct BadInputCase {
    // Also the test's name in GoogleTest, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string recording;
    const char* start;          // --start, or null
    const char* outputKind;     // "file" (an old out.gpx), "folder" (out.gpx is a folder), "limited" (writes fail)
    // Compared as a prefix, so a row can leave out the end of a message, such as the system's
    // reason.
    const char* errorStart;
};

// GoogleTest finds this by the argument's type and prints the row's name instead of the bytes of
// the struct.
void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

// FlightLogTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadInputTable : public FlightLogTest, public ::testing::WithParamInterface<BadInputCase> {};

// Puts an old output in place, runs one export that has to fail, then checks three things: the
// start of the message, the old output's bytes and the folder's listing.
TEST_P(BadInputTable, NamesFileLineAndReasonAndKeepsTheOldOutput)
{
    const BadInputCase& c = GetParam();
    testfiles::WriteBytes("rec.csv", c.recording);
    const std::string old = "the old log, which must stay whole\n";
    // A std::string, so that the comparisons below look at the characters and not at pointers.
    const std::string kind = c.outputKind;
    if (kind == "folder") {
        fs::create_directory("out.gpx");
        // A file inside shows afterwards that the folder was neither replaced nor emptied.
        testfiles::WriteBytes("out.gpx/inside", old);
    } else {
        testfiles::WriteBytes("out.gpx", old);
    }
    FlightLogRequest request;
    request.inputPath = "rec.csv";
    request.gpxPath = "out.gpx";
    if (c.start != nullptr) {
        ASSERT_TRUE(ParseUtcMs(c.start, request.startUtcMs)) << c.start;
    }
    request.bHaveStart = c.start != nullptr;
    std::string error;
    bool ok = false;
    if (kind == "limited") {
#if defined(_WIN32)
        GTEST_SKIP() << "no file size limit on Windows";
#else
        // A file size limit just above the old output: writing the new one fails part-way.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending the
        // test process.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Copies the hard limit too and lowers just the soft one, which a plain user may raise
        // again afterwards.
        rlimit limited = saved;
        limited.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The limit holds for the whole process, so just the export runs under it. The recording,
        // itself far over 4096 bytes, was written before.
        ok = ExportFlightLog(request, stdout, error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
#endif
    } else {
        ok = ExportFlightLog(request, stdout, error);
    }
    EXPECT_FALSE(ok);
    // If the message is shorter than expected, substr returns what there is and the comparison
    // fails instead of throwing.
    EXPECT_EQ(error.substr(0, std::string(c.errorStart).size()), c.errorStart) << error;
    if (kind == "folder")
        EXPECT_EQ(testfiles::ReadBytes("out.gpx/inside"), old);
    else
        EXPECT_EQ(testfiles::ReadBytes("out.gpx"), old);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
        left.push_back(entry.path().filename().string());
    // directory_iterator gives names in no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.gpx", "rec.csv"})) << "no temporary file is left behind";
}

#if !defined(_WIN32)
// Rows one second apart from 0 to n - 1, so they form a single flight.
std::string ManyRows(int n)
{
    std::string text = std::string(kStart) + kHeader;
    for (int i = 0; i < n; ++i)
        text += std::to_string(i) + ",1000,47.5,-122.25,270,100,100\n";
    return text;
}
#endif

// The table's rows; a file size limit, which makes writes fail part-way, exists only on POSIX.
std::vector<BadInputCase> BadInputCases()
{
    std::vector<BadInputCase> cases = {
        BadInputCase{"fault_in_the_middle",
                     std::string(kStart) + kHeader + "0,1000,47.5,-122.25,270,100,100\n1,1000,47.5,-190,270,100,100\n"
                                                     "2,1000,47.5,-122.25,270,100,100\n",
                     nullptr, "file", "rec.csv:4: longitude_deg -190 is outside its range -180..180"},
        BadInputCase{"no_start_time", std::string(kHeader) + "0,1000,47.5,-122.25,270,100,100\n", nullptr, "file",
                     "rec.csv:2: no start time before the first row"},
        BadInputCase{"start_given_but_fault", std::string(kHeader) + "0,1000,47.5,-122.25,270,100,100\nx\n",
                     "2026-12-21T12:00:00Z", "file", "rec.csv:3: time_s: 'x' is not a decimal number"},
        BadInputCase{"output_is_a_folder", kTwoFlights, nullptr, "folder", "out.gpx: cannot replace it"},
        // ISO 8601's four-digit years end with 9999: a later moment has no spelling.
        BadInputCase{"date_after_the_year_9999", std::string(kHeader) + "0,1000,47.5,-122.25,270,100,100\n"
                                                                      "1,1000,47.5,-122.25,270,100,100\n",
                     "9999-12-31T23:59:59Z", "file", "rec.csv:3: time_s is too large: the date would be after the year 9999"}};
#if !defined(_WIN32)
    // 2000 points cannot fit in 4096 bytes, so the limit is hit while the document is being
    // written.
    cases.push_back(BadInputCase{"writes_fail_part_way", ManyRows(2000), nullptr, "limited", "out.gpx: cannot write"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FlightLog, BadInputTable, ::testing::ValuesIn(BadInputCases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // Goes on one character after each hit, so overlapping matches would count separately; the
    // tags searched for here cannot overlap.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A gap of exactly kFlightGapS keeps the flight going; a millisecond more starts the next.
TEST_F(FlightLogTest, AGapOfExactlyFiveSecondsIsOneFlightAndAMillisecondMoreSplits)
{
    // The gaps are 5.000 s and 5.001 s, one on each side of the limit.
    testfiles::WriteBytes("rec.csv", std::string(kStart) + kHeader +
                                         "0,1000,47.5,-122.25,270,100,100\n"
                                         "5,1000,47.5,-122.25,270,100,100\n"
                                         "10.001,1000,47.5,-122.25,270,100,100\n");
    std::string error;
    ASSERT_TRUE(Export("rec.csv", "out.gpx", "out.kml", error)) << error;
    const std::string gpx = testfiles::ReadBytes("out.gpx");
    const std::string kml = testfiles::ReadBytes("out.kml");
    EXPECT_EQ(Count(gpx, "<trkseg>"), 2u) << gpx;
    EXPECT_EQ(Count(kml, "<gx:Track>"), 2u) << kml;
    // The first flight holds the rows at 0 and 5 s, the second the row at 10.001 s.
    const std::size_t second = gpx.find("<trkseg>", gpx.find("<trkseg>") + 1);
    // Looks at the text before the second segment. With one segment, `second` would be npos and
    // all three points would be counted, so this check would fail too.
    EXPECT_EQ(Count(gpx.substr(0, second), "<trkpt"), 2u);
}

// Each trkpt's gpxtpx:course, in order; "" for a point without one.
std::vector<std::string> GpxCourses(const std::string& gpx)
{
    // Relies on the exporter keeping a trkpt and its extensions on one line.
    std::vector<std::string> courses;
    for (const std::string& line : Lines(gpx)) {
        if (line.find("<trkpt") == std::string::npos)
            continue;
        const std::size_t open = line.find("<gpxtpx:course>");
        const std::size_t close = line.find("</gpxtpx:course>");
        // 15 is the length of "<gpxtpx:course>".
        courses.push_back(open == std::string::npos ? "" : line.substr(open + 15, close - open - 15));
    }
    return courses;
}

// The course is the true course over the ground from the positions, whatever the compass said:
// flights over San Francisco flown due north and due south with a compass 15 degrees off.
TEST_F(FlightLogTest, GpxCourseIsTheTrueCourseFromThePositionsNotTheCompass)
{
    // The heading column is 15 degrees off the real track, so a course taken from it would show as
    // 345.00 or 165.00. In the second case the 19 s gap splits the track, so the point at 20 s
    // looks ahead to its own segment and gives 0.00. In the third, 4.99 kt gives no course
    // although the position changes. In the fourth, the last two points coincide and have no
    // direction between them, so the 0.00 of the move before is kept.
    const struct {
        const char* name;
        const char* rows;
        std::vector<std::string> courses;
    } cases[] = {
        {"north_to_the_next_point_and_the_last_from_the_previous",
         "0,1000,37.60,-122.40,345,0,120\n1,1000,37.61,-122.40,345,0,120\n2,1000,37.62,-122.40,345,0,120\n",
         {"0.00", "0.00", "0.00"}},
        {"each_segment_on_its_own",
         "0,1000,37.62,-122.40,165,0,120\n1,1000,37.61,-122.40,165,0,120\n"
         "20,1000,37.61,-122.40,345,0,120\n21,1000,37.62,-122.40,345,0,120\n",
         {"180.00", "180.00", "0.00", "0.00"}},
        {"none_under_5_kt_and_from_5_kt_on",
         "0,1000,37.60,-122.40,345,0,4.99\n1,1000,37.61,-122.40,345,0,5\n2,1000,37.62,-122.40,345,0,5\n",
         {"", "0.00", "0.00"}},
        {"standing_still_keeps_the_course_of_the_move_into_it",
         "0,1000,37.60,-122.40,345,0,120\n1,1000,37.61,-122.40,345,0,120\n2,1000,37.61,-122.40,345,0,120\n",
         {"0.00", "0.00", "0.00"}},
        {"a_single_point_has_none", "0,1000,37.60,-122.40,345,0,120\n", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites rec.csv, and its export replaces the out.gpx of the case before.
        testfiles::WriteBytes("rec.csv", std::string(kStart) + kHeader + c.rows);
        std::string error;
        ASSERT_TRUE(Export("rec.csv", "out.gpx", "", error)) << error;
        const std::string gpx = testfiles::ReadBytes("out.gpx");
        EXPECT_EQ(GpxCourses(gpx), c.courses) << gpx;
        // No position, height, speed or time in the cases yields the digits 345, so a hit could
        // come only from the heading column.
        EXPECT_EQ(gpx.find("345"), std::string::npos) << "the compass heading is not in the GPX";
    }
}

TEST_F(FlightLogTest, StartOptionDatesAFileWithoutAStartAndDashWritesToStandardOutput)
{
    testfiles::WriteBytes("rec.csv", std::string(kHeader) + "0,1000,47.5,-122.25,270,100,100\n2.25,1000,47.5,-122.25,270,100,100\n");
    FlightLogRequest request;
    request.inputPath = "rec.csv";
    request.kmlPath = "-";
    request.bHaveStart = true;
    ASSERT_TRUE(ParseUtcMs("2025-06-30T23:59:59Z", request.startUtcMs));
    // The export writes "-" to the stream it is given, so a temporary file in place of stdout lets
    // the test read the document back.
    std::FILE* pOut = std::tmpfile();
    ASSERT_NE(pOut, nullptr);
    std::string error;
    ASSERT_TRUE(ExportFlightLog(request, pOut, error)) << error;
    // C requires a repositioning call between writing and reading one stream; rewind also flushes
    // what is still buffered.
    std::rewind(pOut);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pOut)) > 0;)
        text.append(buffer, n);
    // Closing also deletes the temporary file.
    std::fclose(pOut);
    // rfind with position 0 tries the match at the start alone, so this is a "begins with" test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"", 0), 0u)
        << text;
    // 23:59:59 plus 2.25 s is 00:00:01.250 on the next day, which here is also the next month.
    // Searching for both lines as one text checks their order as well.
    EXPECT_NE(text.find("<when>2025-06-30T23:59:59.000Z</when>\n        <when>2025-07-01T00:00:01.250Z</when>"),
              std::string::npos)
        << text;
    // KML puts longitude before latitude, and the height is in metres: 1000 ft is 304.80.
    EXPECT_NE(text.find("<gx:coord>-122.25000000 47.50000000 304.80</gx:coord>"), std::string::npos);
    // The KML does carry the recorded heading, 270, unlike the GPX, whose course comes from the
    // positions.
    EXPECT_NE(text.find("<gx:angles>270.00 0 0</gx:angles>"), std::string::npos);
}

}  // namespace
