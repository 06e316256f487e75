#pragma once
// Building wire bytes in tests: big-endian integers and length-prefixed strings, readable at the
// call site.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vx::vpnrpc::testing {

inline std::string be32(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
  return out;
}

inline std::string be64(std::uint64_t v) {
  return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

// An element name as the wire carries it: its length plus one, then its bytes.
inline std::string name(std::string_view text) {
  return be32(static_cast<std::uint32_t>(text.size() + 1)) + std::string(text);
}

inline std::string str(std::string_view text) {
  return be32(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

inline std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

}  // namespace vx::vpnrpc::testing
