#include "vpnrpc/replies.hpp"

#include <chrono>

namespace vx::vpnrpc {

namespace {

tl::unexpected<Error> invalid(std::string_view check) {
  return fail("invalid response: " + std::string(check));
}

const std::vector<Value>* find(const Response& reply, const std::string& name) {
  auto it = reply.find(name);
  return it == reply.end() ? nullptr : &it->second;
}

// An absent element holds no values: a bridge leaves out the lists of an empty table.
Expected<const std::vector<Value>*> element(const Response& reply, const std::string& name,
                                            std::size_t length) {
  static const std::vector<Value> kNone;
  const auto* values = find(reply, name);
  if (values == nullptr) values = &kNone;
  if (values->size() != length) return invalid("different length");
  return values;
}

Expected<std::uint32_t> as_int(const Value& value) {
  if (const auto* v = std::get_if<std::uint32_t>(&value.v)) return *v;
  return invalid("not an integer value");
}

Expected<bool> as_bool(const Value& value) {
  if (const auto* v = std::get_if<std::uint32_t>(&value.v)) return *v != 0;
  return invalid("not a boolean value");
}

Expected<std::string> as_text(const Value& value) {
  if (const auto* v = std::get_if<std::string>(&value.v)) return *v;
  return invalid("not a string value");
}

Expected<std::uint64_t> as_int64(const Value& value) {
  if (const auto* v = std::get_if<std::uint64_t>(&value.v)) return *v;
  return invalid("not an integer value");
}

}  // namespace

Expected<std::vector<Link>> links_from(const Response& reply) {
  const auto* names = find(reply, "AccountName");
  if (names == nullptr) return std::vector<Link>{};
  const auto n = names->size();
  auto hubs = element(reply, "ConnectedHubName", n);
  auto peers = element(reply, "Hostname", n);
  auto online = element(reply, "Online", n);
  auto connected = element(reply, "Connected", n);
  auto times = element(reply, "ConnectedTime", n);
  auto errors = element(reply, "LastError", n);
  for (const auto* check : {&hubs, &peers, &online, &connected, &times, &errors}) {
    if (!*check) return tl::unexpected(check->error());
  }
  std::vector<Link> links;
  for (std::size_t i = 0; i < n; ++i) {
    auto name = as_text((*names)[i]);
    auto hub = as_text((**hubs)[i]);
    auto peer = as_text((**peers)[i]);
    auto is_online = as_bool((**online)[i]);
    auto is_connected = as_bool((**connected)[i]);
    auto time = as_int64((**times)[i]);
    auto last_error = as_int((**errors)[i]);
    if (!name) return tl::unexpected(name.error());
    if (!hub) return tl::unexpected(hub.error());
    if (!peer) return tl::unexpected(peer.error());
    if (!is_online) return tl::unexpected(is_online.error());
    if (!is_connected) return tl::unexpected(is_connected.error());
    if (!time) return tl::unexpected(time.error());
    if (!last_error) return tl::unexpected(last_error.error());
    Link link;
    link.name = std::move(*name);
    link.hub = std::move(*hub);
    link.peer = std::move(*peer);
    link.online = *is_online;
    link.connected = *is_connected;
    // The bridge counts milliseconds since 1970-01-01 00:00 UTC, whatever its time zone.
    link.connected_time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(*time)));
    link.last_error = static_cast<std::int32_t>(*last_error);
    links.push_back(std::move(link));
  }
  return links;
}

Expected<std::map<std::uint16_t, bool>> listeners_from(const Response& reply) {
  const auto* ports = find(reply, "Ports");
  const std::size_t n = ports == nullptr ? 0 : ports->size();
  auto enables = element(reply, "Enables", n);
  if (!enables) return tl::unexpected(enables.error());
  std::map<std::uint16_t, bool> listeners;
  for (std::size_t i = 0; i < n; ++i) {
    auto port = as_int((*ports)[i]);
    if (!port) return tl::unexpected(port.error());
    auto enabled = as_bool((**enables)[i]);
    if (!enabled) return tl::unexpected(enabled.error());
    listeners[static_cast<std::uint16_t>(*port & 0xffff)] = *enabled;
  }
  return listeners;
}

Expected<std::vector<Bridge>> bridges_from(const Response& reply) {
  const auto* count = find(reply, "NumItem");
  if (count == nullptr || count->empty()) return invalid("not an integer value");
  auto n = as_int(count->front());
  if (!n) return tl::unexpected(n.error());
  auto devices = element(reply, "DeviceName", *n);
  auto hubs = element(reply, "HubNameLB", *n);
  auto online = element(reply, "Online", *n);
  auto active = element(reply, "Active", *n);
  auto tap = element(reply, "TapMode", *n);
  for (const auto* check : {&devices, &hubs, &online, &active, &tap}) {
    if (!*check) return tl::unexpected(check->error());
  }
  std::vector<Bridge> bridges;
  for (std::size_t i = 0; i < *n; ++i) {
    auto device = as_text((**devices)[i]);
    auto hub = as_text((**hubs)[i]);
    auto is_online = as_bool((**online)[i]);
    auto is_active = as_bool((**active)[i]);
    auto is_tap = as_bool((**tap)[i]);
    if (!device) return tl::unexpected(device.error());
    if (!hub) return tl::unexpected(hub.error());
    if (!is_online) return tl::unexpected(is_online.error());
    if (!is_active) return tl::unexpected(is_active.error());
    if (!is_tap) return tl::unexpected(is_tap.error());
    bridges.push_back(Bridge{std::move(*device), std::move(*hub), *is_online, *is_active, *is_tap});
  }
  return bridges;
}

Expected<std::int32_t> flush_result_from(const Response& reply) {
  const auto* values = find(reply, "IntValue");
  if (values == nullptr || values->size() != 1) return invalid("expected 1 value");
  return as_int(values->front()).map([](std::uint32_t v) { return static_cast<std::int32_t>(v); });
}

Expected<std::vector<std::string>> names_from(const Response& reply) {
  std::vector<std::string> names;
  if (const auto* values = find(reply, "Name")) {
    for (const auto& value : *values) {
      auto name = as_text(value);
      if (!name) return tl::unexpected(name.error());
      names.push_back(std::move(*name));
    }
  }
  return names;
}

Expected<std::map<std::string, std::string>> user_stats_from(const Response& reply) {
  struct Field {
    const char* element;
    const char* key;
    bool wide;
  };
  static constexpr Field kFields[] = {
      {"NumLogin", "loginCount", false},
      {"Send.BroadcastBytes", "sendBroadcastBytes", true},
      {"Recv.BroadcastBytes", "recvBroadcastBytes", true},
      {"Send.UnicastBytes", "sendUnicastBytes", true},
      {"Recv.UnicastBytes", "recvUnicastBytes", true},
  };
  std::map<std::string, std::string> stats;
  for (const auto& field : kFields) {
    const auto* values = find(reply, field.element);
    if (values == nullptr) continue;
    for (const auto& value : *values) {
      auto number = field.wide
                        ? as_int64(value)
                        : as_int(value).map([](std::uint32_t v) { return std::uint64_t{v}; });
      if (!number) return tl::unexpected(number.error());
      stats[field.key] = std::to_string(*number);
    }
  }
  return stats;
}

ElementMap elements_from(const Response& reply) {
  ElementMap elements;
  for (const auto& [name, values] : reply) {
    auto& texts = elements[name];
    for (const auto& value : values) texts.push_back(core::gofmt("%v", value));
  }
  return elements;
}

std::vector<ListenerStep> listener_steps(std::map<std::uint16_t, bool> current,
                                         const std::vector<std::uint16_t>& wanted) {
  std::vector<ListenerStep> steps;
  for (auto port : wanted) {
    auto it = current.find(port);
    if (it == current.end()) {
      steps.push_back({ListenerStep::Action::create, port});
      continue;
    }
    if (!it->second) steps.push_back({ListenerStep::Action::enable, port});
    current.erase(it);
  }
  for (const auto& [port, enabled] : current) steps.push_back({ListenerStep::Action::remove, port});
  return steps;
}

}  // namespace vx::vpnrpc
