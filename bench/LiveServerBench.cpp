// The live server's figures, for bench/run.sh:
//   --latency S --streams N   from a block's arrival (the session's block tap) to its SSE event
//                             at N loopback clients, with a tick thread publishing through the
//                             panel's tap interface every millisecond for S seconds;
//   --serve S                 serves /live.kml (and the rest) for S seconds beside that tick
//                             thread, after printing port=N, for a load generator (wrk);
//   --idle-memory N           the process's resident memory idle, then with N connections open
//                             that send nothing;
//   --traffic S --aircraft N  the tick thread's rate and work for S seconds with N aircraft
//                             reported every block (one /events stream renders them), and with
//                             none.
//   --pipeliners N            a good client's /position.json, every 10 ms on a new connection,
//                             from the moment N connections have each pipelined eight GET / that
//                             they never read (the first request apart, as the others' arrival).
// Many clients come from loopback addresses 127.0.0.2 and up, each within its address's share of
// the server (the good client is 127.0.0.1).
// Prints key=value lines. --write-doc FILE writes the 736 bytes /live.kml serves and exits.
#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"
#include "kml/TrackDocument.h"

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

// The longitude's minutes carry the sign of its degrees: -122 and -18 minutes make -122.3, the
// same longitude the blocks below report.
constexpr AircraftSample kSample{47, 31.5f, -122, -18.0f, 1500, 20, 315, 200.0f};

// Publishes a block every millisecond, as the panel's tick does with the tap installed.
class TickThread {
public:
    // aircraft: how many aircraft each block's traffic report holds (0: no report).
    explicit TickThread(CLiveFeed& feed, std::size_t maxBlocks, int aircraft = 0)
        : m_feed(feed), m_published(maxBlocks), m_nAircraft(aircraft)
    {
    }
    void Start()
    {
        m_thread = std::thread([this] {
            PanelTapView view;
            view.bPolled = view.bHasData = true;
            view.sample = kSample;
            view.position = "position";
            view.status = "Object data received";
            std::int64_t ms = 0;
            TrafficReport report;
            for (int i = 0; i < m_nAircraft; ++i) {
                TrafficRecord r;
                r.id = i;
                r.callsign = "VTL" + std::to_string(i);
                r.altFt = 5000 + 10 * i;
                r.headingDeg = 90;
                r.bValid = true;
                report.aircraft.push_back(r);
            }
            const auto start = Clock::now();
            while (!m_bStop.load() && m_nBlocks < m_published.size()) {
                const auto workStart = Clock::now();
                m_published[m_nBlocks] = workStart;
                m_feed.OnBlock(ms);
                view.block.latitude = 47.5 + ms * 1e-7;
                view.block.longitude = -122.3;
                if (m_nAircraft > 0) {
                    // Every aircraft moves every block, as a busy multiplayer server's would.
                    report.takenMs = ms;
                    for (int i = 0; i < m_nAircraft; ++i) {
                        report.aircraft[i].latDeg = 47.0 + 0.01 * (i % 16) + ms * 1e-6;
                        report.aircraft[i].lonDeg = -122.5 + 0.01 * (i / 16);
                    }
                    m_feed.OnTraffic(report);
                }
                m_feed.OnPanelView(view);
                m_workUs += std::chrono::duration<double, std::micro>(Clock::now() - workStart).count();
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
    // The tick's own work per block (the feed's calls), without its sleep.
    double WorkUs() const { return m_workUs / static_cast<double>(std::max<std::size_t>(m_nBlocks, 1)); }

private:
    CLiveFeed& m_feed;
    std::vector<Clock::time_point> m_published;
    std::size_t m_nBlocks = 0;
    double m_periodUs = 0;
    int m_nAircraft = 0;
    double m_workUs = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// A connection to port from 127.0.0.fromHost; -1 when it failed.
int Connect(int port, int fromHost = 1)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(fromHost));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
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

// Finds the VmRSS line and skips its six-character label; atol passes over the blanks and stops at
// the unit. Gives 0 when there is no such line.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void Latency(double seconds, int streams)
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

    std::vector<int> fds;
    const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < streams; ++i) {
        fds.push_back(Connect(server.Port(), 2 + i / CLiveServer::kMaxStreamsPerAddress));
        ::send(fds.back(), request, sizeof request - 1, MSG_NOSIGNAL);
    }
    std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals;
    arrivals.reserve(static_cast<std::size_t>(seconds * 1000 * streams) + 1000);
    std::atomic<bool> bStop{false};
    // One reader for every stream, as a browser's network thread would be for its tabs.
    std::thread reader([&] {
        std::vector<std::string> pending(fds.size());
        std::vector<pollfd> polls;
        for (int fd : fds)
            polls.push_back({fd, POLLIN, 0});
        char buffer[65536];
        while (!bStop.load()) {
            if (::poll(polls.data(), polls.size(), 200) <= 0)
                continue;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < polls.size(); ++i) {
                if ((polls[i].revents & POLLIN) == 0)
                    continue;
                const ssize_t n = ::recv(polls[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    polls[i].fd = -1;
                    continue;
                }
                std::string& text = pending[i];
                text.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t at; (at = text.find("\nid: ")) != std::string::npos;) {
                    const std::size_t end = text.find('\n', at + 5);
                    if (end == std::string::npos)
                        break;
                    arrivals.emplace_back(std::stoull(text.substr(at + 5, end - at - 5)), now);
                    text.erase(0, end);
                }
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the trail events first
    tick.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    tick.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bStop = true;
    reader.join();
    for (int fd : fds)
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
    std::printf("latency_streams=%d\nlatency_blocks=%zu\nlatency_events=%zu\nlatency_median_us=%.1f\n"
                "latency_p99_us=%.1f\ntick_period_us=%.1f\n",
                streams, tick.Blocks(), us.size(), us[us.size() / 2], us[us.size() * 99 / 100], tick.PeriodUs());
}

void Serve(double seconds)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    if (!server.Bind("127.0.0.1", 0, why)) {
        std::printf("serve_error=%s\n", why.c_str());
        return;
    }
    server.Start();
    TickThread tick(feed, static_cast<std::size_t>(seconds * 1000) * 4 + 1000);
    tick.Start();
    // /live.kml answers 503 until the first block.
    while (feed.Latest()->seq == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("port=%d\n", server.Port());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    tick.Stop();
    server.Stop();
}

void IdleMemory(int connections)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    if (!server.Bind("127.0.0.1", 0, why)) {
        std::printf("memory_error=%s\n", why.c_str());
        return;
    }
    server.Start();
    // One request answered first, so that what every connection shares is in place.
    const int probe = Connect(server.Port());
    const char request[] = "GET /live.kml HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(probe, request, sizeof request - 1, MSG_NOSIGNAL);
    char buffer[4096];
    while (::recv(probe, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long idle = ResidentKiB();
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i)
        fds.push_back(Connect(server.Port(), 2 + i / CLiveServer::kMaxConnectionsPerAddress));
    // Well inside the read deadline: every connection is still open and waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long held = ResidentKiB();
    for (int fd : fds)
        ::close(fd);
    server.Stop();
    std::printf("memory_connections=%d\nmemory_idle_kb=%ld\nmemory_held_kb=%ld\n", connections, idle, held);
}

// The tick beside the traffic: N aircraft reported every block and streamed to one client,
// against no traffic, each for S seconds.
void Traffic(double seconds, int aircraft)
{
    for (const int n : {0, aircraft}) {
        CLiveFeed feed;
        CLiveServer server(feed);
        std::string why;
        if (!server.Bind("127.0.0.1", 0, why)) {
            std::printf("traffic_error=%s\n", why.c_str());
            return;
        }
        server.Start();
        const int fd = Connect(server.Port());
        const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        std::atomic<bool> bReading{true};
        std::atomic<long long> received{0};
        std::thread reader([&] {
            char buffer[65536];
            while (bReading.load()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    received += got;
                }
            }
        });
        TickThread tick(feed, static_cast<std::size_t>(seconds * 1000) + 1000, n);
        tick.Start();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        tick.Stop();
        bReading = false;
        reader.join();
        ::close(fd);
        server.Stop();
        std::printf("traffic_%d_period_us=%.1f\ntraffic_%d_work_us=%.2f\ntraffic_%d_stream_kb=%lld\n", n == 0 ? 0 : 1,
                    tick.PeriodUs(), n == 0 ? 0 : 1, tick.WorkUs(), n == 0 ? 0 : 1, received.load() / 1024);
    }
    std::printf("traffic_aircraft=%d\n", aircraft);
}

// A good client's /position.json beside N connections that pipeline eight GET / and never read.
void Pipeliners(int connections)
{
    CLiveFeed feed;
    CLiveServer server(feed);
    std::string why;
    if (!server.Bind("127.0.0.1", 0, why)) {
        std::printf("pipeliners_error=%s\n", why.c_str());
        return;
    }
    server.Start();
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        fds.push_back(Connect(server.Port(), 2 + i / CLiveServer::kMaxConnectionsPerAddress));
        ::send(fds.back(), eight.data(), eight.size(), MSG_NOSIGNAL);
    }
    // 200 requests of the good client, inside the write deadline the pipeliners meet (5 s).
    const char request[] = "GET /position.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        const int fd = Connect(server.Port());
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        std::string reply;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        failed += reply.rfind("HTTP/1.1 200 ", 0) == 0 ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int fd : fds)
        ::close(fd);
    server.Stop();
    // The first request meets the server at the pipeliners' arrival, when each of them has its
    // first turn (parsing its requests, a first write) before the newcomer is accepted; the rest
    // meet it as it goes on.
    const double firstMs = ms.front();
    ms.erase(ms.begin());
    std::sort(ms.begin(), ms.end());
    std::printf("pipeliners=%d\npipeliners_first_ms=%.2f\npipeliners_median_ms=%.2f\npipeliners_max_ms=%.2f\n"
                "pipeliners_failed=%d\n",
                connections, firstMs, ms[ms.size() / 2], ms.back(), failed);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--write-doc") {
            std::ofstream(value, std::ios::binary) << TrackDocumentText(BuildPositionFix(kSample));
        } else if (key == "--latency") {
            const int streams = i + 3 < argc && std::string(argv[i + 2]) == "--streams" ? std::atoi(argv[i + 3]) : 1;
            Latency(std::atof(value), streams);
            i += 2;
        } else if (key == "--traffic") {
            const int aircraft = i + 3 < argc && std::string(argv[i + 2]) == "--aircraft" ? std::atoi(argv[i + 3]) : 256;
            Traffic(std::atof(value), aircraft);
            i += 2;
        } else if (key == "--serve") {
            Serve(std::atof(value));
        } else if (key == "--idle-memory") {
            IdleMemory(std::atoi(value));
        } else if (key == "--pipeliners") {
            Pipeliners(std::atoi(value));
        }
    }
    return 0;
}
