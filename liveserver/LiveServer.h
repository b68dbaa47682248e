// CLiveServer: the HTTP/1.1 server behind --serve. It answers GET and HEAD for a fixed set of
// routes from the feed's latest snapshot, on threads of its own; every other request gets an
// error status and no body, and no file of the disk is ever served. The HTTP library stays
// inside LiveServer.cpp.
//   /live.kml       the live-track document of the current sample; 503 with Retry-After: 1
//                   while there is none (LiveTrackAvailable)
//   /path.kml       the recorded path as "Get File Path" writes it; 404 while none was recorded
//   /earth.kml      a network link refreshing /live.kml every second, built from the Host header
//   /position.json  the current position (LivePositionJson)
//   /events         Server-Sent Events: `trail` on connect, then `position` per data block,
//                   and `status` when the data stops or comes back (LiveStatusEventDue)
//   /               the live map page
#pragma once

#include "liveserver/LiveFeed.h"

#include <memory>
#include <string>

// Splits "[ADDR:]PORT" ("8127", "0.0.0.0:8127", "[::1]:8127"); ADDR defaults to 127.0.0.1.
// False with a reason when the port is not 1 to 65535 or the address is empty.
bool ParseServeAddress(const std::string& spec, std::string& host, int& port, std::string& why);

// Whether host names the loopback interface only (127.x.x.x, ::1, localhost).
bool IsLoopbackHost(const std::string& host);

class CLiveServer {
public:
    // Serves what feed publishes; feed must outlive the server.
    explicit CLiveServer(const CLiveFeed& feed);
    // Stops, as Stop does.
    ~CLiveServer();

    CLiveServer(const CLiveServer&) = delete;
    CLiveServer& operator=(const CLiveServer&) = delete;

    // Binds host:port (port 0: any free port) and starts listening at once, so a port in use is
    // known before anything else starts. False with a reason when it cannot bind.
    bool Bind(const std::string& host, int port, std::string& why);
    // The bound port; 0 before Bind succeeded.
    int Port() const;
    // Starts answering on the server's own threads; does nothing unless bound. SIGPIPE is
    // ignored from then on, process-wide.
    void Start();
    // Ends every stream, stops accepting and joins the threads; does nothing when not started.
    void Stop();

    // How many /events streams are open now.
    int OpenStreams() const;

    // At most this many /events streams at once; more get 503.
    static constexpr int kMaxStreams = 32;
    // Threads answering requests: each open stream holds one.
    static constexpr int kThreads = 64;
    // Seconds between keep-alive comments on an idle stream.
    static constexpr int kKeepAliveSeconds = 15;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
