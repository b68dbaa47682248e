// CLiveServer on cpp-httplib: routes, the event stream, binding and shutdown.
#include "liveserver/LiveServer.h"

#include "liveserver/LiveDocuments.h"
#include "liveserver/LivePage.h"

#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kKmlType = "application/vnd.google-earth.kml+xml";

// Every answer is of the moment: nothing may be cached.
void SetFresh(httplib::Response& res)
{
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
}

// Whether a request target is a plain path: it starts with '/', and neither it nor its decoded
// form holds a NUL, a backslash or a ".." segment.
bool IsPlainTarget(const httplib::Request& req)
{
    if (req.target.empty() || req.target[0] != '/')
        return false;
    for (const std::string* text : {&req.target, &req.path}) {
        if (text->find('\0') != std::string::npos || text->find('\\') != std::string::npos)
            return false;
        if (text->find("/..") != std::string::npos || text->find("%00") != std::string::npos)
            return false;
    }
    return true;
}

std::string HostPort(const std::string& host, int port)
{
    const bool bV6 = host.find(':') != std::string::npos;
    return (bV6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool ParseServeAddress(const std::string& spec, std::string& host, int& port, std::string& why)
{
    std::string portText = spec;
    host = "127.0.0.1";
    if (!spec.empty() && spec[0] == '[') {
        const std::size_t close = spec.find(']');
        if (close == std::string::npos || close + 1 >= spec.size() || spec[close + 1] != ':') {
            why = "\"" + spec + "\" is not [ADDR]:PORT";
            return false;
        }
        host = spec.substr(1, close - 1);
        portText = spec.substr(close + 2);
    } else if (const std::size_t colon = spec.rfind(':'); colon != std::string::npos) {
        host = spec.substr(0, colon);
        portText = spec.substr(colon + 1);
    }
    if (host.empty()) {
        why = "\"" + spec + "\" names no address before the port";
        return false;
    }
    int value = 0;
    const char* end = portText.data() + portText.size();
    const auto result = std::from_chars(portText.data(), end, value);
    if (portText.empty() || result.ec != std::errc() || result.ptr != end || value < 1 || value > 65535) {
        why = "\"" + portText + "\" is not a port (1 to 65535)";
        return false;
    }
    port = value;
    return true;
}

bool IsLoopbackHost(const std::string& host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

struct CLiveServer::Impl {
    explicit Impl(const CLiveFeed& f) : feed(f) {}

    void Routes();
    void StreamEvents(httplib::Response& res);

    const CLiveFeed& feed;
    httplib::Server server;
    std::thread listener;
    std::thread heartbeat;
    std::mutex heartbeatMutex;
    std::condition_variable heartbeatWake;
    std::atomic<bool> bStopping{false};
    std::atomic<int> streams{0};
    int port = 0;
    // The listening socket; the library closes it only after it has listened.
    socket_t listenSocket = INVALID_SOCKET;
    bool bBound = false;
    bool bStarted = false;
};

void CLiveServer::Impl::Routes()
{
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(0);  // no route takes a body
    server.set_tcp_nodelay(true);      // headers and body go out at once, not after a delayed ACK
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    // SO_REUSEADDR alone: a port another program listens on stays refused.
    server.set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket = sock;
    });

    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!IsPlainTarget(req)) {
            res.status = 400;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get(R"(/live\.kml)", [this](const httplib::Request&, httplib::Response& res) {
        const std::shared_ptr<const LiveSnapshot> snapshot = feed.Latest();
        // No position yet (or none now): a globe keeps its view and asks again in a second.
        if (!LiveTrackAvailable(*snapshot)) {
            res.status = 503;
            res.set_header("Retry-After", "1");
            return;
        }
        const std::string text = LiveTrackText(*snapshot);
        if (text.empty()) {
            res.status = 503;
            return;
        }
        SetFresh(res);
        res.set_content(text, kKmlType);
    });
    server.Get(R"(/path\.kml)", [this](const httplib::Request&, httplib::Response& res) {
        std::string text;
        if (!LivePathText(*feed.Latest(), text)) {
            res.status = 404;
            return;
        }
        SetFresh(res);
        res.set_content(text, kKmlType);
    });
    server.Get(R"(/earth\.kml)", [](const httplib::Request& req, httplib::Response& res) {
        std::string host = req.get_header_value("Host");
        if (host.empty())
            host = HostPort(req.local_addr, req.local_port);
        std::string text;
        if (!LiveLoaderText(host, text)) {
            res.status = 400;
            return;
        }
        SetFresh(res);
        res.set_content(text, kKmlType);
    });
    server.Get(R"(/position\.json)", [this](const httplib::Request&, httplib::Response& res) {
        SetFresh(res);
        res.set_content(LivePositionJson(*feed.Latest()), "application/json");
    });
    server.Get(R"(/events)", [this](const httplib::Request&, httplib::Response& res) { StreamEvents(res); });
    server.Get(R"(/)", [](const httplib::Request&, httplib::Response& res) {
        SetFresh(res);
        // Sent as it is, from the program's own bytes: given as plain content, the library would
        // compress the 600 KB page anew for every browser (brotli: seconds of CPU a request).
        const std::string_view page = LivePageHtml();
        res.set_content_provider(page.size(), "text/html; charset=utf-8",
                                 [page](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(page.data() + offset, length);
                                 });
    });
}

void CLiveServer::Impl::StreamEvents(httplib::Response& res)
{
    if (streams.fetch_add(1) >= kMaxStreams) {
        streams.fetch_sub(1);
        res.status = 503;
        return;
    }
    struct StreamState {
        bool bStarted = false;
        std::uint64_t lastSeq = 0;
        std::uint64_t toldStatus = 0;  // the data's state told so far (LiveStatusEventDue)
        std::chrono::steady_clock::time_point lastWrite;
    };
    auto state = std::make_shared<StreamState>();
    SetFresh(res);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, state](std::size_t, httplib::DataSink& sink) {
            const auto now = std::chrono::steady_clock::now();
            if (!state->bStarted) {
                state->bStarted = true;
                state->lastWrite = now;
                const std::shared_ptr<const LiveSnapshot> snapshot = feed.Latest();
                state->lastSeq = snapshot->seq;
                state->toldStatus = snapshot->statusChanges;
                std::string text = "retry: 2000\n\nevent: trail\ndata: " + LiveTrailJson(snapshot->trail) + "\n\n";
                if (snapshot->seq > 0)
                    text += "event: position\nid: " + std::to_string(snapshot->seq) +
                            "\ndata: " + LivePositionJson(*snapshot) + "\n\n";
                return sink.write(text.data(), text.size());
            }
            for (;;) {
                if (bStopping.load()) {
                    sink.done();
                    return true;
                }
                const std::uint32_t version = feed.Version();
                const std::shared_ptr<const LiveSnapshot> snapshot = feed.Latest();
                if (snapshot->seq != state->lastSeq) {
                    // A client slower than the blocks gets the newest one; ids then skip.
                    state->lastSeq = snapshot->seq;
                    state->lastWrite = std::chrono::steady_clock::now();
                    const std::string text = "event: position\nid: " + std::to_string(snapshot->seq) +
                                             "\ndata: " + LivePositionJson(*snapshot) + "\n\n";
                    return sink.write(text.data(), text.size());
                }
                // The data stopped or came back.
                if (LiveStatusEventDue(*snapshot, state->toldStatus)) {
                    state->lastWrite = std::chrono::steady_clock::now();
                    const std::string text = LiveStatusEventText(*snapshot);
                    return sink.write(text.data(), text.size());
                }
                if (std::chrono::steady_clock::now() - state->lastWrite >= std::chrono::seconds(kKeepAliveSeconds)) {
                    state->lastWrite = std::chrono::steady_clock::now();
                    static constexpr char kComment[] = ": keep-alive\n\n";
                    return sink.write(kComment, sizeof kComment - 1);
                }
                // Woken by the next publish, or by the heartbeat within a second.
                feed.WaitForChange(version);
            }
        },
        [this](bool) { streams.fetch_sub(1); });
}

CLiveServer::CLiveServer(const CLiveFeed& feed)
    : m_pImpl(std::make_unique<Impl>(feed))
{
    m_pImpl->Routes();
}

CLiveServer::~CLiveServer()
{
    const bool bNeverStarted = m_pImpl->bBound && !m_pImpl->bStarted && !m_pImpl->bStopping.load();
    Stop();
    if (bNeverStarted && m_pImpl->listenSocket != INVALID_SOCKET)
        ::close(m_pImpl->listenSocket);
}

bool CLiveServer::Bind(const std::string& host, int port, std::string& why)
{
    if (m_pImpl->bBound) {
        why = "already listening";
        return false;
    }
    errno = 0;
    int bound = 0;
    if (port == 0)
        bound = m_pImpl->server.bind_to_any_port(host);
    else
        bound = m_pImpl->server.bind_to_port(host, port) ? port : -1;
    if (bound <= 0) {
        const int error = errno;
        why = "cannot listen on " + HostPort(host, port) + ": " +
              (error == EADDRINUSE ? std::string("the port is in use")
               : error != 0        ? std::string(std::strerror(error))
                                   : std::string("not an address of this computer"));
        return false;
    }
    m_pImpl->port = bound;
    m_pImpl->bBound = true;
    return true;
}

int CLiveServer::Port() const
{
    return m_pImpl->port;
}

void CLiveServer::Start()
{
    Impl& impl = *m_pImpl;
    if (!impl.bBound || impl.bStarted)
        return;
    impl.bStarted = true;
    // A client that goes away while it is answered must not end the program: writes to its
    // socket then fail instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    impl.listener = std::thread([&impl] { impl.server.listen_after_bind(); });
    impl.heartbeat = std::thread([&impl] {
        std::unique_lock<std::mutex> lock(impl.heartbeatMutex);
        while (!impl.bStopping.load()) {
            impl.heartbeatWake.wait_for(lock, std::chrono::seconds(1));
            impl.feed.Nudge();
        }
    });
}

void CLiveServer::Stop()
{
    Impl& impl = *m_pImpl;
    if (!impl.bStarted)
        return;
    impl.bStarted = false;
    {
        std::lock_guard<std::mutex> lock(impl.heartbeatMutex);
        impl.bStopping.store(true);
    }
    impl.heartbeatWake.notify_all();
    impl.feed.Nudge();
    impl.server.stop();
    if (impl.listener.joinable())
        impl.listener.join();
    if (impl.heartbeat.joinable())
        impl.heartbeat.join();
}

int CLiveServer::OpenStreams() const
{
    return m_pImpl->streams.load();
}
