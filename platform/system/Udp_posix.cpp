// UDP sockets on POSIX systems: BSD sockets, non-blocking, truncation seen through MSG_TRUNC in
// the flags recvmsg hands back.
#include "platform/system/Udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

// Fills sa from a dotted IPv4 address and a port; false when either is not valid.
bool MakeAddress(const std::string& address, int port, sockaddr_in& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    if (port < 0 || port > 65535)
        return false;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
}

std::string Endpoint(const std::string& address, int port)
{
    return address + ":" + std::to_string(port);
}

// How long ago the datagram of msg arrived, from the SO_TIMESTAMP stamp the system put beside
// it (wall-clock time); -1 without one. A stamp from after now (the wall clock was set back)
// counts as just arrived.
std::int64_t ArrivalAgeUs(msghdr& msg)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP)
            continue;
        timeval stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t ageUs = (static_cast<std::int64_t>(now.tv_sec) - stamp.tv_sec) * 1000000 +
                                   (now.tv_nsec / 1000 - stamp.tv_usec);
        return ageUs < 0 ? 0 : ageUs;
    }
    return -1;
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

// Linux stamps each datagram's arrival itself (SO_TIMESTAMP): no receiving thread.
struct CUdpSocket::Receiver {};

CUdpSocket::CUdpSocket() = default;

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
    if (!MakeAddress(address, port, sa)) {
        error = "\"" + address + "\" is not an IPv4 address such as 127.0.0.1";
        return false;
    }

    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
        return false;
    }
    // Non-blocking so that a poll never waits; close-on-exec so that no child keeps the port.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0
        || ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
        error = std::string("cannot set up a UDP socket: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Each datagram carries its arrival time, so that one that waited for the next poll is
    // still dated right. Without it ages are unknown, and nothing else changes.
    int stamp = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &stamp, sizeof stamp);
    // No SO_REUSEADDR: a second program on the same port must fail here, not share the packets.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EADDRINUSE)
            error = "UDP " + Endpoint(address, port)
                    + " is already in use (is another program listening there?)";
        else if (err == EADDRNOTAVAIL)
            error = address + " is not an address of this machine";
        else if (err == EACCES)
            error = "not allowed to bind UDP " + Endpoint(address, port);
        else
            error = "cannot bind UDP " + Endpoint(address, port) + ": " + std::strerror(err);
        return false;
    }
    m_hSocket = fd;
    return true;
}

void CUdpSocket::Close()
{
    if (m_hSocket == kNoSocket)
        return;
    ::close(static_cast<int>(m_hSocket));
    m_hSocket = kNoSocket;
}

int CUdpSocket::LocalPort() const
{
    if (m_hSocket == kNoSocket)
        return 0;
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    if (::getsockname(static_cast<int>(m_hSocket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

CUdpSocket::Receipt CUdpSocket::Receive(char* buffer, std::size_t size, std::size_t& length, std::int64_t* pAgeUs,
                                        Sender* pFrom)
{
    length = 0;
    if (pAgeUs != nullptr)
        *pAgeUs = -1;
    if (pFrom != nullptr)
        *pFrom = Sender();
    if (m_hSocket == kNoSocket)
        return Receipt::Failed;
    for (;;) {
        iovec iov;
        iov.iov_base = buffer;
        iov.iov_len = size;
        msghdr msg;
        std::memset(&msg, 0, sizeof msg);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        sockaddr_in from;
        std::memset(&from, 0, sizeof from);
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(static_cast<int>(m_hSocket), &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Receipt::Empty;
            // An ICMP error queued on the socket, for instance: that one is consumed, the
            // caller may simply try again on its next poll.
            return Receipt::Failed;
        }
        if ((msg.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(n) > size)
            return Receipt::Oversize;
        length = static_cast<std::size_t>(n);
        if (pAgeUs != nullptr)
            *pAgeUs = ArrivalAgeUs(msg);
        if (pFrom != nullptr)
            *pFrom = SenderOf(from);
        return Receipt::Datagram;
    }
}

bool CUdpSocket::SendTo(const std::string& address, int port, const void* data, std::size_t length)
{
    if (m_hSocket == kNoSocket)
        return false;
    sockaddr_in sa;
    if (!MakeAddress(address, port, sa))
        return false;
    for (;;) {
        ssize_t n = ::sendto(static_cast<int>(m_hSocket), data, length, 0,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n < 0 && errno == EINTR)
            continue;
        return n >= 0 && static_cast<std::size_t>(n) == length;
    }
}
