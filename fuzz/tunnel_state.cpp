// The tunnel state file, read back at start-up and before each change of the tunnels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tunnel/state_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto state = vx::tunnel::decode_state(text)) (void)vx::tunnel::encode_state(*state);
  (void)vx::tunnel::parse_rfc3339(text);
  return 0;
}
