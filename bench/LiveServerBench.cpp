// The live server's two figures, each against its anchor in one run:
//   latency  from a block's arrival (the session's block tap) to its SSE event at a client on
//            loopback, against the tick period, with a tick thread publishing through the panel's
//            tap interface every millisecond;
//   requests /live.kml requests per second from keep-alive clients, against a plain static server
//            (given by --anchor-port, serving the same 736 bytes at /live.kml).
// Prints key=value lines for bench/run.sh. --write-doc FILE writes the 736 bytes and exits.
#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"
#include "kml/TrackDocument.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr AircraftSample kSample{47, 31.5f, -122, -18.0f, 1500, 20, 315, 200.0f};

// Publishes a block every millisecond, as the panel's tick does with the tap installed.
class TickThread {
public:
    explicit TickThread(CLiveFeed& feed, std::size_t maxBlocks) : m_feed(feed), m_published(maxBlocks) {}
    void Start()
    {
        m_thread = std::thread([this] {
            PanelTapView view;
            view.bPolled = view.bHasData = true;
            view.sample = kSample;
            view.position = "position";
            view.status = "Object data received";
            std::int64_t ms = 0;
            const auto start = Clock::now();
            while (!m_bStop.load() && m_nBlocks < m_published.size()) {
                m_published[m_nBlocks] = Clock::now();
                m_feed.OnBlock(ms);
                view.block.latitude = 47.5 + ms * 1e-7;
                view.block.longitude = -122.3;
                m_feed.OnPanelView(view);
                ++m_nBlocks;
                ms += 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_periodUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                         static_cast<double>(std::max<std::size_t>(m_nBlocks, 1));
        });
    }
    void Stop()
    {
        m_bStop = true;
        m_thread.join();
    }
    // When block seq (1-based) was published.
    Clock::time_point Published(std::uint64_t seq) const { return m_published[seq - 1]; }
    std::size_t Blocks() const { return m_nBlocks; }
    double PeriodUs() const { return m_periodUs; }

private:
    CLiveFeed& m_feed;
    std::vector<Clock::time_point> m_published;
    std::size_t m_nBlocks = 0;
    double m_periodUs = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Latency(double seconds)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    if (!server.Bind("127.0.0.1", 0, why)) {
        std::printf("latency_error=%s\n", why.c_str());
        return;
    }
    server.Start();
    TickThread tick(feed, static_cast<std::size_t>(seconds * 1000) + 1000);

    const int fd = Connect(server.Port());
    const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals;
    arrivals.reserve(static_cast<std::size_t>(seconds * 1000) + 1000);
    std::atomic<bool> bStop{false};
    std::thread reader([&] {
        std::string pending;
        char buffer[65536];
        while (!bStop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            const auto now = Clock::now();
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t at; (at = pending.find("\nid: ")) != std::string::npos;) {
                const std::size_t end = pending.find('\n', at + 5);
                if (end == std::string::npos)
                    break;
                arrivals.emplace_back(std::stoull(pending.substr(at + 5, end - at - 5)), now);
                pending.erase(0, end);
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the trail event first
    tick.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    tick.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bStop = true;
    reader.join();
    ::close(fd);
    server.Stop();

    std::vector<double> us;
    for (const auto& [seq, when] : arrivals)
        if (seq >= 1 && seq <= tick.Blocks())
            us.push_back(std::chrono::duration<double, std::micro>(when - tick.Published(seq)).count());
    std::sort(us.begin(), us.end());
    if (us.empty()) {
        std::printf("latency_error=no events\n");
        return;
    }
    std::printf("latency_blocks=%zu\nlatency_events=%zu\nlatency_median_us=%.1f\nlatency_p99_us=%.1f\n"
                "tick_period_us=%.1f\n",
                tick.Blocks(), us.size(), us[us.size() / 2], us[us.size() * 99 / 100], tick.PeriodUs());
}

// Requests per second on /live.kml at port from `clients` keep-alive clients; counts only whole
// 736-byte answers, and failures apart.
double RequestsPerSecond(int port, int clients, double seconds, long& failures)
{
    std::atomic<long> ok{0}, bad{0};
    std::atomic<bool> bStop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            while (!bStop.load()) {
                const auto res = client.Get("/live.kml");
                (res && res->status == 200 && res->body.size() == 736 ? ok : bad)++;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    bStop = true;
    for (std::thread& t : threads)
        t.join();
    failures = bad.load();
    return static_cast<double>(ok.load()) / seconds;
}

void Requests(int anchorPort, const char* anchorName, int clients, double seconds)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    if (!server.Bind("127.0.0.1", 0, why)) {
        std::printf("rps_error=%s\n", why.c_str());
        return;
    }
    server.Start();
    TickThread tick(feed, static_cast<std::size_t>(seconds * 1000) * 4 + 1000);
    tick.Start();
    // /live.kml answers 503 until the first block.
    while (feed.Latest()->seq == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    long failures = 0;
    const double ours = RequestsPerSecond(server.Port(), clients, seconds, failures);
    tick.Stop();
    server.Stop();
    std::printf("rps_clients=%d\nrps_ours=%.0f\nrps_ours_failures=%ld\n", clients, ours, failures);
    if (anchorPort > 0) {
        const double anchor = RequestsPerSecond(anchorPort, clients, seconds, failures);
        std::printf("rps_anchor=%.0f\nrps_anchor_failures=%ld\nrps_anchor_name=%s\n", anchor, failures, anchorName);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int anchorPort = 0;
    const char* anchorName = "anchor";
    double seconds = 5;
    int clients = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--write-doc") {
            std::ofstream(argv[i + 1], std::ios::binary) << TrackDocumentText(BuildPositionFix(kSample));
            return 0;
        }
        if (key == "--anchor-port")
            anchorPort = std::atoi(argv[i + 1]);
        else if (key == "--anchor-name")
            anchorName = argv[i + 1];
        else if (key == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (key == "--clients")
            clients = std::atoi(argv[i + 1]);
    }
    Latency(seconds);
    Requests(anchorPort, anchorName, clients, seconds);
    return 0;
}
