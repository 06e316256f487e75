#include "stats/network_entries.hpp"

#include <string_view>

#include "core/gofmt.hpp"
#include "log/log.hpp"
#include "msg/record_render.hpp"

namespace vx::stats {

namespace {

namespace json = boost::json;

// A record's %v as the gateway's logs have always shown it: its field values in braces.
struct RecordValues {
  const json::object& record;
};

void go_render(std::string& out, const RecordValues& values, const core::GoSpec& spec) {
  msg::RecordRender render(out, spec);
  for (const auto& field : values.record) render.field(field.key(), field.value());
  render.close();
}

const json::object* find_record(const json::object& table, std::string_view name) {
  const auto* record = table.if_contains(name);
  return record != nullptr ? record->if_object() : nullptr;
}

}  // namespace

json::object empty_interface(std::string name) {
  return json::object{
      {"name", std::move(name)}, {"up", false},    {"macAddress", ""}, {"ipAddress", ""},
      {"netmask", ""},           {"rxPackets", 0}, {"rxErrors", 0},    {"txPackets", 0},
      {"txErrors", 0},           {"rxBytes", 0},   {"txBytes", 0}};
}

json::object lan_interface(const json::object& interfaces) {
  if (const auto* eth0 = find_record(interfaces, "eth0")) return *eth0;
  return empty_interface("");
}

json::object wan_interface(const json::object& interfaces) {
  if (const auto* wwan0 = find_record(interfaces, "wwan0")) {
    log::debugf("WAN wwan0: %v", RecordValues{*wwan0});
    return *wwan0;
  }
  if (const auto* wwan1 = find_record(interfaces, "wwan1")) {
    log::debugf("WAN wwan1: %v", RecordValues{*wwan1});
    return *wwan1;
  }
  return empty_interface("wan");
}

std::string default_gateway(const json::object& routes) {
  for (const auto& route : routes) {
    const auto* entry = route.value().if_object();
    if (entry == nullptr) continue;
    const auto* flags = entry->if_contains("flags");
    const auto* gateway = entry->if_contains("gateway");
    if (flags == nullptr || !flags->is_string() || gateway == nullptr || !gateway->is_string()) {
      continue;
    }
    if (std::string_view(flags->get_string()).find('G') == std::string_view::npos) continue;
    std::string found(gateway->get_string());
    log::debugf("Default gateway: %v", found);
    return found;
  }
  return {};
}

}  // namespace vx::stats
