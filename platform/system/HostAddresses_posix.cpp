// HostNetworkAddresses on POSIX systems: getifaddrs, each address turned to text by inet_ntop.
#include "platform/system/HostAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

// Walks the system's interface list once and collects, in list order, the text of each address of
// the wanted family on an interface that is up and not loopback. The list is allocated by
// getifaddrs, so once that call succeeds, rejected entries only continue the loop and control
// still reaches freeifaddrs.
std::vector<std::string> HostNetworkAddresses(bool bIpv6)
{
    std::vector<std::string> addresses;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return addresses;
    for (const ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before
        // sa_family is read.
        if (p->ifa_addr == nullptr || (p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (!bIpv6 && p->ifa_addr->sa_family == AF_INET) {
            const auto* pIn = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            if (::inet_ntop(AF_INET, &pIn->sin_addr, text, sizeof text) == nullptr)
                continue;
        } else if (bIpv6 && p->ifa_addr->sa_family == AF_INET6) {
            const auto* pIn6 = reinterpret_cast<const sockaddr_in6*>(p->ifa_addr);
            // inet_ntop comes last, so text is filled only for an address that is kept.
            if (IN6_IS_ADDR_LINKLOCAL(&pIn6->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&pIn6->sin6_addr) ||
                ::inet_ntop(AF_INET6, &pIn6->sin6_addr, text, sizeof text) == nullptr)
                continue;
        } else {
            continue;
        }
        // An address on two interfaces (a bridge and its member) is listed once.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    ::freeifaddrs(pList);
    return addresses;
}
