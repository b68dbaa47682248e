// The server beside a panel ticking every millisecond on the real clock, with tracking on:
//   a flood of 64 keep-alive connections asking for the page must not halve or double the tick
//   rate;
//   500 connections that send nothing and 32 streams that never read, held for
//   VANTREL_SLOW_CLIENT_MS, must leave /position.json answering every request well inside the
//   server's read deadline, the tick rate neither halved nor doubled, memory bounded, the silent
//   connections ended by the server, and a stream its client closes must give its slot back.
// These are bounds a healthy machine, however busy, never comes near; the figures themselves
// (the tick rate within 10%, the slowest answer under 50 ms) are bench/run.sh's, which reads
// them from the properties these tests record.
// The normal suite holds the slow clients a little longer than the server's read deadline; the
// slow build (ctest -L slow) holds them 20 s.
#include "LiveServerTestSupport.h"

#include "tests/support/Wine.h"
#include "platform/system/ThreadPriority.h"

#include <atomic>
#include <thread>

using namespace livetest;

#ifndef VANTREL_SLOW_CLIENT_MS
#define VANTREL_SLOW_CLIENT_MS 6000
#endif

namespace {

// A bound under Wine, else the bound Windows and Linux are held to. Under Wine every socket call
// is a round trip to wineserver (about a millisecond: 500 connects take 360 ms where Linux takes
// 60); the 500 silent connections the server ends at its read deadline cost its one I/O thread
// from 0.5 to 3 s there, and whatever connects meanwhile waits behind them; the panel's timer
// waits its turn at wineserver too (0.63 to 1.15 of its rate measured beside the slow clients,
// on a machine loaded 12 of 15 cores). Wine's bounds still catch a thread held for a deadline
// (5 s) or a stalled panel.
double WineOr(double wineBound, double bound)
{
    return RunningUnderWine() ? wineBound : bound;
}

// The tick rate under load against alone, in the range a server that does not hold the panel up
// keeps on any machine: a panel that waits for the server's work loses far more than half.
void ExpectTickRateKept(double ratio, const std::string& what)
{
    EXPECT_GT(ratio, WineOr(0.25, 0.5)) << what;
    EXPECT_LT(ratio, WineOr(4.0, 2.0)) << what;
}

// Counts the panel's ticks, passing each view on to the feed.
class TickCounter final : public IPanelTap {
public:
    explicit TickCounter(CLiveFeed& feed) : m_feed(feed) {}
    void OnPanelView(const PanelTapView& view) override
    {
        m_ticks.fetch_add(1, std::memory_order_relaxed);
        m_feed.OnPanelView(view);
    }
    void OnPathStarted() override { m_feed.OnPathStarted(); }
    void OnPathPoint(const PositionFix& fix) override { m_feed.OnPathPoint(fix); }
    void OnPathFinished() override { m_feed.OnPathFinished(); }
    long Ticks() const { return m_ticks.load(); }

private:
    CLiveFeed& m_feed;
    std::atomic<long> m_ticks{0};
};

// Keep-alive clients asking for target over and over while bOn is set, as a load generator does:
// a few threads, each driving its share of the connections with poll. Counts whole answers.
class Flood {
public:
    Flood(int port, int connections, int threads, std::string target)
        : m_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    {
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, port, n = connections / threads, t] {
                // Each thread's connections from addresses of their own.
                Drive(port, n, 100 + t * (1 + n / CLiveServer::kMaxConnectionsPerAddress));
            });
    }
    ~Flood()
    {
        m_bEnd = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    std::atomic<bool> bOn{false};
    long Answers() const { return m_answers.load(); }

private:
    struct Connection {
        int fd = -1;
        std::string head;      // the answer's head so far
        std::size_t left = 0;  // body bytes still to come
        bool bWaiting = false;
    };

    void Drive(int port, int n, int firstHost)
    {
        // The flood stands for other programs: it runs behind the panel as the server's threads
        // do, so that on a small machine what the test sees is the server's weight on the tick,
        // not four busy client threads taking the panel's cores.
        LowerThisThreadPriority();
        std::vector<Connection> connections(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < connections.size(); ++i)
            connections[i].fd = ConnectFrom(ClientHost(static_cast<int>(i), firstHost), port);
        std::vector<char> buffer(1 << 16);
        while (!m_bEnd.load()) {
            if (!bOn.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::vector<int> fds;
            for (Connection& c : connections) {
                if (!c.bWaiting) {
                    c.bWaiting = SendAll(c.fd, m_request);
                    c.head.clear();
                    c.left = 0;
                }
                fds.push_back(c.fd);
            }
            std::vector<bool> ready;
            if (WaitAnyReadable(fds, ready, 100) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!ready[i])
                    continue;
                Connection& c = connections[i];
                const long got = ReceiveSome(c.fd, buffer.data(), buffer.size());
                if (got <= 0)
                    continue;
                std::size_t used = 0;
                if (c.head.find("\r\n\r\n") == std::string::npos) {
                    const std::size_t before = c.head.size();
                    c.head.append(buffer.data(), static_cast<std::size_t>(got));
                    const std::size_t end = c.head.find("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    const std::size_t at = c.head.find("Content-Length: ");
                    c.left = at == std::string::npos ? 0 : std::strtoul(c.head.c_str() + at + 16, nullptr, 10);
                    used = end + 4 - before;
                }
                const std::size_t body = static_cast<std::size_t>(got) - used;
                c.left -= std::min(c.left, body);
                if (c.left == 0) {
                    c.bWaiting = false;
                    m_answers++;
                }
            }
        }
        for (Connection& c : connections)
            Close(c.fd);
    }

    std::string m_request;
    std::atomic<bool> m_bEnd{false};
    std::atomic<long> m_answers{0};
    std::vector<std::thread> m_threads;
};

// Opens an /events stream and reads its head; the status it got.
int OpenStream(int port, int& fd, int fromHost = 1)
{
    fd = ConnectFrom(fromHost, port);
    SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Up to 30 s for the head: the server's threads run below the panel's priority, and beside a
    // heavy job (and the 500 connections being opened meanwhile) they may take long to get to it.
    return ParseReply(ReadUntil(fd, 30000, [](const std::string& b) { return b.find("\r\n\r\n") != b.npos; })).status;
}

// The panel at 1 ms with tracking, on the real clock; then body(ui) runs.
class TickingServerTest : public LiveServerTest {
protected:
    void RunTicking(const std::function<void(HeadlessBackend&)>& body)
    {
        SteadyClock realClock;
        ScopedClock scopedClock(realClock);
        SetPanelTap(&m_counter);
        UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 120});
        CPanelDlg dlg;
        Run(dlg, {
                     [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, ".001")); },
                     [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
                     [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                     [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                     [&](HeadlessBackend& ui) { ui.Wait(500); },
                     body,
                 });
        SetPanelTap(&m_feed);
    }

    // Ticks per second over the next ms of the panel's real time.
    double TickRate(HeadlessBackend& ui, std::int64_t ms)
    {
        const long before = m_counter.Ticks();
        ui.Wait(ms);
        return static_cast<double>(m_counter.Ticks() - before) * 1000.0 / static_cast<double>(ms);
    }

    // Ticks per second while the panel runs until done holds (looked at every 100 ms, from
    // minMs on), or for maxMs at most; ranMs is how long it ran.
    double TickRateUntil(HeadlessBackend& ui, std::int64_t minMs, std::int64_t maxMs,
                         const std::function<bool()>& done, std::int64_t& ranMs)
    {
        const long before = m_counter.Ticks();
        const auto start = std::chrono::steady_clock::now();
        ui.Wait(minMs);
        for (ranMs = minMs; !done() && ranMs < maxMs; ranMs += 100)
            ui.Wait(100);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return static_cast<double>(m_counter.Ticks() - before) / seconds;
    }

    TickCounter m_counter{m_feed};
};

}  // namespace

TEST_F(TickingServerTest, FloodOfRequestsLeavesTheTickRateAlone)
{
    constexpr int kConnections = 64;
    Flood flood(m_port, kConnections, 4, "/");
    double quiet = 0, flooded = 0;
    long floodedRounds = 0;
    RunTicking([&](HeadlessBackend& ui) {
        // Alternating, so that whatever else the machine does weighs on both alike. Each flooded
        // second lasts until every connection had an answer in it (the flood runs behind the
        // panel, so on a busy machine it may take longer), and the quiet time after it as long.
        for (int round = 0; round < 3; ++round) {
            flood.bOn = true;
            const long before = flood.Answers();
            std::int64_t ranMs = 0;
            flooded += TickRateUntil(
                ui, 1000, 30000, [&] { return flood.Answers() - before >= kConnections; }, ranMs);
            floodedRounds += flood.Answers() - before >= kConnections ? 1 : 0;
            flood.bOn = false;
            quiet += TickRate(ui, ranMs);
        }
    });
    const double ratio = flooded / quiet;
    RecordProperty("tick_ratio", std::to_string(ratio));
    EXPECT_EQ(floodedRounds, 3) << "the flood hardly ran (" << flood.Answers() << " answers)";
    ExpectTickRateKept(ratio, std::to_string(quiet / 3) + " ticks/s alone, " + std::to_string(flooded / 3) +
                                  " under the flood");
}

TEST_F(TickingServerTest, SlowClientsCostABoundedAmountAndHoldNobodyUp)
{
    constexpr int kSilent = 500;
    constexpr int kStalledStreams = CLiveServer::kMaxStreams;
    constexpr std::int64_t kHoldMs = VANTREL_SLOW_CLIENT_MS;
    // Both ends of every connection are in this process, the silent ones opened again as the
    // server ends them.
    std::string why;
    if (!AllowOpenFiles(4 * (kSilent + kStalledStreams) + 64, why))
        GTEST_SKIP() << why;
    double quiet = 0, held = 0;
    double slowestMs = 0;
    std::atomic<long> polls{0};
    long failures = 0;
    long residentBefore = 0, residentPeak = 0;
    int reopenStatus = 0;
    double reopenMs = 0;
    std::atomic<long> silentEnded{0};
    RunTicking([&](HeadlessBackend& ui) {
        quiet = TickRate(ui, 2000);
        residentBefore = ResidentKiB();

        std::atomic<bool> bStop{false};
        // Connections that send nothing; one the server ends at its read deadline is opened again.
        std::thread silent([&] {
            // Other programs' connections, behind the panel as the flood's are.
            LowerThisThreadPriority();
            std::vector<int> fds;
            for (int i = 0; i < kSilent; ++i)
                fds.push_back(ConnectFrom(ClientHost(i), m_port));
            std::vector<bool> ready;
            while (!bStop.load()) {
                if (WaitAnyReadable(fds, ready, 50) <= 0)
                    continue;
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    if (ready[i]) {
                        silentEnded++;
                        Close(fds[i]);
                        fds[i] = ConnectFrom(ClientHost(static_cast<int>(i)), m_port);
                    }
                }
            }
            for (int fd : fds)
                Close(fd);
        });
        // Streams that never read.
        std::vector<int> stalled(kStalledStreams);
        for (int i = 0; i < kStalledStreams; ++i)
            EXPECT_EQ(OpenStream(m_port, stalled[static_cast<std::size_t>(i)],
                                 ClientHost(i, 200, CLiveServer::kMaxStreamsPerAddress)), 200);
        // A client asking for the position every 10 ms, each time on a new connection.
        std::thread poller([&] {
            while (!bStop.load()) {
                const auto start = std::chrono::steady_clock::now();
                const Reply reply = Request(m_port, "GET", "/position.json", "127.0.0.1", 0);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                slowestMs = std::max(slowestMs, ms);
                polls++;
                failures += reply.status == 200 && reply.body.find("\"seq\":") == 1 ? 0 : 1;
                residentPeak = std::max(residentPeak, ResidentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

        // Held for kHoldMs, and on until the poller has asked once a second's worth (it waits
        // for the server, which runs behind the panel).
        std::int64_t heldMs = 0;
        held = TickRateUntil(ui, kHoldMs, kHoldMs + 30000, [&] { return polls.load() > kHoldMs / 1000; }, heldMs);

        // Every slot is taken (or was freed by a write that stalled); one its client closes is
        // free again: how soon is the benchmarks' figure, and that the close alone frees it,
        // with nothing written, is StreamsBeyondTheirSlotsGet503UntilOneCloses's.
        Close(stalled.back());
        stalled.pop_back();
        const auto closed = std::chrono::steady_clock::now();
        int fd = -1;
        while ((reopenStatus = OpenStream(m_port, fd, 250)) != 200 &&
               std::chrono::steady_clock::now() - closed < std::chrono::milliseconds(kAnswerWaitMs)) {
            Close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reopenMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closed).count();
        Close(fd);
        // The server ends each silent connection at its read deadline; a busy machine may have
        // opened the last of them late (they are opened behind the panel), so the wait goes on
        // until all were ended, for a minute at most.
        const auto heldUntil = std::chrono::steady_clock::now();
        while (silentEnded.load() < kSilent &&
               std::chrono::steady_clock::now() - heldUntil < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));

        bStop = true;
        poller.join();
        silent.join();
        for (int stalledFd : stalled)
            Close(stalledFd);
        // The rate alone again: before and after, so that a change in what else the machine
        // does is not taken for the clients' doing.
        quiet = (quiet + TickRate(ui, 2000)) / 2;
    });

    const double ratio = held / quiet;
    RecordProperty("tick_ratio", std::to_string(ratio));
    RecordProperty("slowest_position_ms", std::to_string(slowestMs));
    RecordProperty("reopen_ms", std::to_string(reopenMs));
    EXPECT_GT(polls.load(), kHoldMs / 1000) << "the poller hardly ran";
    EXPECT_EQ(failures, 0);
    // Half the read deadline: an answer held behind a silent connection or a stalled stream's
    // write waits a whole deadline.
    EXPECT_LT(slowestMs, WineOr(4000.0, 500.0 * CLiveServer::kReadTimeoutSeconds));
    // Held past the read deadline: the server ended the silent connections itself.
    EXPECT_GE(silentEnded.load(), kSilent) << "silent connections were left open";
    ExpectTickRateKept(ratio, std::to_string(quiet) + " ticks/s alone, " + std::to_string(held) +
                                  " beside the slow clients");
    EXPECT_LT(residentPeak - residentBefore, 32 * 1024) << residentBefore << " KiB before, peak " << residentPeak;
    EXPECT_EQ(reopenStatus, 200) << "the closed stream's slot was not given back";
}

TEST_F(LiveServerTest, AClientThatReadsNothingIsEndedWhenTheWriteStalls)
{
    const std::size_t page = Request(m_port, "GET", "/").body.size();
    ASSERT_GT(page, 100000u) << "the page is too small to fill the sockets' buffers";
    // A small receive buffer, set before connecting.
    const int fd = Connect(m_port, 4096);
    ASSERT_GE(fd, 0);
    // Answers of many times what the sockets' buffers can hold (they grow to a few MB).
    constexpr int kPages = 40;
    std::string requests;
    for (int i = 0; i < kPages; ++i)
        requests += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    SendAll(fd, requests);
    std::this_thread::sleep_for(std::chrono::seconds(CLiveServer::kWriteStallSeconds) + std::chrono::milliseconds(1500));
    // Now read: what was in transit, then the end the server made. A connection left open would
    // hand over every page (a few MB, well inside the read's wait) and then stay open.
    const std::string bytes = ReadUntil(fd, kAnswerWaitMs, [](const std::string&) { return false; });
    char more = 0;
    const bool bEnded = WaitReadable(fd, 0) && ReceiveSome(fd, &more, 1) <= 0;
    Close(fd);
    EXPECT_LT(bytes.size(), kPages * page) << "every page arrived";
    EXPECT_TRUE(bEnded) << "the connection was not ended";
}
