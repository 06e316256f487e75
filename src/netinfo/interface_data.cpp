#include "netinfo/interface_data.hpp"

#include "msg/record_render.hpp"

namespace vx::netinfo {

boost::json::object to_json(const InterfaceData& data) {
  boost::json::object out;
  out.reserve(11);
  out.emplace("name", data.name);
  out.emplace("up", data.up);
  out.emplace("macAddress", data.mac_address);
  out.emplace("ipAddress", data.ip_address);
  out.emplace("netmask", data.netmask);
  out.emplace("rxPackets", data.rx_packets);
  out.emplace("rxErrors", data.rx_errors);
  out.emplace("txPackets", data.tx_packets);
  out.emplace("txErrors", data.tx_errors);
  out.emplace("rxBytes", data.rx_bytes);
  out.emplace("txBytes", data.tx_bytes);
  return out;
}

boost::json::object to_json(const InterfaceTable& table) {
  boost::json::object out;
  for (const auto& [name, data] : table) out.emplace(name, to_json(data));
  return out;
}

void go_render(std::string& out, const InterfaceData& data, const core::GoSpec& spec) {
  msg::RecordRender record(out, spec);
  record.field("Name", data.name);
  record.field("Up", data.up);
  record.field("MacAddress", data.mac_address);
  record.field("IpAddress", data.ip_address);
  record.field("Netmask", data.netmask);
  record.field("RxPackets", data.rx_packets);
  record.field("RxErrors", data.rx_errors);
  record.field("TxPackets", data.tx_packets);
  record.field("TxErrors", data.tx_errors);
  record.field("RxBytes", data.rx_bytes);
  record.field("TxBytes", data.tx_bytes);
  record.close();
}

}  // namespace vx::netinfo
