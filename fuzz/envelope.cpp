// A /manager frame as the connection's read pump receives it, then everything the agent does to
// a decoded request before a handler sees it: the log line with its secrets masked, and the
// envelope written back as the answer's base.
#include <boost/json/serialize.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/gofmt.hpp"
#include "msg/masked.hpp"
#include "msg/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = vx::msg::from_json(text);
  if (!message) return 0;
  std::string line;
  vx::msg::go_render(line, vx::msg::masked(*message), vx::core::GoSpec{});
  const auto again = vx::msg::from_json(boost::json::serialize(vx::msg::to_json(*message)));
  // What the agent writes must read back as the same envelope.
  if (!again || !(*again == *message)) __builtin_trap();
  return 0;
}
