// Shared pieces of the live server tests: raw loopback exchanges (for requests no client library
// would send), a parsed response, and a panel fixture with a feed and a server on a free port.
#pragma once

#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"

#include "tests/panel/PanelTestSupport.h"

#include "TestSocket.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace livetest {

// How long a test waits for bytes that should come: long, because a wait that holds ends as soon
// as they do, and a busy machine (Wine beside a heavy job, with the server's threads below the
// panel's priority) may take seconds to send them. A test that waits for nothing to come waits
// briefly instead.
constexpr int kAnswerWaitMs = 30000;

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
inline std::string Exchange(int port, const std::string& request, int timeoutMs = kAnswerWaitMs, int trailingMs = 100)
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
                               kAnswerWaitMs, trailingMs));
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

// Publishes one data block straight to the feed, as a polling panel's tick would: /live.kml then
// has a position to answer with (before the first block it is 503).
inline void PublishBlock(CLiveFeed& feed)
{
    PanelTapView view;
    view.bPolled = true;
    view.bHasData = true;
    feed.OnBlock(0);
    feed.OnPanelView(view);
}

#ifdef VANTREL_EXE
// The program, taken as the tests start, before any test changes folder: under Wine the build
// machine's "/work/..." is only made absolute on the drive of the folder the tests start in.
inline const std::filesystem::path kProgram = std::filesystem::absolute(VANTREL_EXE);

// An empty argument, quoted for the shell RunProgram hands its command line to (cmd.exe on Windows).
#if defined(_WIN32)
inline constexpr const char* kEmptyArgument = "\"\"";
#else
inline constexpr const char* kEmptyArgument = "''";
#endif

// Runs the program with args in dir, commands on standard input, and returns its exit code with
// what it wrote to its standard output and error.
inline int RunProgram(const std::filesystem::path& dir, const std::string& args, const std::string& commands,
                      std::string& out, std::string& err)
{
    // Each run has files of its own: under Wine the run before can hold its output open for a
    // moment after it returned, and the shell then refuses the name ("Sharing violation").
    static std::atomic<int> s_runs{0};
    const std::string n = std::to_string(++s_runs);
    const std::string in = "commands-" + n + ".txt", outName = "out-" + n + ".txt", errName = "err-" + n + ".txt";
    testfiles::WriteBytes(dir / in, commands);
    const std::string redirects = " < " + in + " > " + outName + " 2> " + errName;
#if defined(_WIN32)
    // cmd.exe: a drive change needs /d, and only double quotes quote.
    const std::string command = "cd /d \"" + dir.string() + "\" && \"" + kProgram.string() + "\" " + args + redirects;
    const int code = std::system(command.c_str());
#else
    const std::string command = "cd '" + dir.string() + "' && '" + kProgram.string() + "' " + args + redirects;
    const int status = std::system(command.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    out = testfiles::ReadBytes(dir / outName);
    err = testfiles::ReadBytes(dir / errName);
    return code;
}
#endif

// The loopback host (127.0.0.N) of the i-th of many connections that stand for other clients:
// perHost to an address from firstHost on, so that together they are as many as a test needs,
// each address within its share, and 127.0.0.1 (the good client) keeps a share of its own.
inline int ClientHost(int i, int firstHost = 2, int perHost = CLiveServer::kMaxConnectionsPerAddress)
{
    return firstHost + i / perHost;
}

// A loopback port that was free a moment ago, for a program the test starts; 0 when none could
// be had. It lies below the ports the system hands out for outgoing connections (Linux from
// 32768, Windows from 49152): one of those, free at the probe, can become another test's client
// end before the program binds it.
inline int FreePort()
{
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> port(20000, 32767);
    for (int attempt = 0; attempt < 200; ++attempt) {
        CLiveFeed feed;
        CLiveServer probe(feed);
        std::string why;
        const int candidate = port(pick);
        if (probe.Bind("127.0.0.1", candidate, why))
            return candidate;
    }
    return 0;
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
