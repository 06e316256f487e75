// The agent state file, which the gateway's web interface also writes: decoded as every update
// and the local status API decode it, then written back.
#include "api/state_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = vx::api::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto written = vx::api::encode(decoded.info, vx::api::JsonLayout::indented);
  // The agent's own file always reads back as what was written.
  const auto again = vx::api::decode(written);
  if (again.error || !(again.info == decoded.info)) __builtin_trap();
  return 0;
}
