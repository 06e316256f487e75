#pragma once
// One network interface as the interface tool reports it: its name, whether it is running, its
// addresses and its packet, error and byte counters. The statistics report carries the records of
// the LAN and WAN interfaces.
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "core/gofmt.hpp"

namespace vx::netinfo {

struct InterfaceData {
  std::string name;
  bool up = false;  // the link is running, not merely configured up
  std::string mac_address;
  std::string ip_address;
  std::string netmask;
  std::int64_t rx_packets = 0;
  std::int64_t rx_errors = 0;
  std::int64_t tx_packets = 0;
  std::int64_t tx_errors = 0;
  std::int64_t rx_bytes = 0;
  std::int64_t tx_bytes = 0;

  bool operator==(const InterfaceData&) const = default;
};

// Interface name to its record.
using InterfaceTable = std::map<std::string, InterfaceData>;

// Keys in the order name, up, macAddress, ipAddress, netmask, rxPackets, rxErrors, txPackets,
// txErrors, rxBytes, txBytes.
boost::json::object to_json(const InterfaceData& data);
// Each interface's name to its record's JSON form.
boost::json::object to_json(const InterfaceTable& table);

// %v: the field values in braces; %+v with their names.
void go_render(std::string& out, const InterfaceData& data, const core::GoSpec& spec);

}  // namespace vx::netinfo
