// A /manager frame as the connection's read pump receives it, then everything the agent does to
// a decoded request before a handler sees it: the log line with its secrets masked, and the
// envelope written back as the answer's base.
#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/gofmt.hpp"
#include "msg/masked.hpp"
#include "msg/message.hpp"

namespace {

std::optional<vx::msg::Message> write_and_read(const vx::msg::Message& message) {
  auto read = vx::msg::from_json(boost::json::serialize(vx::msg::to_json(message)));
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Numbers may differ in the last places: this Boost.JSON parses a number of more than 17
// significant digits to within a unit in the last place, not exactly, so the shortest text of
// the first reading can read back a unit off. Everything else must be the same.
bool alike(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_double() && b.is_double()) {
    const double x = a.get_double();
    const double y = b.get_double();
    return x == y || std::abs(x - y) <= 1e-14 * std::max(std::abs(x), std::abs(y));
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& p = a.get_array();
    const auto& q = b.get_array();
    return p.size() == q.size() && std::equal(p.begin(), p.end(), q.begin(), alike);
  }
  if (a.is_object()) {
    const auto& p = a.get_object();
    const auto& q = b.get_object();
    return p.size() == q.size() &&
           std::equal(p.begin(), p.end(), q.begin(), [](const auto& m, const auto& n) {
             return m.key() == n.key() && alike(m.value(), n.value());
           });
  }
  return a == b;
}

bool same(vx::msg::Message a, const vx::msg::Message& b) {
  if (a.data.has_value() != b.data.has_value()) return false;
  if (a.data && !alike(*a.data, *b.data)) return false;
  a.data = b.data;
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = vx::msg::from_json(text);
  if (!message) return 0;
  std::string line;
  vx::msg::go_render(line, vx::msg::masked(*message), vx::core::GoSpec{});
  // What the agent writes must read back as what it wrote.
  const auto written = write_and_read(*message);
  if (!written || !same(*written, *message)) __builtin_trap();
  return 0;
}
