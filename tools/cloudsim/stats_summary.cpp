#include "stats_summary.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/format.hpp"
#include "events.hpp"

namespace vx::cloudsim {

namespace {

namespace json = boost::json;

// The member at section/key as one word; "-" when absent.
std::string field(const json::object& data, std::string_view section, std::string_view key) {
  const auto* part = data.if_contains(section);
  const auto* object = part != nullptr ? part->if_object() : nullptr;
  const auto* value = object != nullptr ? object->if_contains(key) : nullptr;
  if (value == nullptr) return "-";
  if (const auto* text = value->if_string()) return word(*text);
  return word(json::serialize(*value));
}

std::string uptime(const json::object& data) {
  const auto* system = data.if_contains("system");
  const auto* up = system != nullptr && system->is_object()
                       ? system->as_object().if_contains("upTime")
                       : nullptr;
  if (up == nullptr || !up->is_number()) return "-";
  const auto seconds = static_cast<long long>(up->to_number<double>() / 1000);
  return core::format("{}h{}m{}s", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

std::optional<std::string> stats_summary(std::string_view message_json) {
  json::error_code ec;
  const auto message = json::parse(message_json, ec);
  if (ec || !message.is_object()) return std::nullopt;
  const auto* data = message.as_object().if_contains("data");
  if (data == nullptr || !data->is_object()) return std::nullopt;
  const auto& report = data->as_object();
  const auto* reason = report.if_contains("lastDisConnectReason");
  return core::format("up {} lan {} wan {} cell {} signal {} lastDisconnect {}", uptime(report),
                      field(report, "lan", "ipAddress"), field(report, "wan", "ipAddress"),
                      field(report, "cell", "networkName"), field(report, "cell", "signalLevel"),
                      reason != nullptr && reason->is_string() ? word(reason->as_string()) : "-");
}

}  // namespace vx::cloudsim
