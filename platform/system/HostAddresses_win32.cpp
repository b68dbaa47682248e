// HostNetworkAddresses on Windows: GetAdaptersAddresses (iphlpapi), each unicast address turned
// to text by inet_ntop.
#include "platform/system/HostAddresses.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>

// Asks for the adapters of one family in a byte buffer, then walks two nested linked lists, the
// adapters and the unicast addresses of each, and collects the distinct texts in that order. The
// nodes and the socket addresses they point to lie inside the buffer, so it must not be resized or
// destroyed during the walk, and there is no list to free.
std::vector<std::string> HostNetworkAddresses(bool bIpv6)
{
    std::vector<std::string> addresses;
    const ULONG family = bIpv6 ? AF_INET6 : AF_INET;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list's size is known only by asking; an adapter that appears in between asks again.
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    // Starting as an overflow lets the loop make its first call.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the size it needs in size, and the next pass resizes to it: if
    // 16384 bytes are too few and 20000 are needed, the second pass offers 20000. A third overflow
    // ends the loop with an empty result.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(family, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return addresses;
    for (auto* pAdapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); pAdapter != nullptr;
         pAdapter = pAdapter->Next) {
        if (pAdapter->OperStatus != IfOperStatusUp || pAdapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* pAddress = pAdapter->FirstUnicastAddress; pAddress != nullptr;
             pAddress = pAddress->Next) {
            const sockaddr* pSockaddr = pAddress->Address.lpSockaddr;
            char text[INET6_ADDRSTRLEN] = "";
            // The family was already chosen in the call, so bIpv6 is not tested again.
            if (pSockaddr->sa_family == AF_INET) {
                const auto* pIn = reinterpret_cast<const sockaddr_in*>(pSockaddr);
                if (::inet_ntop(AF_INET, &pIn->sin_addr, text, sizeof text) == nullptr)
                    continue;
            } else if (pSockaddr->sa_family == AF_INET6) {
                const auto* pIn6 = reinterpret_cast<const sockaddr_in6*>(pSockaddr);
                if (IN6_IS_ADDR_LINKLOCAL(&pIn6->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&pIn6->sin6_addr) ||
                    ::inet_ntop(AF_INET6, &pIn6->sin6_addr, text, sizeof text) == nullptr)
                    continue;
            } else {
                continue;
            }
            if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
                addresses.emplace_back(text);
        }
    }
    return addresses;
}
