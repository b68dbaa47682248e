// Non-blocking IPv4 UDP sockets: bind to an address and port, receive datagrams without waiting,
// send one (tests and tools). One header, one source per platform; no OS type appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CUdpSocket {
public:
    CUdpSocket();
    ~CUdpSocket();
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    // Opens a non-blocking socket bound to the dotted IPv4 address and port (0 lets the system
    // choose a free port, see LocalPort). False with a message for the user ("address in use",
    // "not an IPv4 address", ...) when it cannot; the socket is then closed.
    bool Bind(const std::string& address, int port, std::string& error);

    // Closes the socket; does nothing when it is not open.
    void Close();

    bool IsOpen() const { return m_hSocket != kNoSocket; }

    // The port the socket is bound to, or 0 when it is not open.
    int LocalPort() const;

    enum class Receipt {
        Datagram,  // a datagram of length bytes is in the buffer
        Oversize,  // a datagram longer than the buffer arrived and was discarded
        Empty,     // nothing is waiting
        Failed,    // the socket is not open or the system reported an error
    };
    // Takes one waiting datagram, never waiting for one. On Datagram, length is its size (it
    // may be 0); on every other result length is 0 and the buffer's content is unspecified.
    // With pAgeUs, a Datagram also tells how long ago, in microseconds, it arrived (a datagram
    // may wait long on the socket): by the system's own arrival stamp (Linux), or where the
    // system keeps none (Windows) by the stamp of a thread of the socket's own that takes each
    // datagram as it comes, from the first Receive on. With pFrom, a Datagram (and on Windows an
    // Oversize one) also tells who sent it (dotted IPv4 address and port); otherwise pFrom is
    // left empty.
    struct Sender {
        std::string address;
        int port = 0;
    };
    Receipt Receive(char* buffer, std::size_t size, std::size_t& length, std::int64_t* pAgeUs = nullptr,
                    Sender* pFrom = nullptr);

    // Sends one datagram to the dotted IPv4 address and port; false when the address is bad,
    // the socket is not open or the system refuses.
    bool SendTo(const std::string& address, int port, const void* data, std::size_t length);

private:
    // Wide enough for a POSIX descriptor and a Windows SOCKET; -1 is neither.
    static constexpr std::intptr_t kNoSocket = -1;
    std::intptr_t m_hSocket = kNoSocket;
    // The receiving thread and what it took, where the platform needs one; null otherwise.
    struct Receiver;
    std::unique_ptr<Receiver> m_pReceiver;
};
