// A datagram from the kernel's route netlink socket, as the link monitor receives it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "netinfo/link_event.hpp"
#include "netinfo/netlink_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto messages = vx::netinfo::parse_netlink_datagram(std::span(data, size));
  if (!messages) return 0;
  for (const auto& message : *messages) (void)vx::netinfo::is_interface_state_change(message);
  return 0;
}
