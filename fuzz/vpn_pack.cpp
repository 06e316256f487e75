// A pack from the VPN bridge's admin service, decoded and then read by every operation's reply
// reader, since each trusts different parts of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vpnrpc/pack.hpp"
#include "vpnrpc/replies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reply =
      vx::vpnrpc::deserialize_data(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  (void)vx::vpnrpc::links_from(*reply);
  (void)vx::vpnrpc::listeners_from(*reply);
  (void)vx::vpnrpc::bridges_from(*reply);
  (void)vx::vpnrpc::flush_result_from(*reply);
  (void)vx::vpnrpc::names_from(*reply);
  (void)vx::vpnrpc::user_stats_from(*reply);
  (void)vx::vpnrpc::elements_from(*reply);
  return 0;
}
