// The tests' loopback sockets and memory figure on Windows: Winsock, started on first use (the server in the same
// process starts it too; WSAStartup counts).
#include "TestSocket.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>

#include <cstdint>

namespace livetest {

namespace {

// Starts Winsock once for the process and gives the tests blocking TCP sockets on the loopback
// addresses, held as ints. The static local runs WSAStartup at the first call and keeps its
// answer, so a failed start is not tried again. ConnectFrom asks for it before it makes a socket;
// the other socket functions don't, as the descriptor they get comes from a connect that did.
// Handle turns the int back into a SOCKET for each Winsock call.
bool SocketsReady()
{
    static const bool s_bReady = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return s_bReady;
}

SOCKET Handle(int fd)
{
    return static_cast<SOCKET>(fd);
}

}  // namespace

int Connect(int port, int receiveBufferBytes)
{
    return ConnectFrom(1, port, receiveBufferBytes);
}

int ConnectFrom(int fromHost, int port, int receiveBufferBytes)
{
    if (!SocketsReady())
        return -1;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    if (receiveBufferBytes > 0)
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferBytes), sizeof receiveBufferBytes);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(fromHost));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

void Close(int fd)
{
    if (fd >= 0)
        ::closesocket(Handle(fd));
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Winsock takes the length as an int and raises no signal on a closed peer, so no flag is
        // needed here.
        const int n = ::send(Handle(fd), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long ReceiveSome(int fd, char* buffer, std::size_t size)
{
    return ::recv(Handle(fd), buffer, static_cast<int>(size), 0);
}

bool WaitReadable(int fd, int timeoutMs)
{
    WSAPOLLFD p{Handle(fd), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

int WaitAnyReadable(const std::vector<int>& fds, std::vector<bool>& ready, int timeoutMs)
{
    // WSAPoll fails as a whole on an invalid socket, so the -1s stay out of its array.
    std::vector<WSAPOLLFD> polls;
    // The place in fds of each polled socket. For fds {7, -1, 9} the array holds 7 and 9 and at
    // holds {0, 2}, so an event on the second entry sets ready[2].
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] >= 0) {
            polls.push_back({Handle(fds[i]), POLLRDNORM, 0});
            at.push_back(i);
        }
    }
    ready.assign(fds.size(), false);
    // With no socket to poll this returns at once, without waiting out timeoutMs; WSAPoll would
    // refuse an empty array.
    if (polls.empty())
        return 0;
    const int n = ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), timeoutMs);
    // revents also reports a hang-up or an error, so those make a socket ready too.
    for (std::size_t k = 0; n > 0 && k < polls.size(); ++k)
        ready[at[k]] = polls[k].revents != 0;
    return n > 0 ? n : 0;
}

long ResidentKiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    // WorkingSetSize is in bytes; the division makes it KiB.
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

bool AllowOpenFiles(long, std::string&)
{
    // Succeeds for any count and leaves why untouched.
    return true;
}

}  // namespace livetest
