// CLiveServer: the HTTP/1.1 server behind --serve. It answers GET and HEAD for a fixed set of
// routes from the feed's latest snapshot, on a few threads of its own; every other request gets an
// error status and no body, and no file of the disk is ever served. The HTTP library stays
// inside LiveServer.cpp; this header holds plain types only.
//   /live.kml       the live-track document of the current sample; 503 with Retry-After: 1
//                   while there is none (LiveTrackAvailable)
//   /path.kml       the recorded path as "Get File Path" writes it; 404 while none was recorded
//   /earth.kml      a network link refreshing /live.kml every second, built from the Host header
//   /position.json  the current position (LivePositionJson)
//   /events         Server-Sent Events: `trail` on connect, then `position` per data block,
//                   and `status` when the data stops or comes back (LiveStatusEventDue)
//   /               the live map page
// Every limit a client meets is one of the constants below.
#pragma once

#include "liveserver/LiveFeed.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Splits "[ADDR:]PORT" ("8127", "0.0.0.0:8127", "[::1]:8127"); ADDR defaults to 127.0.0.1.
// False with a reason, quoting spec as written, when the port is not 1 to 65535, the address is
// empty, or an IPv6 address is not in brackets.
bool ParseServeAddress(const std::string& spec, std::string& host, int& port, std::string& why);

// Whether host (a name or an address, IPv6 without brackets) names this computer's loopback
// interface: "localhost" in any case, an address in 127.0.0.0/8, or ::1.
bool IsLoopbackHost(std::string_view host);

// Every answer the server gives to the bytes of requests arriving on one connection, as the
// connection would carry them (pipelined requests answered in order, up to the first answer
// that closes it; an /events answer ends after its first message). bLoopbackBind chooses the
// Host rule of a server bound to a loopback address. For tests and fuzzing: no socket involved.
std::string LiveServerAnswers(const CLiveFeed& feed, std::string_view requests, bool bLoopbackBind);

class CLiveServer {
public:
    // Serves what feed publishes; feed must outlive the server.
    explicit CLiveServer(const CLiveFeed& feed);
    // Stops, as Stop does.
    ~CLiveServer();

    CLiveServer(const CLiveServer&) = delete;
    CLiveServer& operator=(const CLiveServer&) = delete;

    // Binds host:port (port 0: any free port) and starts listening at once, so a port in use is
    // known before anything else starts. False with a reason (naming host as given) when it
    // cannot bind.
    bool Bind(const std::string& host, int port, std::string& why);
    // The bound port; 0 before Bind succeeded.
    int Port() const;
    // Whether the bound address is a loopback one, as the socket reports it (127.0.0.0/8, ::1,
    // or ::ffff:127.x.x.x); false before Bind succeeded. A loopback server answers only requests
    // whose Host names loopback (421 otherwise), so that a web page cannot reach it through a
    // name of its own that resolves to 127.0.0.1.
    bool IsLoopback() const;
    // Starts answering on the server's own threads, at a priority below the panel's; does
    // nothing unless bound.
    void Start();
    // Ends every connection, stops accepting and joins the threads; does nothing when not started.
    void Stop();

    // How many /events streams are open now.
    int OpenStreams() const;
    // How many connections the server holds now, those being turned away included.
    int OpenConnections() const;
    // How many of those being turned away wait now for their client to read before they close
    // (kMaxLingeringRefusals at most; the others close at once).
    int LingeringRefusals() const;

    // Times the streams' keep-alive comments on nowMs (milliseconds, never going back) instead
    // of the steady clock, so a test can move time; call before Start. nowMs is called on the
    // server's threads.
    void SetStreamClock(std::function<std::int64_t()> nowMs);
    // Gives each request read from now on seconds to arrive whole instead of kReadTimeoutSeconds.
    // For tests: one that holds idle connections for longer than a slow machine may take to open
    // them all, or that tells a server waiting out the deadline from one that does not.
    void SetReadTimeout(int seconds);
    // Queues a keep-alive comment on every stream that has written nothing for kKeepAliveSeconds
    // on the stream clock; the server does this itself every second.
    void SendKeepAlives();

    // Threads running the server's sockets, each with its share of the connections (a
    // connection costs memory, not a thread). More raise the request rate under many
    // connections but take more from the panel's tick on a busy machine.
    static constexpr int kIoThreads = 1;
    // Open connections at most, those being turned away included; beyond them (or beyond what
    // the descriptors left allow, kReservedDescriptors kept back) the server stops accepting and
    // new connections wait in the system's backlog until one closes.
    static constexpr int kMaxConnections = 1000;
    // Descriptors the server leaves to the rest of the program however many clients come: the
    // panel's files, the simulator link, a recording, and the server's own sockets and timers.
    static constexpr int kReservedDescriptors = 64;
    // Open connections from one client address at most; the next one gets 503 and is closed.
    static constexpr int kMaxConnectionsPerAddress = 64;
    // Connections turned away that may wait kCloseLingerSeconds for their client to read the 503;
    // beyond them a refused connection is closed at once.
    static constexpr int kMaxLingeringRefusals = 16;
    // At most this many /events streams at once; more get 503.
    static constexpr int kMaxStreams = 32;
    // /events streams from one client address at most; more get 503.
    static constexpr int kMaxStreamsPerAddress = 8;
    // Bytes the system may hold for a connection's unsent answers (SO_SNDBUF): a client that
    // reads nothing fills this soon and then meets the write deadline.
    static constexpr int kSendBufferBytes = 64 * 1024;
    // Bytes the system may hold for a stream's unsent messages (SO_SNDBUF on its socket), so
    // that a stream whose client takes nothing meets its write deadline after a bounded number
    // of messages (with what the client's own receive buffer holds).
    static constexpr int kStreamSendBufferBytes = 8 * 1024;
    // Bytes handed to the socket in one write at most, so that one connection's turn of the I/O
    // loop is short however much it has to send; the next write waits for the others' turns.
    static constexpr int kMaxWriteBytes = 16 * 1024;
    // Position messages waiting for a slow stream at most; when more come, the oldest is dropped,
    // so a stream that cannot keep up gets the newest block.
    static constexpr int kStreamQueue = 4;
    // Seconds between keep-alive comments on an idle stream.
    static constexpr int kKeepAliveSeconds = 15;
    // Seconds a request (the next one on a kept-alive connection too) may take to arrive whole.
    static constexpr int kReadTimeoutSeconds = 5;
    // Seconds a write may go without progress before the connection is ended.
    static constexpr int kWriteStallSeconds = 5;
    // Bytes of the request line at most (414 beyond).
    static constexpr int kMaxRequestLineBytes = 4096;
    // Bytes of the request line and header fields together at most (400 beyond).
    static constexpr int kMaxHeaderBytes = 8192;
    // Header fields at most (431 beyond).
    static constexpr int kMaxHeaderLines = 100;
    // Seconds an answer that closes the connection waits for the client's last bytes, so that
    // closing does not reset the connection before the client has read the answer.
    static constexpr int kCloseLingerSeconds = 2;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
