// Shared pieces of the live server tests: raw loopback exchanges (for requests no client library
// would send), a parsed response, and a panel fixture with a feed and a server on a free port.
#pragma once

#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"

#include "tests/panel/PanelTestSupport.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>

namespace livetest {

// The few socket calls the tests make, on POSIX sockets or on Winsock. A socket is kept in an
// int on both: Winsock's handles are kernel handles, whose values fit in 32 bits.
#if defined(_WIN32)
inline bool SocketsReady()
{
    static const bool s_bReady = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return s_bReady;
}
inline int OpenSocket()
{
    if (!SocketsReady())
        return -1;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline void Close(int fd)
{
    ::closesocket(static_cast<SOCKET>(fd));
}
inline long SendSome(int fd, const char* data, std::size_t size)
{
    return ::send(static_cast<SOCKET>(fd), data, static_cast<int>(size), 0);
}
inline long ReceiveSome(int fd, char* buffer, std::size_t size)
{
    return ::recv(static_cast<SOCKET>(fd), buffer, static_cast<int>(size), 0);
}
// Whether bytes (or the peer's close) arrive on fd within timeoutMs.
inline bool WaitReadable(int fd, int timeoutMs)
{
    WSAPOLLFD p{static_cast<SOCKET>(fd), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, timeoutMs) > 0;
}
#else
inline int OpenSocket()
{
    return ::socket(AF_INET, SOCK_STREAM, 0);
}
inline void Close(int fd)
{
    ::close(fd);
}
inline long SendSome(int fd, const char* data, std::size_t size)
{
    return static_cast<long>(::send(fd, data, size, MSG_NOSIGNAL));
}
inline long ReceiveSome(int fd, char* buffer, std::size_t size)
{
    return static_cast<long>(::recv(fd, buffer, size, 0));
}
inline bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}
#endif

// A connected loopback socket to port; -1 when the connection fails.
inline int Connect(int port)
{
    const int fd = OpenSocket();
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        Close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = SendSome(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what arrives within timeoutMs (until the peer closes, or until stop returns true for the
// bytes so far) and returns it.
template <typename Stop>
std::string ReadUntil(int fd, int timeoutMs, Stop stop)
{
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop(bytes)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (!WaitReadable(fd, static_cast<int>(left.count())))
            break;
        char buffer[4096];
        const long n = ReceiveSome(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Whether bytes hold one whole response: its headers and as many body bytes as its
// Content-Length says (none without one).
inline bool WholeResponse(const std::string& bytes)
{
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    std::string head = bytes.substr(0, headEnd + 2);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = head.find("\r\ncontent-length: ");
    const std::size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 18, nullptr, 10);
    return bytes.size() >= headEnd + 4 + length;
}

// Sends request and returns every byte the server sends back: one whole response and whatever
// follows it within trailingMs (or until the server closes).
inline std::string Exchange(int port, const std::string& request, int timeoutMs = 5000, int trailingMs = 100)
{
    const int fd = Connect(port);
    if (fd < 0)
        return "(no connection)";
    SendAll(fd, request);
    std::string reply = ReadUntil(fd, timeoutMs, WholeResponse);
    if (trailingMs > 0)
        reply += ReadUntil(fd, trailingMs, [](const std::string&) { return false; });
    Close(fd);
    return reply;
}

// A response split into status, headers and body; status 0 when it is not a response.
struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
};

inline Reply ParseReply(const std::string& bytes)
{
    Reply reply;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (bytes.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos || bytes.size() < 12)
        return reply;
    reply.status = std::atoi(bytes.substr(9, 3).c_str());
    reply.headers = bytes.substr(0, headEnd + 2);
    reply.body = bytes.substr(headEnd + 4);
    return reply;
}

// One GET or HEAD on its own connection.
inline Reply Request(int port, const std::string& method, const std::string& target,
                     const std::string& host = "127.0.0.1", int trailingMs = 100)
{
    return ParseReply(Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: " + host +
                                         "\r\nConnection: close\r\n\r\n",
                               5000, trailingMs));
}

// The value of a header (name in any case) in a reply's headers; empty when absent.
inline std::string Header(const Reply& reply, const std::string& name)
{
    std::string lower = reply.headers;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n" + name + ": ";
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + key.size();
    return reply.headers.substr(start, reply.headers.find("\r\n", start) - start);
}

}  // namespace livetest

// The panel fixture with the program's wiring of --serve: the feed as the panel's tap and the
// block tap, and a server on a free loopback port.
class LiveServerTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        SetPanelTap(&m_feed);
        SetSimBlockTap([this](std::int64_t ms, const SimValues&) { m_feed.OnBlock(ms); });
        std::string why;
        ASSERT_TRUE(m_server.Bind("127.0.0.1", 0, why)) << why;
        m_server.Start();
        m_port = m_server.Port();
    }

    void TearDown() override
    {
        m_server.Stop();
        SetSimBlockTap(nullptr);
        SetPanelTap(nullptr);
        PanelTest::TearDown();
    }

    CLiveFeed m_feed;
    CLiveServer m_server{m_feed};
    int m_port = 0;
};
