#include "netinfo/route_entry.hpp"

#include "msg/record_render.hpp"

namespace vx::netinfo {

boost::json::object to_json(const RouteEntryData& entry) {
  boost::json::object out;
  out.reserve(8);
  out.emplace("name", entry.destination);
  out.emplace("gateway", entry.gateway);
  out.emplace("genmask", entry.genmask);
  out.emplace("flags", entry.flags);
  out.emplace("metric", entry.metric);
  out.emplace("references", entry.references);
  out.emplace("use", entry.use);
  out.emplace("interface", entry.interface);
  return out;
}

boost::json::object to_json(const RouteTable& table) {
  boost::json::object out;
  for (const auto& [destination, entry] : table) out.emplace(destination, to_json(entry));
  return out;
}

void go_render(std::string& out, const RouteEntryData& entry, const core::GoSpec& spec) {
  msg::RecordRender record(out, spec);
  record.field("Destination", entry.destination);
  record.field("Gateway", entry.gateway);
  record.field("Genmask", entry.genmask);
  record.field("Flags", entry.flags);
  record.field("Metric", entry.metric);
  record.field("References", entry.references);
  record.field("Use", entry.use);
  record.field("Interface", entry.interface);
  record.close();
}

}  // namespace vx::netinfo
