// The tests' loopback sockets and memory figure on POSIX systems: a send to a closed peer fails
// rather than raising SIGPIPE; the memory is Linux's /proc/self/statm.
#include "TestSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace livetest {

int Connect(int port, int receiveBufferBytes)
{
    return ConnectFrom(1, port, receiveBufferBytes);
}

int ConnectFrom(int fromHost, int port, int receiveBufferBytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(fromHost));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind has to come before the connect, which would otherwise choose the source address
    // itself.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take just a part, so the loop goes on from the first byte not yet taken.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long ReceiveSome(int fd, char* buffer, std::size_t size)
{
    return static_cast<long>(::recv(fd, buffer, size, 0));
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

int WaitAnyReadable(const std::vector<int>& fds, std::vector<bool>& ready, int timeoutMs)
{
    std::vector<pollfd> polls;
    polls.reserve(fds.size());
    for (int fd : fds)
        polls.push_back({fd, POLLIN, 0});  // poll leaves a negative fd out
    const int n = ::poll(polls.data(), polls.size(), timeoutMs);
    ready.assign(fds.size(), false);
    // Any event counts, not just POLLIN: a hang-up or an error also makes the descriptor ready.
    // When poll fails or times out, the flags stay false.
    for (std::size_t i = 0; n > 0 && i < polls.size(); ++i)
        ready[i] = polls[i].revents != 0;
    return n > 0 ? n : 0;
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    // The first two fields of statm are the total and the resident pages. Both start at 0, so a
    // file that can't be opened gives 0; with pages of 4096 bytes, 500 resident pages give 2000
    // KiB.
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool AllowOpenFiles(long files, std::string& why)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        why = "getrlimit failed";
        return false;
    }
    const rlim_t wanted = static_cast<rlim_t>(files);
    // With a soft limit of 1024 and a hard limit of 4096, 2000 files raise the soft limit to 2000,
    // while 5000 fail with why set. A soft limit that is already high enough is left alone, never
    // lowered.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
            why = "needs " + std::to_string(files) + " open files; the hard limit (ulimit -Hn) is " +
                  std::to_string(limit.rlim_max);
            return false;
        }
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            why = "setrlimit failed";
            return false;
        }
    }
    return true;
}

}  // namespace livetest
