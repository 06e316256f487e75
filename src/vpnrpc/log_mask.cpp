#include "vpnrpc/log_mask.hpp"

#include <array>
#include <string_view>

#include "core/mask.hpp"

namespace vx::vpnrpc {

Response mask_secrets(Response reply) {
  static constexpr std::array<std::string_view, 3> kSecrets = {"HashedKey", "NtLmSecureHash",
                                                               "secure_password"};
  for (auto name : kSecrets) {
    auto it = reply.find(std::string(name));
    if (it == reply.end()) continue;
    for (auto& value : it->second) value = Value{std::string(core::kSecretMask)};
  }
  return reply;
}

}  // namespace vx::vpnrpc
