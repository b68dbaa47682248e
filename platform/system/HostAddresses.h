// This computer's own network addresses, read from its interfaces: what another computer can use
// to reach a server that listens on every address. getifaddrs on POSIX systems,
// GetAdaptersAddresses on Windows. One header, one source per platform.
#pragma once

#include <string>
#include <vector>

// The numeric addresses of the interfaces that are up, IPv4 (bIpv6 false) or IPv6 (true), in the
// order the system lists them; loopback and IPv6 link-local addresses (which need a zone to be
// used) are left out. Empty when there is none, or when the system cannot tell.
std::vector<std::string> HostNetworkAddresses(bool bIpv6);
