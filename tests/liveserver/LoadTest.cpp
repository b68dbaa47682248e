// The server under load beside a panel ticking every millisecond on the real clock with tracking
// on: 100 clients polling /live.kml and 20 on /events for 60 s. Every request must succeed with a
// whole live-track document that is the fresh document of its own sample (nothing torn between two
// samples), the tick rate must be neither halved nor doubled beside the server (it prints the
// figure, within 10% on a healthy machine), and memory must stay flat. Slow: registered only with -DVANTREL_SLOW_TESTS=ON (label "slow").
#include "LiveServerTestSupport.h"

#include "kml/TrackDocument.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

using namespace livetest;

namespace {

// Each poller sleeps this long after its answer has come, so the pause is added to the request's
// own time: one thread makes fewer than 100 requests a second, and all 100 together fewer than
// 10000.
constexpr int kPollers = 100;
constexpr int kStreams = 20;
constexpr auto kPollEvery = std::chrono::milliseconds(10);
constexpr std::int64_t kBaselineMs = 10000;
constexpr std::int64_t kLoadMs = 60000;

// Whether doc is the fresh live-track document of the fix its placemark and heading show.
bool IsWholeFreshDocument(const std::string& doc)
{
    PositionFix fix{};
    const std::size_t at = doc.find("<coordinates>");
    const std::size_t headingAt = doc.find("<heading>");
    // Both searches are checked before their offsets are added to c_str(): with npos the pointer
    // would lie outside the text.
    if (doc.size() != 736 || at == std::string::npos || headingAt == std::string::npos)
        return false;
    // KML writes longitude before latitude, so lon is filled first. The counts 2 and 1 demand that
    // every value was converted; a document cut off inside a number's tag is refused here.
    if (std::sscanf(doc.c_str() + at, "<coordinates>%lf,%lf", &fix.lon, &fix.lat) != 2 ||
        std::sscanf(doc.c_str() + headingAt, "<heading>%d", &fix.heading) != 1)
        return false;
    // Rendering the parsed values again and comparing every byte catches what the two searches do
    // not look at: any other part of the text that does not follow from this longitude, latitude
    // and heading makes the result false.
    return TrackDocumentText(fix) == doc;
}

// Counts the panel's ticks and passes them on to the feed when asked to.
class TickCounter final : public IPanelTap {
public:
    void OnPanelView(const PanelTapView& view) override
    {
        // Relaxed order is enough, since the steps only take differences of the count and no other
        // data is handed over through it.
        m_ticks.fetch_add(1, std::memory_order_relaxed);
        if (m_pFeed != nullptr)
            m_pFeed->OnPanelView(view);
    }
    // Path events stop here even while m_pFeed is set: the load asks only for /live.kml and
    // /events, which this test feeds through OnPanelView and the block tap.
    void OnPathStarted() override {}
    void OnPathPoint(const PositionFix&) override {}
    void OnPathFinished() override {}

    std::atomic<long> m_ticks{0};
    // Null during the baseline, so those ticks do no feed work. The load step sets it, and the
    // feed must then live until the tap is taken away.
    CLiveFeed* m_pFeed = nullptr;
};

}  // namespace

TEST_F(PanelTest, LoadOfPollersAndStreamsLeavesTheTickAndMemoryAlone)
{
    SteadyClock realClock;
    ScopedClock scopedClock(realClock);
    SetSimEndpointFactory([] { return MakeDemoEndpoint(); });
    TickCounter counter;
    SetPanelTap(&counter);
    CLiveFeed feed;
    CLiveServer server(feed);

    double baselineTicksPerS = 0, loadTicksPerS = 0;
    std::atomic<long> requests{0}, failures{0}, events{0}, streamFailures{0};
    long rssAt10sKiB = 0, rssPeakAfterKiB = 0;

    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, ".001")); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) {
                     // Without the server: the panel alone.
                     const long before = counter.m_ticks.load();
                     ui.Wait(kBaselineMs);
                     baselineTicksPerS = (counter.m_ticks.load() - before) * 1000.0 / kBaselineMs;
                 },
                 [&](HeadlessBackend& ui) {
                     std::string why;
                     ASSERT_TRUE(server.Bind("127.0.0.1", 0, why)) << why;
                     server.Start();
                     counter.m_pFeed = &feed;
                     SetSimBlockTap([&feed](std::int64_t ms, const SimValues&) { feed.OnBlock(ms); });
                     const int port = server.Port();
                     std::atomic<bool> bStop{false};
                     std::vector<std::thread> threads;
                     for (int i = 0; i < kPollers; ++i) {
                         threads.emplace_back([&] {
                             while (!bStop.load()) {
                                 const Reply r = Request(port, "GET", "/live.kml", "127.0.0.1", 0);
                                 requests++;
                                 // 503 only until the first block since the tap was installed.
                                 const bool bNoBlockYet = r.status == 503 && feed.Latest()->seq == 0;
                                 if (!bNoBlockYet && (r.status != 200 || !IsWholeFreshDocument(r.body)))
                                     failures++;
                                 std::this_thread::sleep_for(kPollEvery);
                             }
                         });
                     }
                     for (int i = 0; i < kStreams; ++i) {
                         threads.emplace_back([&, i] {
                             // Readers on addresses of their own, each within its share of streams.
                             const int fd = ConnectFrom(ClientHost(i, 2, CLiveServer::kMaxStreamsPerAddress), port);
                             SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                             char buffer[16384];
                             while (!bStop.load()) {
                                 if (!WaitReadable(fd, 1000))
                                     continue;
                                 const long n = ReceiveSome(fd, buffer, sizeof buffer);
                                 if (n <= 0) {
                                     if (!bStop.load())
                                         streamFailures++;
                                     break;
                                 }
                                 const std::string_view text(buffer, static_cast<std::size_t>(n));
                                 for (std::size_t at = 0; (at = text.find("event: position", at)) != text.npos; ++at)
                                     events++;
                             }
                             Close(fd);
                         });
                     }
                     std::thread meter([&] {
                         for (int s = 1; !bStop.load(); ++s) {
                             std::this_thread::sleep_for(std::chrono::seconds(1));
                             const long rss = ResidentKiB();
                             if (s == 10)
                                 rssAt10sKiB = rss;
                             else if (s > 10)
                                 rssPeakAfterKiB = std::max(rssPeakAfterKiB, rss);
                         }
                     });
                     const long before = counter.m_ticks.load();
                     ui.Wait(kLoadMs);
                     loadTicksPerS = (counter.m_ticks.load() - before) * 1000.0 / kLoadMs;
                     bStop = true;
                     for (std::thread& t : threads)
                         t.join();
                     meter.join();
                 },
             });
    server.Stop();
    SetSimBlockTap(nullptr);
    SetPanelTap(nullptr);

    const double tickRatio = loadTicksPerS / baselineTicksPerS;
    const double rssRatio = static_cast<double>(rssPeakAfterKiB) / static_cast<double>(rssAt10sKiB);
    std::cout << "load: " << requests.load() << " /live.kml requests (" << requests.load() * 1000.0 / kLoadMs
              << "/s), " << failures.load() << " failed; " << events.load() << " position events on " << kStreams
              << " streams, " << streamFailures.load() << " streams lost\n"
              << "ticks: " << baselineTicksPerS << "/s alone, " << loadTicksPerS << "/s under load (" << tickRatio
              << "x)\n"
              << "resident memory: " << rssAt10sKiB << " KiB at 10 s, peak " << rssPeakAfterKiB
              << " KiB after (" << rssRatio << "x)\n";
    RecordProperty("requests", std::to_string(requests.load()));
    RecordProperty("tick_ratio", std::to_string(tickRatio));
    RecordProperty("rss_ratio", std::to_string(rssRatio));

    EXPECT_GT(requests.load(), kPollers * 10);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(streamFailures.load(), 0);
    EXPECT_GT(events.load(), kStreams * 10);
    // The tick rate neither halved nor doubled: a bound no busy machine comes near. The figure
    // printed above is the one to read (bench/run.sh holds the like of it to 10%).
    EXPECT_GT(tickRatio, 0.5);
    EXPECT_LT(tickRatio, 2.0);
    EXPECT_LT(rssRatio, 1.1);
}
