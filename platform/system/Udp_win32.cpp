// UDP sockets on Windows: Winsock, started once per process, non-blocking through FIONBIO;
// a datagram longer than the buffer shows as WSAEMSGSIZE from recvfrom.
#include "platform/system/Udp.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <mutex>

namespace {

// Starts Winsock 2.2 on first use; it stays up until the process ends. False when it cannot
// start, with the reason.
bool StartWinsock(std::string& error)
{
    static std::once_flag s_once;
    static int s_nResult = 0;
    std::call_once(s_once, [] {
        WSADATA data;
        s_nResult = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (s_nResult != 0) {
        error = "cannot start Windows sockets (error " + std::to_string(s_nResult) + ")";
        return false;
    }
    return true;
}

// Fills sa from a dotted IPv4 address and a port; false when either is not valid.
bool MakeAddress(const std::string& address, int port, sockaddr_in& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    if (port < 0 || port > 65535)
        return false;
    sa.sin_port = htons(static_cast<u_short>(port));
    return ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
}

std::string Endpoint(const std::string& address, int port)
{
    return address + ":" + std::to_string(port);
}

SOCKET AsSocket(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

// The dotted address and port of a sender.
CUdpSocket::Sender SenderOf(const sockaddr_in& sa)
{
    CUdpSocket::Sender sender;
    char text[INET_ADDRSTRLEN] = {};
    if (sa.sin_family == AF_INET && ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text) != nullptr) {
        sender.address = text;
        sender.port = ntohs(sa.sin_port);
    }
    return sender;
}

} // namespace

CUdpSocket::~CUdpSocket()
{
    Close();
}

bool CUdpSocket::Bind(const std::string& address, int port, std::string& error)
{
    Close();
    sockaddr_in sa;
    if (port < 0 || port > 65535) {
        error = std::to_string(port) + " is not a UDP port number";
        return false;
    }
    if (!StartWinsock(error))
        return false;
    if (!MakeAddress(address, port, sa)) {
        error = "\"" + address + "\" is not an IPv4 address such as 127.0.0.1";
        return false;
    }

    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = "cannot create a UDP socket (error " + std::to_string(::WSAGetLastError()) + ")";
        return false;
    }
    // Non-blocking so that a poll never waits; not inherited, so that no child keeps the port;
    // exclusive, so that a second program on the same port fails to bind instead of sharing
    // (or taking) the packets.
    u_long nonBlocking = 1;
    BOOL exclusive = TRUE;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0
        || !::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)
        || ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                        sizeof exclusive) != 0) {
        error = "cannot set up a UDP socket (error " + std::to_string(::WSAGetLastError()) + ")";
        ::closesocket(s);
        return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        int err = ::WSAGetLastError();
        ::closesocket(s);
        if (err == WSAEADDRINUSE)
            error = "UDP " + Endpoint(address, port)
                    + " is already in use (is another program listening there?)";
        else if (err == WSAEADDRNOTAVAIL)
            error = address + " is not an address of this machine";
        else if (err == WSAEACCES)
            error = "not allowed to bind UDP " + Endpoint(address, port);
        else
            error = "cannot bind UDP " + Endpoint(address, port) + " (error " + std::to_string(err) + ")";
        return false;
    }
    m_hSocket = static_cast<std::intptr_t>(s);
    return true;
}

void CUdpSocket::Close()
{
    if (m_hSocket == kNoSocket)
        return;
    ::closesocket(AsSocket(m_hSocket));
    m_hSocket = kNoSocket;
}

int CUdpSocket::LocalPort() const
{
    if (m_hSocket == kNoSocket)
        return 0;
    sockaddr_in sa;
    int len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    if (::getsockname(AsSocket(m_hSocket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

CUdpSocket::Receipt CUdpSocket::Receive(char* buffer, std::size_t size, std::size_t& length, std::int64_t* pAgeUs,
                                        Sender* pFrom)
{
    length = 0;
    if (pFrom != nullptr)
        *pFrom = Sender();
    // Winsock's arrival stamps (SIO_TIMESTAMPING) need Windows 10 1809 and WSARecvMsg: the age
    // stays unknown, and a datagram counts as received when it is taken.
    if (pAgeUs != nullptr)
        *pAgeUs = -1;
    if (m_hSocket == kNoSocket)
        return Receipt::Failed;
    int capacity = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
    sockaddr_in from;
    int fromLength = sizeof from;
    std::memset(&from, 0, sizeof from);
    int n = ::recvfrom(AsSocket(m_hSocket), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n == SOCKET_ERROR) {
        int err = ::WSAGetLastError();
        if (err == WSAEWOULDBLOCK)
            return Receipt::Empty;
        // The rest of a datagram that did not fit is gone: the datagram counts as oversize.
        if (err == WSAEMSGSIZE)
            return Receipt::Oversize;
        // WSAECONNRESET reports an earlier send refused by the other side (an ICMP message);
        // that report is consumed, the caller may simply try again on its next poll.
        return Receipt::Failed;
    }
    length = static_cast<std::size_t>(n);
    if (pFrom != nullptr)
        *pFrom = SenderOf(from);
    return Receipt::Datagram;
}

bool CUdpSocket::SendTo(const std::string& address, int port, const void* data, std::size_t length)
{
    if (m_hSocket == kNoSocket || length > 0x7FFFFFFFu)
        return false;
    sockaddr_in sa;
    if (!MakeAddress(address, port, sa))
        return false;
    int n = ::sendto(AsSocket(m_hSocket), static_cast<const char*>(data), static_cast<int>(length), 0,
                     reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return n != SOCKET_ERROR && static_cast<std::size_t>(n) == length;
}
