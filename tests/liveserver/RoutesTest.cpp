// The routes against a running panel: each document equals what the panel writes to its file at
// the same moment (or a fresh document of its sample), HEAD gives the headers alone, the loader
// follows the Host header, the event stream delivers the trail and then every block, and GDAL
// reads the three KML routes over HTTP.
#include "LiveServerTestSupport.h"

#include "kml/NetworkLink.h"
#include "liveserver/LivePage.h"

#include <atomic>
#include <charconv>
#include <cstdlib>

using namespace livetest;

namespace {

// The first four rows are a second apart and each moves the position, so blocks in that time can
// be told apart. The last row repeats the fourth far in the future, which keeps the replay going
// at a fixed position through the long waits below.
const std::vector<ReplayLine> kFlight = {
    {0, 1500, 47.5, -122.25, 90, 100, 120},
    {1, 1510, 47.501, -122.248, 91, 100, 120},
    {2, 1520, 47.502, -122.246, 92, 100, 120},
    {3, 1530, 47.503, -122.244, 93, 100, 120},
    {100000, 1530, 47.503, -122.244, 93, 100, 120},
};

// The SSE events in bytes, as (event, id, data) triples, complete ones only.
struct Event {
    std::string name;
    // Kept as text and empty when the event has no id line; a test that needs the number converts
    // it.
    std::string id;
    std::string data;
};

// Cuts the stream at blank lines. Text after the last blank line is an unfinished event and is
// left out, so a caller may parse the same growing buffer again and again.
std::vector<Event> ParseEvents(const std::string& stream)
{
    std::vector<Event> events;
    std::size_t start = 0;
    for (std::size_t end; (end = stream.find("\n\n", start)) != std::string::npos; start = end + 2) {
        Event event;
        std::size_t lineStart = start;
        while (lineStart < end) {
            std::size_t lineEnd = stream.find('\n', lineStart);
            if (lineEnd == std::string::npos || lineEnd > end)
                lineEnd = end;
            const std::string line = stream.substr(lineStart, lineEnd - lineStart);
            // The cut lengths are those of the prefixes with their space: "id: 12" gives "12". A
            // second data line would replace the first, so this reads events whose data is on one
            // line.
            if (line.rfind("event: ", 0) == 0)
                event.name = line.substr(7);
            else if (line.rfind("id: ", 0) == 0)
                event.id = line.substr(4);
            else if (line.rfind("data: ", 0) == 0)
                event.data = line.substr(6);
            lineStart = lineEnd + 1;
        }
        // A block without an event line, such as an SSE comment, is dropped and does not shift the
        // indexes the tests use.
        if (!event.name.empty())
            events.push_back(event);
    }
    return events;
}

// The body of a chunked response so far (the event stream), with the chunk sizes taken out.
std::string Dechunk(const std::string& body)
{
    // Walks from size line to size line. For "5\r\nhello\r\n" the line ends at 1, the size is 5,
    // "hello" is taken from 3, and at becomes 1 + 2 + 5 + 2 = 10, the start of the next chunk.
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string::npos)
            break;
        const std::size_t size = std::strtoul(body.substr(at, lineEnd - at).c_str(), nullptr, 16);
        // Stops at the closing chunk of size 0, and also at a chunk whose bytes have not all
        // arrived. Only whole chunks come out, and a later call with more bytes picks up the rest.
        if (size == 0 || lineEnd + 2 + size > body.size())
            break;
        out += body.substr(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return out;
}

// A number as JSON spells it here: the shortest text that reads back the same.
std::string Shortest(double value)
{
    char buffer[32];
    // to_chars writes no terminating zero; the end pointer it returns bounds the string. 47.5
    // becomes "47.5".
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A text search for the first key of that name, not a JSON parser. In {"seq":3,"valid":true} the
// field seq gives 3 and valid gives true. Strings come back with their quotes and with escapes as
// written, so expected values must be spelled the same way.
std::string JsonField(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size();
    std::size_t end = start;
    if (json[start] == '"') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        for (end = start + 1; end < json.size() && json[end] != '"'; ++end)
            if (json[end] == '\\')
                ++end;
        return json.substr(start, end + 1 - start);
    }
    end = json.find_first_of(",}", start);
    return json.substr(start, end - start);
}

}  // namespace

TEST_F(LiveServerTest, KmlRoutesCarryTheBytesOfThePanelsFiles)
{
    UseReplay(kFlight);
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend&) {
                     // Before the first block: no position to send, and no path.
                     EXPECT_EQ(Request(m_port, "GET", "/live.kml").status, 503);
                     EXPECT_EQ(Request(m_port, "GET", "/path.kml").status, 404);
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) {
                     // Tracking off: the document still follows the sample, and no file appears.
                     const Reply live = Request(m_port, "GET", "/live.kml");
                     EXPECT_EQ(live.status, 200);
                     EXPECT_EQ(Header(live, "Content-Type"), "application/vnd.google-earth.kml+xml");
                     // The expected bytes are rendered from the sample the panel holds now. No
                     // wait lies between the request and this line, so both speak of the same
                     // sample.
                     EXPECT_EQ(live.body, FreshTrackFileBytes(dlg.m_sample));
                     EXPECT_EQ(live.body.size(), 736u);
                     EXPECT_FALSE(Exists(kTrackFile));
                     // Switched on only after the check that no file exists; from here on the
                     // route can be compared with the file the panel writes.
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(1000); },
                 [&](HeadlessBackend&) { EXPECT_EQ(Request(m_port, "GET", "/live.kml").body, ReadBytes(kTrackFile)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_TILT_SLIDER, 3550)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_RANGE_SLIDER, 12000)); },
                 [&](HeadlessBackend& ui) { ui.Wait(1000); },
                 [&](HeadlessBackend&) {
                     // The sliders' camera, patched into both the same way.
                     const std::string file = ReadBytes(kTrackFile);
                     // The slider counts hundredths: 3550 is shown as 35.50. Checking the file
                     // first makes sure that the comparison below is made with the moved camera
                     // and not with the old one.
                     EXPECT_NE(file.find("<tilt>35.50</tilt>"), std::string::npos);
                     EXPECT_EQ(Request(m_port, "GET", "/live.kml").body, file);
                     // Exchange cannot tell that a HEAD answer is complete, since it waits for the
                     // 736 bytes announced. The Connection: close that Request sends is what ends
                     // the reading early.
                     const Reply head = Request(m_port, "HEAD", "/live.kml");
                     EXPECT_EQ(head.status, 200);
                     EXPECT_EQ(Header(head, "Content-Length"), "736");
                     EXPECT_EQ(head.body, "");
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend&) {
                     // Recording with no point yet: header and footer, as "Get File Path" would write.
                     std::ifstream golden(std::string(VANTREL_KML_GOLDEN_DIR) + "/path_empty.kml", std::ios::binary);
                     // Opened as binary so that the line ends stay as they are in the file; the
                     // empty braces are the end-of-stream iterator.
                     const std::string empty{std::istreambuf_iterator<char>(golden), {}};
                     EXPECT_EQ(Request(m_port, "GET", "/path.kml").body, empty);
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(400000); },  // 120 kt: a point every 30 s
                 [&](HeadlessBackend& ui) {
                     // Asked before the button is clicked, so the route answers from a recording
                     // still under way, and the file written next must hold the same bytes.
                     const Reply path = Request(m_port, "GET", "/path.kml");
                     EXPECT_EQ(path.status, 200);
                     EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH));
                     EXPECT_EQ(path.body, ReadBytes(kPathFile));
                     // 400 s with a point every 30 s make about 13 points, enough to ask for more
                     // than 10 lines beyond the 38. It keeps the comparison above from passing on
                     // a nearly empty path.
                     EXPECT_GT(SplitCrLf(path.body).size(), 38u + 10u) << "too few points recorded";
                 },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(5000);
                     // Finished: the last recording stays served.
                     EXPECT_EQ(Request(m_port, "GET", "/path.kml").body, ReadBytes(kPathFile));
                 },
             });
}

TEST_F(LiveServerTest, LoaderPointsAtLiveKmlOfTheHostTheClientAsked)
{
    struct HostCase {
        const char* host;
        int status;
    };
    // The server listens on loopback here, so only loopback names are served (see HostTable).
    const HostCase cases[] = {
        {"localhost:8127", 200}, {"127.0.0.2:8127", 200}, {"[::1]:8127", 200},
        {"evil\"><a>", 400},     {"a b", 400},            {"x/y", 400},
    };
    for (const HostCase& c : cases) {
        const Reply loader = Request(m_port, "GET", "/earth.kml", c.host);
        EXPECT_EQ(loader.status, c.status) << c.host;
        if (c.status != 200)
            continue;
        // The file loader's document with the http: URL in place of the file: one.
        std::string expected = NetworkLinkDocument("/x");
        const std::string fileHref = "<href>" + FileUrlFromPath("/x") + "</href>";
        expected.replace(expected.find(fileHref), fileHref.size(),
                         "<href>http://" + std::string(c.host) + "/live.kml</href>");
        // Beside it, the traffic's own link, at the same host.
        std::string body = loader.body;
        const std::size_t second = body.find("    <NetworkLink>", body.find("</NetworkLink>"));
        ASSERT_NE(second, std::string::npos) << body;
        const std::size_t secondEnd = body.find("</NetworkLink>\r\n", second) + 16;
        EXPECT_NE(body.substr(second, secondEnd - second).find("<href>http://" + std::string(c.host) + "/traffic.kml</href>"),
                  std::string::npos)
            << body;
        body.erase(second, secondEnd - second);
        EXPECT_EQ(body, expected) << c.host;
    }
}

TEST_F(LiveServerTest, PositionAndEventsFollowEveryBlock)
{
    UseReplay(kFlight);
    std::vector<std::int64_t> blockMs;  // the time of every block, in order
    SetSimBlockTap([&](std::int64_t ms, const SimValues&) {
        blockMs.push_back(ms);
        m_feed.OnBlock(ms);
    });
    // The replay row a block of that time carries.
    auto rowAt = [](std::int64_t ms) {
        std::size_t i = 0;
        while (i + 1 < kFlight.size() && kFlight[i + 1].timeS * 1000 <= static_cast<double>(ms))
            ++i;
        return kFlight[i];
    };
    auto expectRow = [&](const std::string& json, std::size_t seq) {
        ASSERT_GE(blockMs.size(), seq);
        const ReplayLine row = rowAt(blockMs[seq - 1]);
        EXPECT_EQ(JsonField(json, "seq"), std::to_string(seq));
        EXPECT_EQ(JsonField(json, "time_ms"), std::to_string(blockMs[seq - 1]));
        EXPECT_EQ(JsonField(json, "valid"), "true");
        EXPECT_EQ(std::stod(JsonField(json, "latitude_deg")), row.latitudeDeg);
        EXPECT_EQ(std::stod(JsonField(json, "longitude_deg")), row.longitudeDeg);
        EXPECT_EQ(std::stod(JsonField(json, "heading_deg")), row.headingDeg);
        EXPECT_EQ(std::stod(JsonField(json, "altitude_ft")), row.altitudeFt);
        EXPECT_EQ(std::stod(JsonField(json, "ground_altitude_m")), row.groundAltitudeM);
        EXPECT_EQ(std::stod(JsonField(json, "ground_velocity_kt")), row.groundVelocityKt);
    };

    CPanelDlg dlg;
    int fd = -1;
    std::size_t seqAtConnect = 0;
    std::string stream;
    auto readEvents = [&](std::size_t count) {
        stream += ReadUntil(fd, livetest::kAnswerWaitMs, [&](const std::string& more) {
            return ParseEvents(Dechunk(ParseReply(stream + more).body)).size() >= count;
        });
        return ParseEvents(Dechunk(ParseReply(stream).body));
    };
    Run(dlg, {
                 [&](HeadlessBackend& ui) {
                     // Before the first block: no position, and the panel's own texts.
                     const Reply json = Request(m_port, "GET", "/position.json");
                     EXPECT_EQ(JsonField(json.body, "valid"), "false");
                     EXPECT_EQ(JsonField(json.body, "status"), "\"test .... !\"");
                     EXPECT_EQ(JsonField(json.body, "position"), "\"test .... !\"");
                     EXPECT_TRUE(ui.Click(IDC_LOOP));
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(3000); },
                 [&](HeadlessBackend&) {
                     ASSERT_GE(blockMs.size(), 2u);
                     const std::size_t seq = blockMs.size();
                     const Reply json = Request(m_port, "GET", "/position.json");
                     EXPECT_EQ(Header(json, "Content-Type"), "application/json");
                     expectRow(json.body, seq);
                     EXPECT_EQ(JsonField(json.body, "status"), "\"Object data received\"");
                     // The position line, its tabs escaped.
                     std::string line = dlg.m_strPosition.GetString();
                     for (std::size_t at; (at = line.find('\t')) != std::string::npos;)
                         line.replace(at, 1, "\\t");
                     EXPECT_EQ(JsonField(json.body, "position"), "\"" + line + "\"");

                     fd = Connect(m_port);
                     ASSERT_GE(fd, 0);
                     SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                     const std::vector<Event> events = readEvents(2);
                     ASSERT_EQ(events.size(), 2u) << stream;
                     EXPECT_EQ(Header(ParseReply(stream), "Content-Type"), "text/event-stream");
                     // The trail: one point per block so far, then the current position.
                     std::string trail = "{\"points\":[";
                     for (std::size_t i = 0; i < seq; ++i) {
                         const ReplayLine row = rowAt(blockMs[i]);
                         trail += (i == 0 ? "[" : ",[") + Shortest(row.latitudeDeg) + "," +
                                  Shortest(row.longitudeDeg) + "]";
                     }
                     trail += "]}";
                     EXPECT_EQ(events[0].name, "trail");
                     EXPECT_EQ(events[0].data, trail);
                     EXPECT_EQ(events[1].name, "position");
                     EXPECT_EQ(events[1].id, std::to_string(seq));
                     EXPECT_EQ(events[1].data, json.body);
                     seqAtConnect = seq;
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend&) {
                     // Every block since, in order, each as /position.json gave it.
                     const std::size_t seq = blockMs.size();
                     ASSERT_GT(seq, seqAtConnect);
                     const std::vector<Event> events = readEvents(2 + seq - seqAtConnect);
                     ASSERT_EQ(events.size(), 2 + seq - seqAtConnect) << stream;
                     for (std::size_t i = 2; i < events.size(); ++i) {
                         EXPECT_EQ(events[i].name, "position");
                         EXPECT_EQ(events[i].id, std::to_string(std::stoul(events[i - 1].id) + 1));
                         expectRow(events[i].data, std::stoul(events[i].id));
                     }
                     EXPECT_EQ(events.back().data, Request(m_port, "GET", "/position.json").body);
                     EXPECT_EQ(m_server.OpenStreams(), 1);
                 },
             });
    if (fd >= 0)
        Close(fd);
}

// GDAL is the build machine's (Debian's gdal-bin): not a Windows program.
#if !defined(_WIN32)
TEST_F(LiveServerTest, GdalReadsTheKmlRoutesOverHttp)
{
    if (std::system("ogrinfo --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ogrinfo is not installed";
    UseReplay(kFlight);
    CPanelDlg dlg;
    // skip: the KML driver GDAL is not to use, so that the other one reads.
    auto ogrinfo = [&](const std::string& route, const char* skip) {
        const std::string command = std::string("ogrinfo --config OGR_SKIP ") + skip +
                                    " -ro -al /vsicurl/http://127.0.0.1:" + std::to_string(m_port) + route +
                                    " > ogrinfo.txt 2>&1";
        const int status = std::system(command.c_str());
        const std::string report = ReadBytes("ogrinfo.txt");
        EXPECT_EQ(status, 0) << route << ":\n" << report;
        return report;
    };
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) { ui.Wait(100000); },
                 [&](HeadlessBackend&) {
                     for (const char* skip : {"KML", "LIBKML"}) {
                         const std::string live = ogrinfo("/live.kml", skip);
                         EXPECT_NE(live.find("POINT"), std::string::npos) << live;
                         EXPECT_NE(live.find("-122.244 47.503"), std::string::npos) << live;
                         const std::string path = ogrinfo("/path.kml", skip);
                         EXPECT_NE(path.find("LINESTRING"), std::string::npos) << path;
                     }
                     // The loader is a bare network link, as the file loader is: GDAL's own KML
                     // driver opens it (LIBKML's wants a container at the root).
                     const std::string loader = ogrinfo("/earth.kml", "LIBKML");
                     EXPECT_NE(loader.find("using driver `KML' successful"), std::string::npos) << loader;
                 },
             });
}
#endif

TEST_F(LiveServerTest, EveryOkAnswerIsOfTheMomentAndOfItsStatedType)
{
    PublishBlock(m_feed);
    m_feed.OnPathStarted();  // so that /path.kml has a recording to answer with
    for (const char* route : {"/", "/live.kml", "/path.kml", "/earth.kml", "/position.json", "/events"}) {
        // The stream does not end by itself, yet this returns soon: with no Content-Length,
        // WholeResponse is satisfied by the headers, and Exchange then listens for only another
        // 100 ms.
        const Reply reply = Request(m_port, "GET", route);
        EXPECT_EQ(reply.status, 200) << route;
        EXPECT_EQ(Header(reply, "Cache-Control"), "no-store") << route;
        EXPECT_EQ(Header(reply, "X-Content-Type-Options"), "nosniff") << route;
    }
}

TEST_F(LiveServerTest, RangeIsIgnoredAndEveryRouteAnswersWhole)
{
    PublishBlock(m_feed);
    m_feed.OnPathStarted();
    // Builds "bytes=0-0,0-1,0-2" and so on up to 0-399: 400 overlapping ranges in one header.
    const std::string kManyRanges = [] {
        std::string ranges = "bytes=0-0";
        for (int i = 1; i < 400; ++i)
            ranges += ",0-" + std::to_string(i);
        return ranges;
    }();
    struct RangeCase {
        const char* name;
        std::string range;
    };
    const RangeCase cases[] = {
        {"PastTheEnd", "bytes=623810-627905"}, {"FarPastTheEnd", "bytes=100000000-100000100"},
        {"Inside", "bytes=2-9"},               {"Suffix", "bytes=-10"},
        {"Open", "bytes=5-"},                  {"Many", kManyRanges},
    };
    for (const char* route : {"/", "/path.kml", "/live.kml"}) {
        // The page is the program's own bytes; the documents are as the route renders them.
        const std::string whole = std::string(route) == "/" ? std::string(LivePageHtml()) : Request(m_port, "GET", route).body;
        // An empty reference would let a route that sends nothing pass every comparison below.
        ASSERT_FALSE(whole.empty()) << route;
        for (const RangeCase& c : cases) {
            const Reply reply = ParseReply(Exchange(m_port, std::string("GET ") + route +
                                                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + c.range +
                                                                "\r\nConnection: close\r\n\r\n"));
            // Plain 200, neither 206 for a part nor 416 for a range past the end. Together with
            // the missing Content-Range and the full length, it tells the client that it has the
            // whole document.
            EXPECT_EQ(reply.status, 200) << route << " " << c.name;
            EXPECT_EQ(Header(reply, "Content-Range"), "") << route << " " << c.name;
            EXPECT_EQ(Header(reply, "Content-Length"), std::to_string(whole.size())) << route << " " << c.name;
            // Compared inside EXPECT_TRUE so that a failure prints the size and not two whole
            // documents.
            EXPECT_TRUE(reply.body == whole) << route << " " << c.name << ": " << reply.body.size() << " bytes";
        }
    }
}

// Which Host is served: on a loopback address only names of loopback (a web page elsewhere could
// otherwise reach the server through a name of its own that resolves to 127.0.0.1); on any other
// address every well-formed name. The loopback column runs against this fixture's server; the
// other column through the same request handling with a non-loopback address.
TEST_F(LiveServerTest, HostTable)
{
    struct HostCase {
        const char* host;
        int onLoopback;
        int elsewhere;
    };
    // 421 marks a well-formed name that is not of loopback, 400 a malformed one, which fails in
    // both columns. "127.evil.example" only begins like an address and is a name, hence 421. Port
    // 65535 is accepted while 0 and 65536 are not, and an IPv6 address needs its brackets.
    const HostCase cases[] = {
        {"localhost", 200, 200},        {"LocalHost:18127", 200, 200}, {"127.0.0.1", 200, 200},
        {"127.0.0.2", 200, 200},        {"127.0.0.2:80", 200, 200},    {"127.255.255.254:65535", 200, 200},
        {"[::1]", 200, 200},            {"[::1]:8127", 200, 200},      {"evil.example", 421, 200},
        {"evil.example:18127", 421, 200}, {"127.evil.example", 421, 200}, {"localhost.evil.example", 421, 200},
        {"192.168.1.20:8127", 421, 200}, {"[fe80::1]:8127", 421, 200}, {"[::ffff:127.0.0.1]", 421, 200},
        {"127.0.0.1:18137:99", 400, 400}, {"127.0.0.1:0", 400, 400},   {"127.0.0.1:65536", 400, 400},
        {"127.0.0.1:", 400, 400},       {"127.0.0.1:+80", 400, 400},   {"::1", 400, 400},
        {"[::1", 400, 400},             {"[::1]x", 400, 400},          {"[nothost]:80", 400, 400},
        {"a b", 400, 400},              {"evil\"><a>", 400, 400},      {"x/y", 400, 400},
    };
    for (const HostCase& c : cases) {
        // One route that puts the host into its answer and one that does not, so the rule is seen
        // to belong to the request and not to the loader. No block has been published;
        // /position.json answers 200 even so.
        for (const char* route : {"/earth.kml", "/position.json"}) {
            const std::string request =
                std::string("GET ") + route + " HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n";
            const Reply loopback = ParseReply(Exchange(m_port, request));
            EXPECT_EQ(loopback.status, c.onLoopback) << c.host << " " << route;
            // Gets the answer as bytes without a socket; false stands for a server that is not on
            // a loopback address.
            const Reply elsewhere = ParseReply(LiveServerAnswers(m_feed, request, false));
            EXPECT_EQ(elsewhere.status, c.elsewhere) << c.host << " " << route;
            if (c.onLoopback == 200 && std::string(route) == "/earth.kml") {
                // The host is repeated as it was sent, capitals and port included:
                // "LocalHost:18127" keeps its spelling.
                EXPECT_NE(loopback.body.find("<href>http://" + std::string(c.host) + "/live.kml</href>"),
                          std::string::npos) << c.host;
            }
            if (c.onLoopback != 200) {
                EXPECT_EQ(loopback.body, "") << c.host;
            }
        }
    }
    // Whatever the Host, a path that does not exist is 404.
    EXPECT_EQ(Request(m_port, "GET", "/nothing", "evil.example").status, 404);
}

TEST_F(LiveServerTest, PipelinedRequestsAreAllAnsweredInOrder)
{
    PublishBlock(m_feed);
    const std::string json = Request(m_port, "GET", "/position.json").body;
    const std::string live = Request(m_port, "GET", "/live.kml").body;
    // A server that waits for more before answering sits out its read deadline, here far beyond
    // the test's wait: the answers would not all be there.
    m_server.SetReadTimeout(600);
    const int fd = Connect(m_port);
    ASSERT_GE(fd, 0);
    // Three requests in one write; the last one closes.
    ASSERT_TRUE(SendAll(fd, "GET /position.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                            "HEAD /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                            "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    const std::string bytes = ReadUntil(fd, kAnswerWaitMs, [](const std::string&) { return false; });
    Close(fd);

    std::vector<Reply> replies;
    for (std::size_t at = 0; at < bytes.size();) {
        Reply reply = ParseReply(bytes.substr(at));
        if (reply.status == 0)
            break;
        const std::string lengthText = Header(reply, "Content-Length");
        const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
        const bool bHead = replies.size() == 1;
        reply.body = reply.body.substr(0, bHead ? 0 : length);
        at += reply.headers.size() + 2 + reply.body.size();
        replies.push_back(reply);
    }
    ASSERT_EQ(replies.size(), 3u) << bytes.substr(0, 400);
    EXPECT_EQ(replies[0].body, json);
    EXPECT_EQ(Header(replies[1], "Content-Length"), "736");
    EXPECT_EQ(replies[1].body, "");
    EXPECT_EQ(replies[2].body, live);
}

TEST_F(LiveServerTest, StreamsBeyondTheirSlotsGet503UntilOneCloses)
{
    // From as many addresses as the slots need, each within its share; the extra one from one
    // more address, so that it is the total that turns it away.
    auto openStream = [&](int& fd, int fromHost) {
        fd = ConnectFrom(fromHost, m_port);
        SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return ParseReply(ReadUntil(fd, kAnswerWaitMs, [](const std::string& b) { return b.find("\r\n\r\n") != b.npos; }));
    };
    std::vector<int> fds(CLiveServer::kMaxStreams);
    for (int i = 0; i < CLiveServer::kMaxStreams; ++i)
        ASSERT_EQ(openStream(fds[static_cast<std::size_t>(i)], ClientHost(i, 2, CLiveServer::kMaxStreamsPerAddress)).status, 200);
    const int extraHost = ClientHost(CLiveServer::kMaxStreams, 2, CLiveServer::kMaxStreamsPerAddress);
    int extra = -1;
    const Reply refused = openStream(extra, extraHost);
    Close(extra);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(m_server.OpenStreams(), CLiveServer::kMaxStreams);

    // A client that leaves gives its slot back without a block to write (one that waited for a
    // write to fail would never free it here).
    Close(fds.back());
    fds.pop_back();
    const auto closed = std::chrono::steady_clock::now();
    int status = 0;
    while (status != 200 && std::chrono::steady_clock::now() - closed < std::chrono::milliseconds(kAnswerWaitMs)) {
        const Reply again = openStream(extra, extraHost);
        status = again.status;
        if (status == 200)
            fds.push_back(extra);
        else
            Close(extra);
    }
    EXPECT_EQ(status, 200) << "the slot was not given back";
    for (int fd : fds)
        Close(fd);
}

namespace {

// A clock the test moves by hand and the server's threads read.
struct HandClock {
    std::atomic<std::int64_t> nowMs{1000000};
    void Advance(std::int64_t ms) { nowMs += ms; }
};

// One /events stream of a server of the test's own, read as it comes.
struct StreamReader {
    int fd = -1;
    std::string bytes;

    // Reads until done(body so far, chunks taken out) holds, or for as long as a test waits for
    // what should come; the body.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done)
    {
        bytes += livetest::ReadUntil(fd, livetest::kAnswerWaitMs, [&](const std::string& more) {
            return done(Dechunk(ParseReply(bytes + more).body));
        });
        return Dechunk(ParseReply(bytes).body);
    }
};

// A data block published with a 40 KB status text, so that a few hundred events overflow the
// sockets' buffers (which grow to some MB on loopback).
void PublishBulkyBlock(CLiveFeed& feed, double latDeg)
{
    static const std::string s_status(40000, 's');
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = true;
    view.block.latitude = latDeg;
    view.status = s_status;
    feed.OnBlock(0);
    feed.OnPanelView(view);
}

}  // namespace

// A stream that has written nothing for kKeepAliveSeconds gets a keep-alive comment, and not a
// millisecond before: the server's stream clock is moved by hand, so no test waits 15 s.
TEST(LiveServerStream, KeepAliveCommentAfterTheQuietIntervalAndNotBefore)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    HandClock clock;
    server.SetStreamClock([&clock] { return clock.nowMs.load(); });
    std::string why;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0, why)) << why;
    server.Start();
    StreamReader stream;
    stream.fd = Connect(server.Port());
    ASSERT_GE(stream.fd, 0);
    SendAll(stream.fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    stream.ReadUntil([](const std::string& body) { return !ParseEvents(body).empty(); });  // the trail

    constexpr std::int64_t kQuietMs = CLiveServer::kKeepAliveSeconds * 1000LL;
    clock.Advance(kQuietMs - 1);
    server.SendKeepAlives();
    // The first block's events after it (its position, then the data's status): a comment
    // queued before would come first.
    PublishBlock(feed);
    auto hasStatus = [](const std::string& b) {
        const std::vector<Event> events = ParseEvents(b);
        return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.name == "status"; });
    };
    std::string body = stream.ReadUntil(hasStatus);
    ASSERT_TRUE(hasStatus(body)) << body;
    EXPECT_EQ(body.find(": keep-alive"), std::string::npos) << "a comment before the interval was over";

    clock.Advance(kQuietMs);  // quiet since the block's event
    server.SendKeepAlives();
    body = stream.ReadUntil([](const std::string& b) { return b.find(": keep-alive\n\n") != std::string::npos; });
    EXPECT_NE(body.find(": keep-alive\n\n"), std::string::npos) << body.substr(body.size() > 300 ? body.size() - 300 : 0);
    Close(stream.fd);
    server.Stop();
}

// A stream whose client does not keep up loses the oldest waiting messages, never the newest:
// once it reads again, its last event is the last block.
TEST(LiveServerStream, AFullQueueDropsTheOldestMessageAndTheNewestArrives)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0, why)) << why;
    server.Start();
    StreamReader stream;
    stream.fd = Connect(server.Port(), 2048);
    ASSERT_GE(stream.fd, 0);
    SendAll(stream.fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    stream.ReadUntil([](const std::string& body) { return !ParseEvents(body).empty(); });

    // 200 blocks of 4 KB each while the client reads nothing: far more than the sockets' buffers
    // and the queue hold. Each waits a moment so that the server sees (nearly) every one.
    constexpr int kBlocks = 200;
    for (int i = 1; i <= kBlocks; ++i) {
        PublishBulkyBlock(feed, i * 1e-3);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Each event is a chunk of its own, so its id line is never cut by a chunk's size line.
    const std::string newest = std::to_string(kBlocks);
    stream.bytes += livetest::ReadUntil(stream.fd, livetest::kAnswerWaitMs, [&](const std::string& more) {
        // Only the tail is new since the last look (an event is some 40 KB).
        return more.find("\nid: " + newest + "\n", more.size() > 90000 ? more.size() - 90000 : 0) != std::string::npos;
    });
    // ... and the rest of that event.
    const std::string body = stream.ReadUntil([&](const std::string& b) {
        const std::vector<Event> events = ParseEvents(b);
        return !events.empty() && events.back().id == newest;
    });
    const std::vector<Event> events = ParseEvents(body);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, newest) << "the newest block was dropped";
    // Some were dropped on the way: the queue was full, so the rule above was put to the test.
    const auto positions = std::count_if(events.begin(), events.end(), [](const Event& e) { return e.name == "position"; });
    EXPECT_LT(positions, kBlocks) << "the stream never backed up";
    Close(stream.fd);
    server.Stop();
}
