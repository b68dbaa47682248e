// The traffic on the live server: its texts made safe from what a simulator sends, and the demo's
// own aircraft in /traffic.json, /traffic.kml (read by GDAL's LIBKML driver), the loader's second
// link and the event stream.
#include "LiveServerTestSupport.h"

#include "liveserver/LiveDocuments.h"

#include <cstdlib>

using namespace livetest;

namespace {

// A snapshot whose traffic is that of one report.
LiveSnapshot SnapshotWith(const TrafficReport& report, std::int64_t tickMs)
{
    CTrafficList list;
    list.Update(report, NAN, NAN);
    LiveSnapshot snapshot;
    snapshot.traffic = list.Picture();
    snapshot.tickMs = tickMs;
    snapshot.tickUtcMs = 1798761600000;  // 2027-01-01T00:00:00Z
    return snapshot;
}

TEST(TrafficTexts, JsonAndKmlCarryAnyCallsignSafely)
{
    TrafficRecord r;
    r.id = 42;
    // Holds the characters that are special in XML, the quote that JSON must escape, and the byte
    // FF, which is never valid in UTF-8.
    r.callsign = "<x>&\"\xFF";
    r.latDeg = 37.5;
    r.lonDeg = -122.25;
    r.altFt = 12000;
    r.headingDeg = 271.5;
    r.groundSpeedKt = 250;
    r.bValid = true;
    // The report is of tick 1000 and the snapshot of tick 1750, which is where the age_ms of 750
    // below comes from.
    const LiveSnapshot snapshot = SnapshotWith({1000, {r}}, 1750);

    // JSON escapes just the quote and leaves < and & as they are. The bad byte becomes EF BF BD,
    // the UTF-8 form of the replacement character U+FFFD, so the document stays valid UTF-8.
    EXPECT_EQ(LiveTrafficJson(snapshot),
              "{\"utc\":\"2027-01-01T00:00:00.000Z\",\"aircraft\":[{\"id\":42,\"callsign\":\"<x>&\\\"\xEF\xBF\xBD\","
              "\"latitude_deg\":37.5,\"longitude_deg\":-122.25,\"altitude_ft\":12000,\"heading_deg\":271.5,"
              "\"ground_velocity_kt\":250,\"age_ms\":750}]}");
    const std::string kml = LiveTrafficKml(snapshot);
    // In KML the four special characters become entities, and the altitude follows the callsign in
    // the name.
    EXPECT_NE(kml.find("<name>&lt;x&gt;&amp;&quot;\xEF\xBF\xBD 12000 ft</name>"), std::string::npos) << kml;
    EXPECT_NE(kml.find("<heading>271.5</heading>"), std::string::npos) << kml;
    EXPECT_EQ(kml.find("<x>&"), std::string::npos) << "no markup from outside reaches the document";
}

// The program's wiring of --serve with the traffic tap as StartServing installs it.
class TrafficServerTest : public LiveServerTest {
protected:
    // The tap's lambda holds this and feeds m_feed, so it may be installed only while the fixture
    // lives; TearDown takes it out again before the base class tears down.
    void SetUp() override
    {
        LiveServerTest::SetUp();
        SetSimTrafficTap([this](const TrafficReport& report) { m_feed.OnTraffic(report); });
        SetSimEndpointFactory([] { return MakeDemoEndpoint(); });
    }
    void TearDown() override
    {
        SetSimTrafficTap(nullptr);
        LiveServerTest::TearDown();
    }
};

// Counts the places where what occurs, without overlaps, as the search goes on behind each match:
// "aa" is found once in "aaa". what must not be empty, or the position would never move on.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// Runs the panel on the demo endpoint, lets 8 s of virtual flight pass, then reads the traffic in
// each of its forms over real HTTP. The event stream stays open across the last steps, so fd and
// stream live outside the lambdas.
TEST_F(TrafficServerTest, TheDemosAircraftAreServedAndStreamed)
{
    CPanelDlg dlg;
    int fd = -1;
    std::string stream;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(8000); },
                 [&](HeadlessBackend&) {
                     const Reply json = Request(m_port, "GET", "/traffic.json");
                     EXPECT_EQ(json.status, 200);
                     EXPECT_EQ(Header(json, "Content-Type"), "application/json");
                     for (const char* callsign : {"VTL201", "VTL318", "N45KX", "N917PA"})
                         EXPECT_NE(json.body.find(std::string("\"callsign\":\"") + callsign + "\""), std::string::npos)
                             << callsign << " in " << json.body;
                     // Four ids for the four callsigns above: no aircraft is missing, doubled or
                     // added.
                     EXPECT_EQ(Count(json.body, "\"id\":"), 4u) << json.body;
                     EXPECT_EQ(Count(json.body, "\"ground_velocity_kt\":null"), 0u) << "the demo knows its speeds";

                     const Reply kml = Request(m_port, "GET", "/traffic.kml");
                     EXPECT_EQ(kml.status, 200);
                     EXPECT_EQ(Count(kml.body, "<Point>"), 4u);
                     EXPECT_EQ(Count(kml.body, "<LineString>"), 4u) << "8 s of flight make a trail for each";

                     // The loader is asked for under another host and port than the test's own;
                     // the link has to repeat those, not m_port, so that it works for whoever
                     // asked.
                     const Reply loader = Request(m_port, "GET", "/earth.kml", "localhost:8127");
                     EXPECT_NE(loader.body.find("<href>http://localhost:8127/traffic.kml</href>"), std::string::npos)
                         << loader.body;

                     fd = Connect(m_port);
                     // A failed ASSERT leaves this lambda only. The later steps still run, with fd
                     // at -1.
                     ASSERT_GE(fd, 0);
                     SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                     // more is what this call has read so far, and stream is extended after the
                     // call returns. The condition joins the two so that it sees the whole text,
                     // even when an event is split between reads.
                     stream += ReadUntil(fd, livetest::kAnswerWaitMs, [&](const std::string& more) {
                         return (stream + more).find("event: traffic\n") != std::string::npos;
                     });
                     EXPECT_NE(stream.find("event: traffic\ndata: {\"utc\":"), std::string::npos)
                         << "a stream starts with the traffic there is";
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(1000); },
                 [&](HeadlessBackend&) {
                     // The list changed since (every report moves the aircraft): more events.
                     stream += ReadUntil(fd, livetest::kAnswerWaitMs, [&](const std::string& more) {
                         // The count is over the whole stream, so the event read in the earlier
                         // step is one of the two.
                         return Count(stream + more, "event: traffic\n") >= 2;
                     });
                     EXPECT_GE(Count(stream, "event: traffic\n"), 2u) << stream;
                 },
             });
    if (fd >= 0)
        Close(fd);
}

// GDAL is the build machine's (Debian's gdal-bin): not a Windows program.
#if !defined(_WIN32)
TEST_F(TrafficServerTest, GdalsLibkmlDriverReadsTrafficKml)
{
    // The shell answers with a non-zero status when the tool is missing, and the test is skipped
    // rather than failed.
    if (std::system("ogrinfo --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ogrinfo is not installed";
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(5000); },
                 [&](HeadlessBackend&) {
                     // OGR_SKIP takes GDAL's simpler KML driver out, so that LIBKML has to open
                     // the document; /vsicurl/ makes GDAL fetch it over HTTP. Both output streams
                     // go to the file, as the checks below need the messages as well as the data.
                     const std::string command = "ogrinfo --config OGR_SKIP KML -ro -al /vsicurl/http://127.0.0.1:" +
                                                 std::to_string(m_port) + "/traffic.kml > ogrinfo-traffic.txt 2>&1";
                     // Blocks this step until ogrinfo ends, so the server has to answer while the
                     // step waits.
                     const int status = std::system(command.c_str());
                     const std::string report = testfiles::ReadBytes("ogrinfo-traffic.txt");
                     EXPECT_EQ(status, 0) << report;
                     EXPECT_NE(report.find("using driver `LIBKML' successful"), std::string::npos) << report;
                     // A point and a trail for each of the four aircraft; the Z shows that the
                     // altitudes were read as coordinates.
                     EXPECT_EQ(Count(report, "POINT Z"), 4u) << report;
                     EXPECT_EQ(Count(report, "LINESTRING Z"), 4u) << report;
                     EXPECT_NE(report.find("N45KX"), std::string::npos) << report;
                 },
             });
}
#endif

}  // namespace
