// UDP sockets on Windows: Winsock, started once per process, non-blocking through FIONBIO.
// Winsock keeps no arrival stamp we can read everywhere (SIO_TIMESTAMPING needs Windows 10 1809
// and WSARecvMsg), so from the first Receive a thread of the socket's own waits for datagrams,
// takes each as it comes with the moment it came, and Receive hands them out from its queue.
#include "platform/system/Udp.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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

// The largest datagram UDP over IPv4 carries: the thread's buffer takes any whole.
constexpr int kMaxDatagramBytes = 65536;
// Datagrams the thread keeps for Receive at most (more than a socket's default receive buffer
// holds of small ones); beyond it the newest are refused, as a full socket refuses them.
constexpr std::size_t kMaxQueued = 4096;
// How long the thread waits for a datagram before it looks whether it should end.
constexpr long kWaitUs = 20000;

std::int64_t SteadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct CUdpSocket::Receiver {
    struct Datagram {
        std::vector<char> bytes;
        std::int64_t arrivalUs = 0;
        CUdpSocket::Sender from;
    };
    SOCKET socket = INVALID_SOCKET;
    std::atomic<bool> bStop{false};
    std::mutex mutex;
    std::deque<Datagram> queue;  // under mutex
    std::thread thread;

    // Takes one datagram waiting on the socket into out, stamped now; false when none waits.
    // WSAECONNRESET reports an earlier send refused (an ICMP message), and is consumed. Under
    // mutex, so that the queue always holds what came before anything still on the socket.
    bool TakeWaiting(Datagram& out)
    {
        sockaddr_in from;
        int fromLength = sizeof from;
        std::memset(&from, 0, sizeof from);
        const int n = ::recvfrom(socket, scratch.data(), kMaxDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
        if (n == SOCKET_ERROR)
            return false;
        out.arrivalUs = SteadyNowUs();
        out.bytes.assign(scratch.data(), scratch.data() + n);
        out.from = SenderOf(from);
        return true;
    }

    void Run()
    {
        while (!bStop.load(std::memory_order_relaxed)) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket, &readable);
            timeval wait{0, kWaitUs};
            const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
            if (ready == SOCKET_ERROR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Everything that waits, each with the moment the thread saw it.
            std::lock_guard<std::mutex> lock(mutex);
            for (Datagram datagram; TakeWaiting(datagram);) {
                if (queue.size() < kMaxQueued)
                    queue.push_back(std::move(datagram));
            }
        }
    }

    std::vector<char> scratch = std::vector<char>(kMaxDatagramBytes);  // under mutex
};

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
    if (m_pReceiver) {
        m_pReceiver->bStop.store(true);
        m_pReceiver->thread.join();
        m_pReceiver.reset();
    }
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
    if (pAgeUs != nullptr)
        *pAgeUs = -1;
    if (m_hSocket == kNoSocket)
        return Receipt::Failed;
    if (!m_pReceiver) {
        // Started by the first Receive, so that a socket that only sends has no thread; what
        // came before counts as arriving now.
        m_pReceiver = std::make_unique<Receiver>();
        m_pReceiver->socket = AsSocket(m_hSocket);
        m_pReceiver->thread = std::thread([pReceiver = m_pReceiver.get()] { pReceiver->Run(); });
    }
    Receiver::Datagram datagram;
    {
        // What the thread has taken comes first; with nothing taken, a datagram that arrived
        // since its last look is taken here (its moment is now), so that one sent just before
        // is never missed.
        std::lock_guard<std::mutex> lock(m_pReceiver->mutex);
        if (!m_pReceiver->queue.empty()) {
            datagram = std::move(m_pReceiver->queue.front());
            m_pReceiver->queue.pop_front();
        } else if (!m_pReceiver->TakeWaiting(datagram)) {
            return Receipt::Empty;
        }
    }
    if (pAgeUs != nullptr)
        *pAgeUs = std::max<std::int64_t>(SteadyNowUs() - datagram.arrivalUs, 0);
    if (pFrom != nullptr)
        *pFrom = datagram.from;
    if (datagram.bytes.size() > size)
        return Receipt::Oversize;
    std::memcpy(buffer, datagram.bytes.data(), datagram.bytes.size());
    length = datagram.bytes.size();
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
