// Requests the server must refuse with an error status and nothing else, and clients that try to
// hold its threads (slowloris) while the panel ticks every millisecond on the real clock.
#include "LiveServerTestSupport.h"

#include <atomic>
#include <fstream>
#include <thread>

using namespace livetest;

namespace {

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct BadRequestCase {
    const char* name;
    // Sent byte for byte. A std::string rather than a C string, because one row holds a raw NUL
    // that would otherwise end the request early.
    std::string request;
    int status;
    bool bCloses = false;  // the server closes the connection after its answer
};

std::string Repeat(char c, std::size_t n)
{
    // The parentheses matter: braces would select the constructor that takes a list of characters.
    return std::string(n, c);
}

// Gives n complete header lines with distinct names, so HeaderLines(2) is X-0 and X-1. The blank
// line that ends a header block is left out: the caller adds it, or withholds it to keep the
// request unfinished.
std::string HeaderLines(int n)
{
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += "X-" + std::to_string(i) + ": y\r\n";
    return lines;
}

const BadRequestCase kBadRequests[] = {
    {"OversizedRequestLine", "GET /" + Repeat('a', 9000) + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, true},
    {"LongRequestLine", "GET /" + Repeat('a', 5000) + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, true},
    // The request line's limit, CR LF not counted: "GET /" + 4082 bytes + " HTTP/1.1" is 4096 bytes,
    // taken (an unknown path); one byte more is 414.
    {"RequestLineAtTheLimit", "GET /" + Repeat('a', CLiveServer::kMaxRequestLineBytes - 14) + " HTTP/1.1\r\nHost: x\r\n\r\n",
     404},
    {"RequestLineOneOverTheLimit",
     "GET /" + Repeat('a', CLiveServer::kMaxRequestLineBytes - 13) + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, true},
    {"OversizedHeader", "GET /live.kml HTTP/1.1\r\nHost: x\r\nX-Big: " + Repeat('b', 9000) + "\r\n\r\n", 400, true},
    {"TenThousandHeaderLines", "GET /live.kml HTTP/1.1\r\nHost: x\r\n" + HeaderLines(10000) + "\r\n", 400, true},
    {"TooManyHeaderLines", "GET /live.kml HTTP/1.1\r\nHost: x\r\n" + HeaderLines(101) + "\r\n", 431, true},
    {"TwoHosts", "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, true},
    {"BodyOnGet", "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 400, true},
    {"ChunkedBody", "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400, true},
    // A coding that is not a final chunked leaves the body's end unknown: the bytes after it are
    // not answered as a request of their own.
    {"CodingNotChunked", "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: xchunked\r\n\r\n"
                         "GET /position.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, true},
    {"CodingIdentity", "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: identity\r\n\r\n"
                       "GET /position.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, true},
    {"ChunkedNotLast", "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400, true},
    {"NoHostOnHttp11", "GET /position.json HTTP/1.1\r\n\r\n", 400, true},
    {"HostWithZone", "GET /earth.kml HTTP/1.1\r\nHost: [::1%\"><x>]\r\n\r\n", 400},
    {"HostWithPlainZone", "GET /earth.kml HTTP/1.1\r\nHost: [fe80::1%eth0]:8127\r\n\r\n", 400},
    {"HostJunkAfterBracket", "GET /earth.kml HTTP/1.1\r\nHost: [::1]x\r\n\r\n", 400},
    {"HostBracketThenColonJunk", "GET /earth.kml HTTP/1.1\r\nHost: [::1]:80x\r\n\r\n", 400},
    {"UnknownMethod", "BREW /live.kml HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"Post", "POST /live.kml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 404},
    {"Put", "PUT /live.kml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 404},
    {"Delete", "DELETE /live.kml HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"Options", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"Trace", "TRACE / HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"DotDot", "GET /../live.kml HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"DotDotEncoded", "GET /%2e%2e/%2E%2E/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"DotDotAfterRoute", "GET /live.kml/../path.kml HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"Backslash", "GET /..\\live.kml HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"AbsoluteUri", "GET http://127.0.0.1/live.kml HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"NoSlash", "GET live.kml HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"NulEncoded", "GET /live.kml%00.txt HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    {"NulRaw", std::string("GET /live.kml\0 HTTP/1.1\r\nHost: x\r\n\r\n", 37), 400},
    {"NoVersion", "GET /live.kml\r\nHost: x\r\n\r\n", 400},
    {"UnknownPath", "GET /etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"DotIsNotAWildcard", "GET /liveXkml HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"RouteWithSuffix", "GET /live.kml.bak HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"RouteAsFolder", "GET /live.kml/ HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    {"EncodedRouteIsNoFile", "GET /%6c%69%76%65.kml/x HTTP/1.1\r\nHost: x\r\n\r\n", 404},
};

// Each row gets a new fixture and so its own server. No block is ever fed here, which is why the
// check that the server still answers asks for /position.json: /live.kml has nothing to send
// before the first block.
class BadRequestTest : public ::testing::TestWithParam<BadRequestCase> {
protected:
    void SetUp() override
    {
        std::string why;
        // Port 0 lets the system pick a free port, which Port() then reports. If binding fails,
        // the assertion ends SetUp and the test body does not run.
        ASSERT_TRUE(m_server.Bind("127.0.0.1", 0, why)) << why;
        m_server.Start();
    }
    // Declared before the server that is built on it, so it is constructed first and destroyed
    // last.
    CLiveFeed m_feed;
    CLiveServer m_server{m_feed};
};

}  // namespace

TEST_P(BadRequestTest, GetsAnErrorStatusAndNothingElse)
{
    const BadRequestCase& c = GetParam();
    std::string bytes;
    if (c.bCloses) {
        // Everything until the server closes, which it must do at once: well before half its
        // read deadline, which a server that waited for more of the request would sit out.
        constexpr int kClosedWithinMs = 500 * CLiveServer::kReadTimeoutSeconds;
        const int fd = Connect(m_server.Port());
        ASSERT_GE(fd, 0);
        SendAll(fd, c.request);
        const auto start = std::chrono::steady_clock::now();
        bytes = ReadUntil(fd, kClosedWithinMs, [](const std::string&) { return false; });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kClosedWithinMs)) << "still open";
        Close(fd);
    } else {
        bytes = Exchange(m_server.Port(), c.request);
    }
    const Reply reply = ParseReply(bytes);
    EXPECT_EQ(reply.status, c.status) << bytes.substr(0, 200);
    EXPECT_EQ(reply.body, "") << "the reply carries a body";
    const std::string length = Header(reply, "Content-Length");
    EXPECT_TRUE(length.empty() || length == "0") << length;
    EXPECT_EQ(Header(reply, "Content-Type"), "");
    // The server still answers afterwards.
    EXPECT_EQ(Request(m_server.Port(), "GET", "/position.json").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Table, BadRequestTest, ::testing::ValuesIn(kBadRequests),
                         [](const ::testing::TestParamInfo<BadRequestCase>& info) { return info.param.name; });

// Counts the panel's ticks and their largest gap, passing each view on to the feed.
class TickWatch final : public IPanelTap {
public:
    explicit TickWatch(CLiveFeed& feed) : m_feed(feed) {}
    void OnPanelView(const PanelTapView& view) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_bFrozen) {
            m_ticks++;
            m_maxGap = std::max(m_maxGap, now - m_last);
        }
        m_last = now;
        m_feed.OnPanelView(view);
    }
    void OnPathStarted() override { m_feed.OnPathStarted(); }
    void OnPathPoint(const PositionFix& fix) override { m_feed.OnPathPoint(fix); }
    void OnPathFinished() override { m_feed.OnPathFinished(); }

    // Starts counting afresh; Freeze stops counting (the step that ran the clients goes on).
    // The longest gap runs from Reset to Freeze: before the first tick and after the last too.
    void Reset() { m_ticks = 0, m_maxGap = {}, m_bFrozen = false, m_last = std::chrono::steady_clock::now(); }
    void Freeze()
    {
        if (!m_bFrozen)
            m_maxGap = std::max(m_maxGap, std::chrono::steady_clock::now() - m_last);
        m_bFrozen = true;
    }
    long Ticks() const { return m_ticks; }
    double MaxGapMs() const { return std::chrono::duration<double, std::milli>(m_maxGap).count(); }

private:
    CLiveFeed& m_feed;
    long m_ticks = 0;
    // Has a meaning only once m_ticks is above 0.
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_maxGap{};
    bool m_bFrozen = false;
};

TEST_F(LiveServerTest, SlowClientsNeitherStallThePanelNorLockOthersOut)
{
    // Slow clients trickling a header byte every 200 ms for 3 s, and connections that send
    // nothing at all: together fewer than the server's connections, so a real client gets in.
    constexpr int kSlowClients = 40;
    constexpr int kSilentClients = 20;
    static_assert(kSlowClients + kSilentClients < CLiveServer::kMaxConnections);
    constexpr auto kSlowFor = std::chrono::seconds(3);

    SteadyClock realClock;
    ScopedClock scopedClock(realClock);
    TickWatch watch(m_feed);
    SetPanelTap(&watch);
    UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;

    std::atomic<int> served{0};
    std::atomic<int> failed{0};
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, ".001")); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 // The first block: /live.kml has a position to send from then on.
                 [&](HeadlessBackend& ui) { ui.Wait(200); },
                 [&](HeadlessBackend& ui) {
                     ASSERT_GT(m_feed.Latest()->seq, 0u);
                     std::vector<std::thread> threads;
                     std::vector<int> silent;
                     for (int i = 0; i < kSilentClients; ++i)
                         silent.push_back(ConnectFrom(2, m_port));
                     for (int i = 0; i < kSlowClients; ++i) {
                         threads.emplace_back([&] {
                             const int fd = ConnectFrom(3, m_port);
                             SendAll(fd, "GET /live.kml HTTP/1.1\r\nHost: x\r\n");
                             const auto end = std::chrono::steady_clock::now() + kSlowFor;
                             while (std::chrono::steady_clock::now() < end && SendAll(fd, "X"))
                                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                             Close(fd);
                         });
                     }
                     // A well-behaved client keeps asking meanwhile.
                     threads.emplace_back([&] {
                         const auto end = std::chrono::steady_clock::now() + kSlowFor;
                         while (std::chrono::steady_clock::now() < end) {
                             const Reply r = Request(m_port, "GET", "/live.kml");
                             (r.status == 200 && r.body.size() == 736 ? served : failed)++;
                         }
                     });
                     watch.Reset();
                     ui.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kSlowFor).count());
                     watch.Freeze();
                     for (std::thread& t : threads)
                         t.join();
                     for (int fd : silent)
                         Close(fd);
                 },
             });
    SetPanelTap(&m_feed);

    // The tick never waited for the server: no pause anywhere near a read timeout (5 s); half
    // of one is a pause no busy machine puts between two ticks (how many ticks a busy machine
    // fits into the 3 s is its own affair).
    EXPECT_GT(watch.Ticks(), 0) << "the panel never ticked";
    EXPECT_LT(watch.MaxGapMs(), 500.0 * CLiveServer::kReadTimeoutSeconds) << "the panel stalled";
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(Request(m_port, "GET", "/live.kml").status, 200);
}

TEST(BadRequestMemory, EndlessHeaderLinesAreCutOffAndHoldNoMemory)
{
    CLiveFeed feed;
    PublishBlock(feed);
    CLiveServer server(feed);
    std::string why;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0, why)) << why;
    server.Start();
    const long before = ResidentKiB();
    // 64 MB of header lines on each of four connections, as fast as the server takes them.
    std::vector<std::thread> senders;
    std::atomic<long> sentKiB{0};
    std::vector<std::string> replies(4);
    for (std::string& reply : replies) {
        senders.emplace_back([&] {
            const int fd = Connect(server.Port());
            SendAll(fd, "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            const std::string block = HeaderLines(1000);
            for (std::size_t sent = 0; sent < (64u << 20) && SendAll(fd, block); sent += block.size())
                sentKiB += static_cast<long>(block.size() / 1024);
            reply = ReadUntil(fd, kAnswerWaitMs, WholeResponse);
            Close(fd);
        });
    }
    for (std::thread& t : senders)
        t.join();
    const long after = ResidentKiB();
    for (const std::string& reply : replies)
        EXPECT_EQ(ParseReply(reply).status, 400) << reply.substr(0, 100);
    // What the sockets' buffers hold, not the 256 MB offered.
    EXPECT_LT(sentKiB.load(), 4 * 16 * 1024) << "the server went on reading";
    EXPECT_LT(after - before, 8 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
    EXPECT_EQ(Request(server.Port(), "GET", "/live.kml").status, 200);
}
