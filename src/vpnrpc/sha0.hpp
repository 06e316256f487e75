#pragma once
// SHA-0, the withdrawn first version of SHA-1 (no rotation in the message schedule), which the VPN
// bridge's admin login still uses for its password proof. OpenSSL no longer has it.
#include <array>
#include <cstdint>
#include <string_view>

namespace vx::vpnrpc {

using Sha0Digest = std::array<std::uint8_t, 20>;

class Sha0 {
 public:
  static constexpr std::size_t kSize = 20;
  static constexpr std::size_t kBlockSize = 64;

  Sha0() { reset(); }
  void reset();
  void write(std::string_view data);
  // The digest of everything written so far; more may be written afterwards.
  Sha0Digest sum() const;

 private:
  void block(const std::uint8_t* p);

  std::array<std::uint32_t, 5> h_{};
  std::array<std::uint8_t, kBlockSize> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

Sha0Digest sha0_sum(std::string_view data);

}  // namespace vx::vpnrpc
