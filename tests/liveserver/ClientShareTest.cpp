// Clients that try to take what others need: the program's descriptors, the connections and
// streams of other addresses, the turns of the server's loop. The attacker comes from 127.0.0.2
// (or, where one address's share cannot show the fault, from a few addresses from there on), the
// good client from 127.0.0.1. Also: HEAD answers with the head GET sends.
#include "LiveServerTestSupport.h"

#include "platform/system/Descriptors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace livetest;

namespace {

constexpr int kAttacker = 2;
// A good client's request, answered within this long even when the server's threads (which run
// below the panel's priority) share a busy machine: the tests check that it is answered, the
// time it takes is the benchmarks'.
constexpr int kGoodClientWaitMs = 30000;

int GoodRequestStatus(int port)
{
    return ParseReply(Exchange(port, "GET /position.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                               kGoodClientWaitMs, 0))
        .status;
}

// n connections from 127.0.0.host (-1 for one that failed).
std::vector<int> OpenFrom(int host, int n, int port)
{
    std::vector<int> fds;
    for (int i = 0; i < n; ++i)
        fds.push_back(ConnectFrom(host, port));
    return fds;
}

void CloseAll(std::vector<int>& fds)
{
    for (int fd : fds)
        Close(fd);
    fds.clear();
}

// Opens an /events stream from host and reads its head; the status it got.
int OpenStreamFrom(int host, int port, int& fd)
{
    fd = ConnectFrom(host, port);
    SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return ParseReply(ReadUntil(fd, kAnswerWaitMs, [](const std::string& b) { return b.find("\r\n\r\n") != b.npos; })).status;
}

// A server on a free loopback port with a position to serve; the process may open as many
// descriptors as the system lets it (the clients here are in the same process). The idle
// connections held here are not ended by the server's read deadline, however long a busy machine
// (or Wine, where each connect is a round trip to wineserver) takes to open them all: what is
// counted is what the shares do.
class ClientShareTest : public ::testing::Test {
protected:
    static constexpr int kIdleHeldSeconds = 600;

    void SetUp() override
    {
        RaiseOpenFileLimit();
        PublishBlock(m_feed);
        std::string why;
        ASSERT_TRUE(m_server.Bind("127.0.0.1", 0, why)) << why;
        m_server.SetReadTimeout(kIdleHeldSeconds);
        m_server.Start();
        m_port = m_server.Port();
    }
    CLiveFeed m_feed;
    CLiveServer m_server{m_feed};
    int m_port = 0;
};

}  // namespace

TEST_F(ClientShareTest, AnIdleFloodFromOneAddressIsTurnedAwayAtOnceAndLocksNobodyOut)
{
    // Under Wine every accept and refusal is a round trip to wineserver: a smaller flood shows
    // the same share.
#if defined(_WIN32)
    constexpr int kFlood = 128;
#else
    constexpr int kFlood = 1000;
#endif
    std::vector<int> flood = OpenFrom(kAttacker, kFlood, m_port);
    // Those beyond the address's share are told 503 and closed by the server.
    constexpr int kBeyond = kFlood - CLiveServer::kMaxConnectionsPerAddress;
    std::vector<int> waiting = flood;
    int refused = 0;
    int mostLingering = 0;
    int told503 = 0;
    const auto start = std::chrono::steady_clock::now();
    while (refused < kBeyond && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        mostLingering = std::max(mostLingering, m_server.LingeringRefusals());
        std::vector<bool> ready;
        if (WaitAnyReadable(waiting, ready, 100) <= 0)
            continue;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (!ready[i])
                continue;
            char buffer[512];
            const long n = ReceiveSome(waiting[i], buffer, sizeof buffer);
            // Told 503, or closed without it where the server's starved thread found the
            // write's deadline passed first: turned away either way (those within the share
            // stay open, their read deadline beyond the test).
            const bool b503 = n > 0 && std::string(buffer, static_cast<std::size_t>(n)).rfind("HTTP/1.1 503 ", 0) == 0;
            refused += b503 || n == 0 ? 1 : 0;
            told503 += b503 ? 1 : 0;
            waiting[i] = -1;  // the attacker neither reads on nor closes
        }
    }
    EXPECT_EQ(refused, kBeyond);
    EXPECT_GT(told503, 0) << "none was told why";
    // Turned away, they hold no descriptor beyond the few allowed to linger: no more than those
    // ever waited for their client, and the rest are closed (which a busy machine may take a
    // while to get to; a close that never comes keeps them past any wait).
    EXPECT_LE(mostLingering, CLiveServer::kMaxLingeringRefusals);
    int holding = m_server.OpenConnections();
    for (int i = 0; i < 2000 && holding > CLiveServer::kMaxConnectionsPerAddress + CLiveServer::kMaxLingeringRefusals; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        holding = m_server.OpenConnections();
    }
    EXPECT_LE(holding, CLiveServer::kMaxConnectionsPerAddress + CLiveServer::kMaxLingeringRefusals);
    // The good client is served every time meanwhile.
    int served = 0;
    for (int i = 0; i < 80; ++i)
        served += GoodRequestStatus(m_port) == 200 ? 1 : 0;
    EXPECT_EQ(served, 80);
    CloseAll(flood);
}

TEST_F(ClientShareTest, ConnectionsBeyondTheCapWaitUntilOneCloses)
{
    // Both ends of every connection are in this process.
    std::string why;
    if (!AllowOpenFiles(2 * CLiveServer::kMaxConnections + 64, why))
        GTEST_SKIP() << why;
    // From addresses of their own, each within its share: it is the total that is reached.
    std::vector<int> held;
    for (int i = 0; i < CLiveServer::kMaxConnections; ++i)
        held.push_back(ConnectFrom(ClientHost(i, kAttacker), m_port));
    const auto start = std::chrono::steady_clock::now();
    while (m_server.OpenConnections() < CLiveServer::kMaxConnections &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server.OpenConnections(), CLiveServer::kMaxConnections);
    // The next one waits in the backlog, unanswered and holding none of the program's
    // descriptors, until one of the others closes.
    const int waiting = Connect(m_port);
    ASSERT_GE(waiting, 0);
    SendAll(waiting, "GET /position.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(WaitReadable(waiting, 300)) << "answered beyond the cap";
    EXPECT_EQ(m_server.OpenConnections(), CLiveServer::kMaxConnections);
    Close(held.back());
    held.pop_back();
    EXPECT_EQ(ParseReply(ReadUntil(waiting, kGoodClientWaitMs, WholeResponse)).status, 200);
    Close(waiting);
    CloseAll(held);
}

TEST_F(ClientShareTest, StreamsThatNeverReadTakeOnlyTheirAddressesShare)
{
    std::vector<int> stalled(CLiveServer::kMaxStreams);
    int opened = 0;
    for (int& fd : stalled)
        opened += OpenStreamFrom(kAttacker, m_port, fd) == 200 ? 1 : 0;
    EXPECT_EQ(opened, CLiveServer::kMaxStreamsPerAddress);
    int good = -1;
    EXPECT_EQ(OpenStreamFrom(1, m_port, good), 200);
    EXPECT_EQ(m_server.OpenStreams(), CLiveServer::kMaxStreamsPerAddress + 1);
    Close(good);
    CloseAll(stalled);
}

TEST_F(ClientShareTest, PipeliningClientsThatNeverReadWaitForThemselves)
{
    // 500 connections from addresses of their own (each within its share), each asking for the
    // page eight times and reading nothing: they fill their sockets and wait there.
    constexpr int kPipeliners = 500;
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> pipeliners;
    for (int i = 0; i < kPipeliners; ++i) {
        pipeliners.push_back(ConnectFrom(ClientHost(i, kAttacker), m_port));
        SendAll(pipeliners.back(), eight);
    }
    // The first request meets the server while it takes the 500 in, each with its first turn
    // (under Wine every one of those socket calls is a round trip to wineserver): it may wait,
    // but is answered.
    EXPECT_EQ(GoodRequestStatus(m_port), 200);
    // Then the good client is answered while they wait; the time figure is bench/run.sh's, the
    // bound here one that only a server held up by the others comes near.
    double slowestMs = 0;
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        served += GoodRequestStatus(m_port) == 200 ? 1 : 0;
        slowestMs = std::max(slowestMs,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    RecordProperty("slowest_position_ms", std::to_string(slowestMs));
    EXPECT_EQ(served, 20);
    CloseAll(pipeliners);
}

TEST_F(ClientShareTest, HeadAnswersWithTheHeadGetSends)
{
    for (const char* route : {"/", "/live.kml", "/path.kml", "/earth.kml", "/position.json", "/events"}) {
        const std::string request = std::string(" ") + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const auto head = [&](const std::string& method) {
            const int fd = Connect(m_port);
            SendAll(fd, method + request);
            const std::string bytes =
                ReadUntil(fd, kAnswerWaitMs, [](const std::string& b) { return b.find("\r\n\r\n") != b.npos; });
            Close(fd);
            return bytes.substr(0, bytes.find("\r\n\r\n"));
        };
        EXPECT_EQ(head("HEAD"), head("GET")) << route;
    }
}

#if !defined(_WIN32)
// The program under `ulimit -n 1024` with 1100 clients connected: the panel's buttons still
// write their files. POSIX only: Windows has no such limit on sockets and files.
TEST(ClientShareProcess, ThePanelsFilesAreWrittenWhileClientsHoldTheDescriptors)
{
    RaiseOpenFileLimit();
    testfiles::CTempWorkingDir dir("vantrel_share");
    const int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string command = "cd '" + dir.Path().string() + "' && ulimit -n 1024 && echo $$ > pid.txt && exec '" +
                                kProgram.string() +
                                "' --headless --sim demo --serve 127.0.0.1:" + std::to_string(port) +
                                " > out.txt 2> err.txt";
    FILE* pPanel = ::popen(command.c_str(), "w");
    ASSERT_NE(pPanel, nullptr);
    std::fputs("loop\nsave\nwait 1\n", pPanel);
    std::fflush(pPanel);
    int status = 0;
    for (int i = 0; i < 1200 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = Request(port, "GET", "/position.json", "127.0.0.1", 0).status;
    }
    ASSERT_EQ(status, 200) << testfiles::ReadBytes(dir.Path() / "err.txt");
    // More than the limit leaves: the server stops accepting, the rest wait in the backlog.
    std::vector<int> clients;
    for (int i = 0; i < 1100; ++i)
        clients.push_back(ConnectFrom(ClientHost(i, kAttacker), port));
    EXPECT_EQ(std::count(clients.begin(), clients.end(), -1), 0);
    // Once the server has taken what it may, the program is near its limit.
    const std::string fdFolder = "/proc/" + std::to_string(std::atoi(testfiles::ReadText(dir.Path() / "pid.txt").c_str())) + "/fd";
    long open = 0;
    for (int i = 0; i < 1200 && open < 900; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::error_code ec;
        open = std::distance(std::filesystem::directory_iterator(fdFolder, ec), std::filesystem::directory_iterator());
    }
    EXPECT_GE(open, 900) << "the server did not take its connections";
    EXPECT_LE(open, 1024 - CLiveServer::kReservedDescriptors / 2);
    // Track Path writes its file at once (and takes it away again when the panel ends).
    std::fputs("print\nget\ntrack\nwait 1\n", pPanel);
    const int exit = ::pclose(pPanel);
    CloseAll(clients);
    // A file that cannot be written is told in a message box (on standard output here).
    const std::string said = testfiles::ReadBytes(dir.Path() / "out.txt") + testfiles::ReadBytes(dir.Path() / "err.txt");
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << said;
    EXPECT_EQ(said.find("Cannot write"), std::string::npos) << said;
    EXPECT_EQ(said.find("Too many open files"), std::string::npos) << said;
    for (const char* file : {"test_.kml", "test_path.kml"})
        EXPECT_GT(testfiles::ReadBytes(dir.Path() / file).size(), 0u) << file;
}
#endif
