#include "netinfo/network_interface.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::netinfo {

namespace {

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)>;

// A fresh listing of every interface's link and addresses.
Expected<InterfaceList> list_interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(core::gofmt("getifaddrs: %s", std::strerror(errno)));
  return InterfaceList(list, &::freeifaddrs);
}

bool has_family(const ifaddrs& entry, int family) {
  return entry.ifa_addr != nullptr && entry.ifa_addr->sa_family == family;
}

// An address of zeros (the loopback's, for one) is no hardware address.
std::string mac_text(std::span<const unsigned char> address) {
  if (std::all_of(address.begin(), address.end(), [](unsigned char b) { return b == 0; }))
    return {};
  std::string text;
  for (const unsigned char b : address) {
    if (!text.empty()) text += ':';
    text += core::gofmt("%02x", b);
  }
  return text;
}

std::string ipv4_text(const sockaddr* address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(),
              text.size());
  return text.data();
}

int prefix_length(const sockaddr* netmask) {
  if (netmask == nullptr) return 32;
  return std::popcount(ntohl(reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr.s_addr));
}

Expected<std::vector<std::string>> ipv4_addresses(const std::string& name) {
  auto list = list_interfaces();
  if (!list) return tl::unexpected(std::move(list.error()));
  std::vector<std::string> addresses;
  for (const ifaddrs* entry = list->get(); entry != nullptr; entry = entry->ifa_next) {
    if (name != entry->ifa_name || !has_family(*entry, AF_INET)) continue;
    addresses.push_back(
        core::gofmt("%s/%d", ipv4_text(entry->ifa_addr), prefix_length(entry->ifa_netmask)));
  }
  return addresses;
}

}  // namespace

Expected<NetworkInterface> get_network_interface_by_name(const std::string& name) {
  auto list = list_interfaces();
  if (!list) return tl::unexpected(std::move(list.error()));
  const ifaddrs* link = list->get();
  while (link != nullptr && (name != link->ifa_name || !has_family(*link, AF_PACKET))) {
    link = link->ifa_next;
  }
  if (link == nullptr) return fail("route ip+net: no such network interface");

  NetworkInterface found;
  found.name = name;
  const auto* hardware = reinterpret_cast<const sockaddr_ll*>(link->ifa_addr);
  const std::size_t length = std::min<std::size_t>(hardware->sll_halen, sizeof hardware->sll_addr);
  found.mac_address = mac_text(std::span(hardware->sll_addr, length));
  found.up = (link->ifa_flags & IFF_UP) != 0;
  found.broadcast = (link->ifa_flags & IFF_BROADCAST) != 0;
  found.loopback = (link->ifa_flags & IFF_LOOPBACK) != 0;
  found.pointtopoint = (link->ifa_flags & IFF_POINTOPOINT) != 0;
  found.multicast = (link->ifa_flags & IFF_MULTICAST) != 0;
  if (name.starts_with("lo")) return found;

  auto addresses = ipv4_addresses(name);
  if (addresses) {
    found.ip_addresses = std::move(*addresses);
  } else {
    log::errorf("Unable to get IP Addresses for %v: %s", name, addresses.error());
  }
  return found;
}

}  // namespace vx::netinfo
