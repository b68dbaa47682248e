// CLiveServer on Boost.Beast and Boost.Asio, in the manner of Beast's example servers: a listener
// that accepts, one session per connection that reads a request, answers it and reads the next,
// and event streams fed with the panel's blocks by one watcher thread. Every read and write sets
// its deadline just before it starts; a deadline that passes cancels the socket's operations
// (under Wine, closing a socket does not end a write pending on a client that reads nothing).
// The routes are plain functions of a snapshot, each returning status, headers and body.
#include "liveserver/LiveServer.h"

#include "liveserver/LiveDocuments.h"
#include "liveserver/LivePage.h"
#include "platform/system/Descriptors.h"
#include "platform/system/ThreadPriority.h"

// Asio's awaitable.hpp, reached through asio.hpp, needs <utility> first in C++20 (Boost 1.74).
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

using Request = http::request<http::empty_body>;
using RequestParser = http::request_parser<http::empty_body>;

constexpr const char* kKmlType = "application/vnd.google-earth.kml+xml";

// ---------------------------------------------------------------------------------------------
// The routes: what each answers, from one snapshot, as plain data.

// One route's answer: a status, any headers of its own, and a body that is a buffer with its
// length (text rendered for this answer, or the program's own bytes).
struct Reply {
    http::status status = http::status::ok;
    const char* contentType = nullptr;  // with a body only
    http::fields headers;
    std::string text;
    std::string_view bytes;  // when set, the body instead of text
    std::string_view Body() const { return bytes.data() != nullptr ? bytes : std::string_view(text); }
};

Reply StatusOnly(http::status status)
{
    Reply reply;
    reply.status = status;
    return reply;
}

Reply LiveKml(const LiveSnapshot& snapshot)
{
    Reply reply;
    // No position yet (or none now): a globe keeps its view and asks again in a second.
    if (!LiveTrackAvailable(snapshot)) {
        reply = StatusOnly(http::status::service_unavailable);
        reply.headers.set(http::field::retry_after, "1");
        return reply;
    }
    reply.text = LiveTrackText(snapshot);
    if (reply.text.empty())
        return StatusOnly(http::status::service_unavailable);
    reply.contentType = kKmlType;
    return reply;
}

Reply PathKml(const LiveSnapshot& snapshot)
{
    Reply reply;
    if (!LivePathText(snapshot, reply.text))
        return StatusOnly(http::status::not_found);
    reply.contentType = kKmlType;
    return reply;
}

// host: the Host header as the client sent it (already checked), or the bound address.
Reply EarthKml(const std::string& host)
{
    Reply reply;
    if (!LiveLoaderText(host, reply.text))
        return StatusOnly(http::status::bad_request);
    reply.contentType = kKmlType;
    return reply;
}

Reply PositionJson(const LiveSnapshot& snapshot)
{
    Reply reply;
    reply.text = LivePositionJson(snapshot);
    reply.contentType = "application/json";
    return reply;
}

Reply TrafficJson(const LiveSnapshot& snapshot)
{
    Reply reply;
    reply.text = LiveTrafficJson(snapshot);
    reply.contentType = "application/json";
    return reply;
}

Reply TrafficKml(const LiveSnapshot& snapshot)
{
    Reply reply;
    reply.text = LiveTrafficKml(snapshot);
    reply.contentType = kKmlType;
    return reply;
}

Reply Page()
{
    Reply reply;
    reply.bytes = LivePageHtml();
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// The head of an accepted event stream; its messages follow as chunks.
Reply EventsHead()
{
    Reply reply;
    reply.contentType = "text/event-stream";
    return reply;
}

// The first message of a stream: the reconnection delay, the trail, the position if any, and
// the traffic if there is some.
std::string StreamStartText(const LiveSnapshot& snapshot)
{
    std::string text = "retry: 2000\n\nevent: trail\ndata: " + LiveTrailJson(snapshot.trail) + "\n\n";
    if (snapshot.seq > 0)
        text += "event: position\nid: " + std::to_string(snapshot.seq) + "\ndata: " + LivePositionJson(snapshot) +
                "\n\n";
    if (!snapshot.traffic->aircraft.empty())
        text += LiveTrafficEventText(snapshot);
    return text;
}

std::string PositionEventText(const LiveSnapshot& snapshot)
{
    return "event: position\nid: " + std::to_string(snapshot.seq) + "\ndata: " + LivePositionJson(snapshot) + "\n\n";
}

// data framed as one chunk of a chunked body.
std::string Chunk(std::string_view data)
{
    char size[16];
    const auto end = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
    std::string chunk(size, end);
    chunk += "\r\n";
    chunk += data;
    chunk += "\r\n";
    return chunk;
}

// ---------------------------------------------------------------------------------------------
// Requests: which route, and whether it may be answered.

enum class Route { None, LiveKml, PathKml, EarthKml, PositionJson, TrafficJson, TrafficKml, Events, Page };

Route FindRoute(const std::string& path)
{
    static const std::pair<const char*, Route> kRoutes[] = {
        {"/live.kml", Route::LiveKml},         {"/path.kml", Route::PathKml}, {"/earth.kml", Route::EarthKml},
        {"/position.json", Route::PositionJson}, {"/traffic.json", Route::TrafficJson},
        {"/traffic.kml", Route::TrafficKml},     {"/events", Route::Events},   {"/", Route::Page},
    };
    for (const auto& [name, route] : kRoutes)
        if (path == name)
            return route;
    return Route::None;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The target's path with %XX decoded; the query is no part of it. A '%' without two hex digits
// stays as it is.
std::string DecodedPath(std::string_view target)
{
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            const int high = HexDigit(target[i + 1]);
            const int low = HexDigit(target[i + 2]);
            if (high >= 0 && low >= 0) {
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        path += target[i];
    }
    return path;
}

// Whether a request target is a plain path: it starts with '/', and neither it nor its decoded
// form holds a NUL, a backslash or a ".." segment.
bool IsPlainTarget(std::string_view target, const std::string& path)
{
    if (target.empty() || target[0] != '/')
        return false;
    for (const std::string_view text : {target, std::string_view(path)}) {
        if (text.find('\0') != std::string_view::npos || text.find('\\') != std::string_view::npos)
            return false;
        if (text.find("/..") != std::string_view::npos || text.find("%00") != std::string_view::npos)
            return false;
    }
    return true;
}

// The methods HTTP defines for a server like this one: others are not understood (400); of these,
// only GET and HEAD are allowed (404, as for a path that does not exist).
bool IsKnownMethod(http::verb method)
{
    switch (method) {
    case http::verb::get:
    case http::verb::head:
    case http::verb::post:
    case http::verb::put:
    case http::verb::delete_:
    case http::verb::connect:
    case http::verb::options:
    case http::verb::trace:
    case http::verb::patch:
        return true;
    default:
        return false;
    }
}

// Whether text is a port of 1 to 65535 in decimal digits.
bool IsPort(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && text.size() <= 5 && text[0] != '+' && text[0] != '-' && result.ec == std::errc() &&
           result.ptr == end && value >= 1 && value <= 65535;
}

// Splits a Host header of the form name[:port] or [IPv6][:port] (port 1 to 65535; a name of
// letters, digits, '.' and '-') into the name, brackets taken off. False for anything else.
bool ParseHostHeader(std::string_view value, std::string& name)
{
    std::string_view rest;
    if (!value.empty() && value[0] == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos)
            return false;
        name = std::string(value.substr(1, close - 1));
        // A zone ("%eth0") names an interface of the client's computer, not this one, and would
        // carry any text into /earth.kml.
        if (name.find('%') != std::string::npos)
            return false;
        beast::error_code ec;
        net::ip::make_address_v6(name, ec);
        if (ec)
            return false;
        rest = value.substr(close + 1);
    } else {
        const std::size_t colon = value.find(':');
        name = std::string(value.substr(0, colon));
        if (name.empty() || name.size() > 253)
            return false;
        for (const char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                return false;
        rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
    }
    return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
}

// Whether a request's Transfer-Encoding list ends in chunked (the one coding that tells where a
// body ends); true too when it has none.
bool CodingEndsInChunked(const Request& req)
{
    const auto codings = req.equal_range(http::field::transfer_encoding);
    if (codings.first == codings.second)
        return true;
    std::string_view last;
    for (auto it = codings.first; it != codings.second; ++it)
        for (const auto& coding : http::token_list(it->value()))
            last = std::string_view(coding.data(), coding.size());
    return beast::iequals(beast::string_view(last.data(), last.size()), "chunked");
}

// What the server is to the requests it reads: the feed, and the Host rule of its address.
struct Context {
    const CLiveFeed& feed;
    bool bLoopbackBind = true;
    std::string localHost;  // the bound address as host:port, for a request without Host
};

// What a session does with one request.
struct Decision {
    Reply reply;
    bool bHead = false;     // the head alone
    bool bStream = false;   // an /events stream starts
    bool bChunked = false;  // the answer is a stream's (chunked) head, for GET and HEAD alike
    bool bClose = false;    // the connection closes after the answer
};

Decision Refuse(http::status status, bool bClose)
{
    Decision decision;
    decision.reply = StatusOnly(status);
    decision.bClose = bClose;
    return decision;
}

// The answer to a request read whole. The request's limits come first, then the method and the
// target, then whether the route exists, then the Host: an unknown path is 404 whatever its Host.
Decision Decide(const Request& req, const Context& context)
{
    const std::size_t lineBytes = req.method_string().size() + req.target().size() + 10;
    if (lineBytes > static_cast<std::size_t>(CLiveServer::kMaxRequestLineBytes))
        return Refuse(http::status::uri_too_long, true);
    if (std::distance(req.begin(), req.end()) > CLiveServer::kMaxHeaderLines)
        return Refuse(http::status::request_header_fields_too_large, true);
    if (!IsKnownMethod(req.method()))
        return Refuse(http::status::bad_request, !req.keep_alive());
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return Refuse(http::status::not_found, !req.keep_alive());
    // A coding the parser does not end with chunked leaves the body's end unknown: what follows
    // could be taken for a request of its own.
    if (!CodingEndsInChunked(req))
        return Refuse(http::status::bad_request, true);
    const std::string_view target(req.target().data(), req.target().size());
    const std::string path = DecodedPath(target);
    if (!IsPlainTarget(target, path))
        return Refuse(http::status::bad_request, !req.keep_alive());
    const Route route = FindRoute(path);
    if (route == Route::None)
        return Refuse(http::status::not_found, !req.keep_alive());

    // One Host, well-formed; on a loopback address it must name loopback too.
    std::string host = context.localHost;
    const auto hosts = req.equal_range(http::field::host);
    const auto nHosts = std::distance(hosts.first, hosts.second);
    if (nHosts > 1 || (nHosts == 0 && req.version() >= 11))
        return Refuse(http::status::bad_request, true);
    if (nHosts == 1 && !hosts.first->value().empty()) {
        host = std::string(hosts.first->value());
        std::string name;
        if (!ParseHostHeader(host, name))
            return Refuse(http::status::bad_request, !req.keep_alive());
        if (context.bLoopbackBind && !IsLoopbackHost(name))
            return Refuse(http::status::misdirected_request, !req.keep_alive());
    }

    Decision decision;
    decision.bHead = req.method() == http::verb::head;
    decision.bClose = !req.keep_alive();
    const std::shared_ptr<const LiveSnapshot> snapshot = context.feed.Latest();
    switch (route) {
    case Route::LiveKml: decision.reply = LiveKml(*snapshot); break;
    case Route::PathKml: decision.reply = PathKml(*snapshot); break;
    case Route::EarthKml: decision.reply = EarthKml(host); break;
    case Route::PositionJson: decision.reply = PositionJson(*snapshot); break;
    case Route::TrafficJson: decision.reply = TrafficJson(*snapshot); break;
    case Route::TrafficKml: decision.reply = TrafficKml(*snapshot); break;
    case Route::Page: decision.reply = Page(); break;
    case Route::Events:
        decision.reply = EventsHead();
        decision.bStream = !decision.bHead;
        decision.bChunked = true;
        break;
    case Route::None: break;
    }
    return decision;
}

// The answer to a request the parser refused with ec, partial being what it had read of it;
// false when nothing is to be answered (the client left, stopped sending or was too slow).
bool DecideOnError(const beast::error_code& ec, const Request& partial, Decision& decision)
{
    if (ec == http::error::header_limit) {
        // Over the header limit: the request line alone when the parser never got to its end.
        decision = Refuse(partial.target().empty() ? http::status::uri_too_long : http::status::bad_request, true);
        return true;
    }
    // The client left, or stopped sending: a socket's error, or the end of a request's bytes.
    const bool bParserError = ec.category() == beast::error_code(http::error::bad_target).category();
    if (!bParserError || ec == http::error::end_of_stream || ec == http::error::partial_message)
        return false;
    decision = Refuse(http::status::bad_request, true);
    return true;
}

// The status line and headers of an answer, in Beast's spelling. Every 200 answer is of the
// moment and of its stated type: nothing may cache it or guess another type. A kept-alive
// connection is told how long the server waits for its next request.
std::string HeadText(const Decision& decision, int readTimeoutSeconds)
{
    const Reply& reply = decision.reply;
    http::response<http::empty_body> res{reply.status, 11};
    if (reply.status == http::status::ok) {
        res.set(http::field::cache_control, "no-store");
        res.set("X-Content-Type-Options", "nosniff");
    }
    for (const auto& field : reply.headers)
        res.insert(field.name_string(), field.value());
    if (reply.contentType != nullptr)
        res.set(http::field::content_type, reply.contentType);
    if (decision.bStream || decision.bChunked)
        res.chunked(true);
    else if (reply.status != http::status::ok || !reply.Body().empty() || reply.contentType != nullptr)
        res.content_length(reply.Body().size());
    res.keep_alive(!decision.bClose);
    if (!decision.bClose)
        res.set(http::field::keep_alive, "timeout=" + std::to_string(readTimeoutSeconds));
    std::ostringstream text;
    text << res.base();
    return text.str();
}

void ConfigureParser(RequestParser& parser)
{
    parser.header_limit(static_cast<std::uint32_t>(CLiveServer::kMaxHeaderBytes));
    parser.body_limit(0);  // no route takes a body
}

bool IsLoopbackAddress(const net::ip::address& address)
{
    if (address.is_v4())
        return address.to_v4().is_loopback();
    const net::ip::address_v6 v6 = address.to_v6();
    return v6.is_loopback() || (v6.is_v4_mapped() && net::ip::make_address_v4(net::ip::v4_mapped, v6).is_loopback());
}

// The address a client's share is counted by: an IPv4-mapped IPv6 address as the IPv4 one.
std::string ClientAddress(const net::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::string HostPort(const std::string& host, int port)
{
    const bool bV6 = host.find(':') != std::string::npos;
    return (bV6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

class Session;

// What one client address holds: its connections and its streams.
struct AddressShare {
    int connections = 0;
    int streams = 0;
};

// What the sessions share: the feed, the Host rule, and every open connection and stream (by
// session; a session removes itself on closing), with each client address's share of them.
struct ServerState {
    explicit ServerState(const CLiveFeed& f) : feed(f), context{f, true, ""} {}

    // Copies of the open connections (or streams), to post to outside the lock.
    std::vector<std::shared_ptr<Session>> Sessions(bool bStreamsOnly) const;

    const CLiveFeed& feed;
    Context context;
    // What keep-alives are timed on: milliseconds on a clock that never goes back.
    std::function<std::int64_t()> streamNowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // Seconds a request may take to arrive whole.
    std::atomic<int> readTimeoutSeconds{CLiveServer::kReadTimeoutSeconds};
    mutable std::mutex mutex;
    std::unordered_map<const Session*, std::weak_ptr<Session>> connections;
    std::unordered_map<const Session*, std::weak_ptr<Session>> streams;
    std::unordered_map<std::string, AddressShare> shares;  // by client address; none at zero
    int lingeringRefusals = 0;  // connections turned away that wait for their client to read
    // Connections at most, those being turned away included: kMaxConnections, or fewer when the
    // descriptors left at the start allow fewer.
    std::size_t connectionLimit = CLiveServer::kMaxConnections;
    bool bAcceptPaused = false;  // the listener waits for a connection to close
    // Accepts again once a connection closed after a pause; set by the server, called outside
    // the lock.
    std::function<void()> resumeAccept;
};

// One connection: requests read and answered in order; after /events, a stream of messages.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ServerState& server, std::string address)
        : m_socket(std::move(socket)), m_deadline(m_socket.get_executor()), m_server(server),
          m_address(std::move(address))
    {
    }
    ~Session() { Deregister(); }

    // Registers the connection and reads its first request; beyond its address's share of
    // connections, answers 503 and closes instead. False when the server has as many
    // connections as it may: the listener then waits for one to close.
    bool Start()
    {
        bool bRefused = false;
        bool bRoomLeft = true;
        {
            std::lock_guard<std::mutex> lock(m_server.mutex);
            AddressShare& share = m_server.shares[m_address];
            bRefused = share.connections >= CLiveServer::kMaxConnectionsPerAddress;
            m_bCounted = !bRefused;
            share.connections += m_bCounted ? 1 : 0;
            m_server.connections.emplace(this, weak_from_this());
            if (bRefused && m_server.lingeringRefusals < CLiveServer::kMaxLingeringRefusals) {
                m_bLingerOnRefusal = true;
                ++m_server.lingeringRefusals;
            }
            if (m_server.connections.size() >= m_server.connectionLimit)
                bRoomLeft = false, m_server.bAcceptPaused = true;
        }
        net::dispatch(m_socket.get_executor(), [self = shared_from_this(), bRefused] {
            if (bRefused)
                self->Answer(Refuse(http::status::service_unavailable, true));
            else
                self->ReadRequest();
        });
        return bRoomLeft;
    }

    // Ends the connection at once; any thread.
    void Close()
    {
        net::post(m_socket.get_executor(), [self = shared_from_this()] { self->Shut(); });
    }

    // Queues a position message (a whole chunk) for a stream; the oldest waiting one is dropped
    // when the queue is full. Any thread.
    void Push(std::shared_ptr<const std::string> chunk, std::uint64_t seq)
    {
        net::post(m_socket.get_executor(), [self = shared_from_this(), chunk = std::move(chunk), seq] {
            if (self->m_bClosed || seq <= self->m_lastSeq)
                return;
            self->m_lastSeq = seq;
            self->Enqueue(chunk);
        });
    }

    // Queues a status message (the data stopped or came back) for a stream that has not been
    // told that state yet. Any thread.
    void PushStatus(std::shared_ptr<const std::string> chunk, std::uint64_t statusChanges)
    {
        net::post(m_socket.get_executor(), [self = shared_from_this(), chunk = std::move(chunk), statusChanges] {
            if (self->m_bClosed || statusChanges <= self->m_toldStatus)
                return;
            self->m_toldStatus = statusChanges;
            self->Enqueue(chunk);
        });
    }

    // Queues a traffic message for a stream that has not been given that list yet. Any thread.
    void PushTraffic(std::shared_ptr<const std::string> chunk, std::uint64_t trafficChanges)
    {
        net::post(m_socket.get_executor(), [self = shared_from_this(), chunk = std::move(chunk), trafficChanges] {
            if (self->m_bClosed || trafficChanges <= self->m_toldTraffic)
                return;
            self->m_toldTraffic = trafficChanges;
            self->Enqueue(chunk);
        });
    }

    // Sends a keep-alive comment on a stream that has been quiet for a while. Any thread.
    void KeepAlive()
    {
        net::post(m_socket.get_executor(), [self = shared_from_this()] {
            if (self->m_bClosed || self->m_bWriting ||
                self->m_server.streamNowMs() - self->m_lastWriteMs < CLiveServer::kKeepAliveSeconds * 1000LL)
                return;
            static const auto s_comment = std::make_shared<const std::string>(Chunk(": keep-alive\n\n"));
            self->Enqueue(s_comment);
        });
    }

private:
    void ReadRequest()
    {
        m_parser.emplace();
        ConfigureParser(*m_parser);
        ArmDeadline(m_server.readTimeoutSeconds);
        http::async_read(m_socket, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnRead(ec);
        });
    }

    void OnRead(const beast::error_code& ec)
    {
        Disarm();
        if (m_bClosed)
            return;
        Decision decision;
        if (ec) {
            if (!DecideOnError(ec, m_parser->get(), decision))
                return Shut();
        } else {
            decision = Decide(m_parser->get(), m_server.context);
        }
        m_parser.reset();
        if (decision.bStream && !OpenStream())
            decision = Refuse(http::status::service_unavailable, decision.bClose);
        if (decision.bStream) {
            beast::error_code optionEc;
            m_socket.set_option(net::socket_base::send_buffer_size(CLiveServer::kStreamSendBufferBytes), optionEc);
        }
        m_bStreaming = decision.bStream;
        Answer(std::move(decision));
    }

    // Takes one of the stream slots; false when all are taken, or the address holds its share.
    bool OpenStream()
    {
        std::lock_guard<std::mutex> lock(m_server.mutex);
        AddressShare& share = m_server.shares[m_address];
        if (m_server.streams.size() >= static_cast<std::size_t>(CLiveServer::kMaxStreams) ||
            share.streams >= CLiveServer::kMaxStreamsPerAddress)
            return false;
        m_server.streams.emplace(this, weak_from_this());
        ++share.streams;
        return true;
    }

    void Answer(Decision decision)
    {
        m_decision = std::move(decision);
        m_head = HeadText(m_decision, m_server.readTimeoutSeconds);
        std::string_view body = m_decision.bHead ? std::string_view() : m_decision.reply.Body();
        if (m_decision.bStream) {
            // The stream's first message goes with its head; from then on only the stream's
            // socket is read, to see the client leave.
            const std::shared_ptr<const LiveSnapshot> snapshot = m_server.feed.Latest();
            m_lastSeq = snapshot->seq;
            m_toldStatus = snapshot->statusChanges;
            m_toldTraffic = snapshot->traffic->changes;
            m_head += Chunk(StreamStartText(*snapshot));
            body = {};
        }
        m_out.emplace(std::array<net::const_buffer, 2>{net::buffer(m_head), net::buffer(body.data(), body.size())});
        WriteSome();
    }

    // Writes what is left of m_out, each step with its own deadline, so that a slow client
    // that keeps reading is served and one that stops is ended.
    void WriteSome()
    {
        // A stream's quiet time counts from when its last bytes went to the socket.
        m_lastWriteMs = m_server.streamNowMs();
        m_bWriting = true;
        ArmDeadline(CLiveServer::kWriteStallSeconds);
        const auto step = beast::buffers_prefix(CLiveServer::kMaxWriteBytes, *m_out);
        m_socket.async_write_some(step, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->Disarm();
            self->m_bWriting = false;
            if (ec || self->m_bClosed)
                return self->Shut();
            self->m_out->consume(n);
            if (beast::buffer_bytes(*self->m_out) > 0)
                return self->WriteSome();
            self->OnWritten();
        });
    }

    void OnWritten()
    {
        if (m_bStreaming) {
            if (!m_bWatching) {
                // From the stream's start on, its socket is read only to see the client close
                // it (or break it): the slot is free as soon as that read fails.
                m_bWatching = true;
                m_decision = {};
                Drain();
            }
            return WriteQueued();
        }
        if (m_decision.bClose) {
            // A connection turned away lingers only while few others do: each holds a descriptor.
            if (!m_bCounted && !m_bLingerOnRefusal)
                return Shut();
            return Linger();
        }
        m_decision = {};
        ReadRequest();
    }

    void Enqueue(std::shared_ptr<const std::string> chunk)
    {
        if (!m_bStreaming)
            return;
        m_queue.push_back(std::move(chunk));
        if (m_queue.size() > static_cast<std::size_t>(CLiveServer::kStreamQueue))
            m_queue.pop_front();
        if (!m_bWriting && m_bWatching)
            WriteQueued();
    }

    void WriteQueued()
    {
        if (m_queue.empty() || m_bClosed)
            return;
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
        m_out.emplace(std::array<net::const_buffer, 2>{net::buffer(*m_current), net::const_buffer()});
        WriteSome();
    }

    // Reads and drops what the client sends until it closes or breaks the connection (or, when
    // lingering, until the budget is spent), then closes it too.
    void Drain()
    {
        m_socket.async_read_some(net::buffer(m_discard), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec || self->m_bClosed || (self->m_lingerBudget > 0 && n >= self->m_lingerBudget))
                return self->Shut();
            if (self->m_lingerBudget > 0)
                self->m_lingerBudget -= n;
            self->Drain();
        });
    }

    // After an answer that closes: nothing more is sent, and the client's remaining bytes are
    // dropped for a moment, so that the close does not reset the connection under the answer.
    void Linger()
    {
        beast::error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_send, ec);
        if (ec)
            return Shut();
        ArmDeadline(CLiveServer::kCloseLingerSeconds);
        // A client that goes on sending (endless header lines) is not read for long.
        m_lingerBudget = static_cast<std::size_t>(CLiveServer::kMaxHeaderBytes) * 4;
        Drain();
    }

    void ArmDeadline(int seconds)
    {
        m_deadline.expires_after(std::chrono::seconds(seconds));
        m_deadline.async_wait([self = shared_from_this()](beast::error_code ec) {
            // A wait that ended as the deadline moved is not a deadline.
            if (!ec && self->m_deadline.expiry() <= net::steady_timer::clock_type::now())
                self->Shut();
        });
    }

    void Disarm() { m_deadline.expires_at(net::steady_timer::time_point::max()); }

    // Cancels whatever is pending on the socket (that ends a stalled write everywhere), closes
    // it and frees the connection's slots.
    void Shut()
    {
        if (m_bClosed)
            return;
        m_bClosed = true;
        beast::error_code ec;
        m_deadline.cancel();
        m_socket.cancel(ec);
        // What was written goes out before the end (Winsock may otherwise drop it at the close).
        m_socket.shutdown(tcp::socket::shutdown_send, ec);
        m_socket.close(ec);
        m_queue.clear();
        Deregister();
    }

    void Deregister()
    {
        bool bResume = false;
        {
            std::lock_guard<std::mutex> lock(m_server.mutex);
            if (m_server.connections.erase(this) == 0)
                return;
            const auto share = m_server.shares.find(m_address);
            if (share != m_server.shares.end()) {
                share->second.connections -= m_bCounted ? 1 : 0;
                share->second.streams -= m_server.streams.erase(this) > 0 ? 1 : 0;
                if (share->second.connections <= 0 && share->second.streams <= 0)
                    m_server.shares.erase(share);
            }
            m_server.lingeringRefusals -= m_bLingerOnRefusal ? 1 : 0;
            if (m_server.bAcceptPaused && m_server.connections.size() < m_server.connectionLimit) {
                m_server.bAcceptPaused = false;
                bResume = true;
            }
        }
        if (bResume && m_server.resumeAccept)
            m_server.resumeAccept();
    }

    tcp::socket m_socket;
    net::steady_timer m_deadline;
    ServerState& m_server;
    const std::string m_address;  // the client's address, for its share of the server
    // Bounded: the header limit stops a request long before this is full.
    beast::flat_buffer m_buffer{static_cast<std::size_t>(CLiveServer::kMaxHeaderBytes) * 2};
    std::optional<RequestParser> m_parser;
    Decision m_decision;  // the answer being written (its body lives here)
    std::string m_head;
    std::optional<beast::buffers_suffix<std::array<net::const_buffer, 2>>> m_out;
    std::array<char, 512> m_discard{};
    bool m_bCounted = false;          // within its address's share (not turned away)
    bool m_bLingerOnRefusal = false;  // turned away, and one of the few that linger
    bool m_bClosed = false;
    bool m_bWriting = false;
    bool m_bStreaming = false;
    bool m_bWatching = false;
    std::size_t m_lingerBudget = 0;  // bytes a lingering close still reads; 0: not lingering
    // A stream's state: the last block it was given, what waits, and what is being written.
    std::uint64_t m_lastSeq = 0;
    std::uint64_t m_toldStatus = 0;  // the data's state told so far (a statusChanges count)
    std::uint64_t m_toldTraffic = 0;  // the traffic list given so far (a changes count)
    std::deque<std::shared_ptr<const std::string>> m_queue;
    std::shared_ptr<const std::string> m_current;
    std::int64_t m_lastWriteMs = 0;  // on the server's stream clock
};

std::vector<std::shared_ptr<Session>> ServerState::Sessions(bool bStreamsOnly) const
{
    std::vector<std::shared_ptr<Session>> sessions;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [key, weak] : bStreamsOnly ? streams : connections)
        if (std::shared_ptr<Session> session = weak.lock())
            sessions.push_back(std::move(session));
    return sessions;
}

}  // namespace

// The server: the sessions' shared state, the I/O context and its threads, the listener, and the
// thread that hands each new block to the streams.
struct CLiveServer::Impl : ServerState {
    explicit Impl(const CLiveFeed& f) : ServerState(f) {}

    void Accept();
    void ResumeAccept();
    void WatchFeed();
    void Heartbeat();
    void SendKeepAlives() const
    {
        for (const std::shared_ptr<Session>& session : Sessions(true))
            session->KeepAlive();
    }

    std::atomic<bool> bStopping{false};
    bool bBound = false;
    bool bStarted = false;
    bool bLoopback = false;
    int port = 0;
    // One I/O context per thread, each running its share of the connections, as a server's
    // worker processes do: a connection's handlers all run on one thread, never handed between
    // threads. Destroyed before the sessions' registry (a base): destroying a context destroys
    // the sessions its pending handlers hold, and they deregister on the way.
    std::vector<std::unique_ptr<net::io_context>> contexts = [] {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (int i = 0; i < CLiveServer::kIoThreads; ++i)
            made.push_back(std::make_unique<net::io_context>(1));
        return made;
    }();
    // Keeps the threads of contexts without a connection running until Stop.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::size_t nextContext = 0;
    tcp::acceptor acceptor{*contexts[0]};
    net::steady_timer acceptRetry{*contexts[0]};
    net::steady_timer heartbeat{*contexts[0]};
    std::vector<std::thread> threads;
    std::thread watcher;
};

void CLiveServer::Impl::Accept()
{
    net::io_context& context = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(context, [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || bStopping.load())
            return;
        if (ec) {
            // Out of descriptors, say: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code waitEc) {
                if (!waitEc)
                    Accept();
            });
            return;
        }
        beast::error_code optionEc;
        socket.set_option(tcp::no_delay(true), optionEc);  // each answer goes out at once
        socket.set_option(net::socket_base::send_buffer_size(CLiveServer::kSendBufferBytes), optionEc);
        const tcp::endpoint peer = socket.remote_endpoint(optionEc);
        if (optionEc)
            return Accept();  // the client has gone already
        if (std::make_shared<Session>(std::move(socket), *this, ClientAddress(peer.address()))->Start())
            Accept();
    });
}

// Resumes accepting from the listener's thread; the pause was taken by Session::Start.
void CLiveServer::Impl::ResumeAccept()
{
    if (bStopping.load())
        return;  // the contexts may be going: nothing is posted to them
    net::post(*contexts[0], [this] {
        if (!bStopping.load())
            Accept();
    });
}

void CLiveServer::Impl::WatchFeed()
{
    LowerThisThreadPriority();
    // From nothing sent, not from the snapshot as this thread first sees it: a block published
    // before the thread got to run must still reach the streams (each stream drops what it has).
    std::uint64_t sentSeq = 0;
    std::uint64_t toldStatus = 0;
    std::uint64_t toldTraffic = 0;
    for (;;) {
        const std::uint32_t version = feed.Version();
        if (bStopping.load())
            return;
        const std::shared_ptr<const LiveSnapshot> snapshot = feed.Latest();
        if (snapshot->seq != sentSeq) {
            sentSeq = snapshot->seq;
            const std::vector<std::shared_ptr<Session>> targets = Sessions(true);
            if (!targets.empty()) {
                // Rendered once for every stream.
                const auto chunk = std::make_shared<const std::string>(Chunk(PositionEventText(*snapshot)));
                for (const std::shared_ptr<Session>& session : targets)
                    session->Push(chunk, snapshot->seq);
            }
        }
        // The data stopped or came back: after the block's own event, if it brought one.
        if (LiveStatusEventDue(*snapshot, toldStatus)) {
            const std::vector<std::shared_ptr<Session>> targets = Sessions(true);
            if (!targets.empty()) {
                const auto chunk = std::make_shared<const std::string>(Chunk(LiveStatusEventText(*snapshot)));
                for (const std::shared_ptr<Session>& session : targets)
                    session->PushStatus(chunk, snapshot->statusChanges);
            }
        }
        // Rendered here, once for every stream, never on the panel's thread.
        if (snapshot->traffic->changes != toldTraffic) {
            toldTraffic = snapshot->traffic->changes;
            const std::vector<std::shared_ptr<Session>> targets = Sessions(true);
            if (!targets.empty()) {
                const auto chunk = std::make_shared<const std::string>(Chunk(LiveTrafficEventText(*snapshot)));
                for (const std::shared_ptr<Session>& session : targets)
                    session->PushTraffic(chunk, toldTraffic);
            }
        }
        feed.WaitForChange(version);
    }
}

void CLiveServer::Impl::Heartbeat()
{
    heartbeat.expires_after(std::chrono::seconds(1));
    heartbeat.async_wait([this](beast::error_code ec) {
        if (ec || bStopping.load())
            return;
        SendKeepAlives();
        Heartbeat();
    });
}

// ---------------------------------------------------------------------------------------------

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
        if (spec.find(':') != colon) {
            why = "\"" + spec + "\" is not [ADDR:]PORT: an IPv6 address goes in brackets, e.g. [::1]:8127";
            return false;
        }
        host = spec.substr(0, colon);
        portText = spec.substr(colon + 1);
    }
    if (host.empty()) {
        why = "\"" + spec + "\" names no address before the port";
        return false;
    }
    if (!IsPort(portText)) {
        why = "\"" + portText + "\" is not a port (1 to 65535)";
        return false;
    }
    port = std::stoi(portText);
    return true;
}

bool IsLoopbackHost(std::string_view host)
{
    if (beast::iequals(beast::string_view(host.data(), host.size()), "localhost"))
        return true;
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(std::string(host), ec);
    return !ec && (address.is_v4() ? address.to_v4().is_loopback() : address.to_v6().is_loopback());
}

std::string LiveServerAnswers(const CLiveFeed& feed, std::string_view requests, bool bLoopbackBind)
{
    const Context context{feed, bLoopbackBind, bLoopbackBind ? "127.0.0.1:8127" : "192.0.2.1:8127"};
    std::string out;
    while (!requests.empty()) {
        RequestParser parser;
        ConfigureParser(parser);
        beast::error_code ec;
        while (!parser.is_done() && !ec) {
            const std::size_t used = parser.put(net::buffer(requests.data(), requests.size()), ec);
            requests.remove_prefix(used);
            if (ec == http::error::need_more)
                ec = http::error::partial_message;  // the client stopped sending
        }
        Decision decision;
        if (ec) {
            if (!DecideOnError(ec, parser.get(), decision))
                break;
        } else {
            decision = Decide(parser.get(), context);
        }
        if (decision.bStream) {
            out += HeadText(decision, CLiveServer::kReadTimeoutSeconds) + Chunk(StreamStartText(*feed.Latest()));
            break;
        }
        out += HeadText(decision, CLiveServer::kReadTimeoutSeconds);
        if (!decision.bHead)
            out += decision.reply.Body();
        if (decision.bClose)
            break;
    }
    return out;
}

CLiveServer::CLiveServer(const CLiveFeed& feed)
    : m_pImpl(std::make_unique<Impl>(feed))
{
}

CLiveServer::~CLiveServer()
{
    Stop();
}

bool CLiveServer::Bind(const std::string& host, int port, std::string& why)
{
    Impl& impl = *m_pImpl;
    if (impl.bBound) {
        why = "already listening";
        return false;
    }
    const std::string where = "cannot listen on " + HostPort(host, port) + ": ";
    beast::error_code ec;
    tcp::resolver resolver(*impl.contexts[0]);
    const auto results = resolver.resolve(host, std::to_string(port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) {
        why = where + (ec == net::error::host_not_found || ec == net::error::host_not_found_try_again
                           ? std::string("no address of that name")
                           : ec.message());
        return false;
    }
    // IPv4 first: "localhost" then listens where 127.0.0.1 reaches it.
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : results)
        endpoints.insert(entry.endpoint().address().is_v4() ? endpoints.begin() : endpoints.end(), entry.endpoint());
    for (const tcp::endpoint& endpoint : endpoints) {
        tcp::acceptor& acceptor = impl.acceptor;
        acceptor.close(ec);
        acceptor.open(endpoint.protocol(), ec);
#if !defined(_WIN32)
        // SO_REUSEADDR, so that a restart binds at once; a port another program listens on stays
        // refused. (On Windows the same option would let two programs share a port.)
        if (!ec)
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            continue;
        const tcp::endpoint bound = acceptor.local_endpoint(ec);
        if (ec)
            continue;
        impl.port = bound.port();
        impl.bLoopback = IsLoopbackAddress(bound.address());
        impl.context.bLoopbackBind = impl.bLoopback;
        const std::string address = bound.address().to_string();
        impl.context.localHost = HostPort(address, impl.port);
        impl.bBound = true;
        return true;
    }
    impl.acceptor.close();
    why = where + (ec == net::error::address_in_use        ? std::string("the port is in use")
                   : ec == boost::system::errc::address_not_available ? std::string("not an address of this computer")
                                                             : ec.message());
    return false;
}

int CLiveServer::Port() const
{
    return m_pImpl->port;
}

bool CLiveServer::IsLoopback() const
{
    return m_pImpl->bLoopback;
}

void CLiveServer::Start()
{
    Impl& impl = *m_pImpl;
    if (!impl.bBound || impl.bStarted || impl.bStopping.load())
        return;
    impl.bStarted = true;
    // What the descriptors left allow, counted once: the program's own needs are opened by now
    // or are within the reserve.
    const long descriptorsLeft = DescriptorsLeft();
    if (descriptorsLeft >= 0) {
        const long limit = std::max(1L, descriptorsLeft - CLiveServer::kReservedDescriptors);
        impl.connectionLimit = static_cast<std::size_t>(std::min<long>(limit, CLiveServer::kMaxConnections));
    }
    impl.resumeAccept = [&impl] { impl.ResumeAccept(); };
    impl.Accept();
    impl.Heartbeat();
    for (const std::unique_ptr<net::io_context>& context : impl.contexts) {
        impl.keepRunning.push_back(net::make_work_guard(*context));
        impl.threads.emplace_back([&context = *context] {
            LowerThisThreadPriority();
            context.run();
        });
    }
    impl.watcher = std::thread([&impl] { impl.WatchFeed(); });
}

void CLiveServer::Stop()
{
    Impl& impl = *m_pImpl;
    if (!impl.bStarted)
        return;
    impl.bStarted = false;
    impl.bStopping.store(true);
    impl.feed.Nudge();
    impl.watcher.join();
    net::post(*impl.contexts[0], [&impl] {
        beast::error_code ec;
        impl.acceptor.close(ec);
        impl.acceptRetry.cancel();
        impl.heartbeat.cancel();
        for (const std::shared_ptr<Session>& session : impl.Sessions(false))
            session->Close();
    });
    // Each thread ends once its connections have closed.
    impl.keepRunning.clear();
    for (std::thread& thread : impl.threads)
        thread.join();
    impl.threads.clear();
}

void CLiveServer::SetStreamClock(std::function<std::int64_t()> nowMs)
{
    m_pImpl->streamNowMs = std::move(nowMs);
}

void CLiveServer::SetReadTimeout(int seconds)
{
    m_pImpl->readTimeoutSeconds = seconds;
}

void CLiveServer::SendKeepAlives()
{
    m_pImpl->SendKeepAlives();
}

int CLiveServer::OpenStreams() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return static_cast<int>(m_pImpl->streams.size());
}

int CLiveServer::OpenConnections() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return static_cast<int>(m_pImpl->connections.size());
}

int CLiveServer::LingeringRefusals() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->lingeringRefusals;
}
