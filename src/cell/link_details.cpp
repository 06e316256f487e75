#include "cell/link_details.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "cell/decimal.hpp"
#include "log/log.hpp"
#include "sys/execute_cmd.hpp"

namespace vx::cell {

namespace {

constexpr std::string_view kLinkTime = "linkTime";
// The key of each output line, in order; line 8 holds the link's start.
constexpr std::array<std::string_view, 9> kLineKeys = {
    "lastUpdate", "previousUsage",  "currentUsage", "sinceConnectedRX", "sinceConnectedTX",
    "todayUsage", "yesterdayUsage", kLinkTime,      "disconnectCount"};

// Two's complement, so that a nonsensical start time gives a nonsensical duration rather than
// undefined behaviour.
std::int64_t seconds_between(std::int64_t start, std::int64_t end) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(end) -
                                   static_cast<std::uint64_t>(start));
}

}  // namespace

std::int64_t detail(const LinkDetails& details, const std::string& key) {
  const auto found = details.find(key);
  return found == details.end() ? 0 : found->second;
}

LinkDetails parse_link_details(std::string_view output, std::int64_t now) {
  LinkDetails details;
  // The newline that ends the last line starts no line of its own.
  for (auto key = kLineKeys.begin(); key != kLineKeys.end() && !output.empty(); ++key) {
    const std::size_t end = output.find('\n');
    const std::int64_t value = parse_decimal(output.substr(0, end), 64).value;
    details.emplace(*key, *key == kLinkTime ? seconds_between(value, now) : value);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  return details;
}

boost::asio::awaitable<LinkDetails> get_link_details(core::ToolRunner& tools,
                                                     std::string usage_tool) {
  log::debug("came in getlink ");
  std::vector<std::string> read_args(1, "read");
  const auto output = co_await sys::execute_cmd(tools, std::move(usage_tool), std::move(read_args));
  if (!output) {
    log::error("Unable to get the Link details");
    co_return LinkDetails{};
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  co_return parse_link_details(*output, now.count());
}

}  // namespace vx::cell
