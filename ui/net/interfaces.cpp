// getifaddrs on Linux (and wherever POSIX has it), GetAdaptersAddresses on Windows.
#include "ui/net/interfaces.h"

#ifdef _WIN32
// Winsock 2 before everything that brings windows.h, which would bring the first Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
// Then the IP helper's.
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <vector>

namespace ui::net {

namespace {

// An address as text, or nothing for a family that is neither IPv4 nor IPv6.
std::string Spelled(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return text;
  }
  return {};
}

} // namespace

#ifdef _WIN32

std::vector<std::string> InterfaceAddresses() {
  // The size that GetAdaptersAddresses' documentation advises to start with, grown as it asks.
  constexpr ULONG kFirstTry = 15 * 1024;
  constexpr int kTries = 3;
  ULONG size = kFirstTry;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int i = 0; i < kTries && result == ERROR_BUFFER_OVERFLOW; ++i) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<std::string> addresses;
  if (result != NO_ERROR) return addresses;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      std::string text = Spelled(unicast->Address.lpSockaddr);
      if (!text.empty()) addresses.push_back(std::move(text));
    }
  }
  return addresses;
}

#else

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* at = list; at; at = at->ifa_next) {
    if (!at->ifa_addr || !(at->ifa_flags & IFF_UP)) continue;
    std::string text = Spelled(at->ifa_addr);
    if (!text.empty()) addresses.push_back(std::move(text));
  }
  freeifaddrs(list);
  return addresses;
}

#endif

} // namespace ui::net
