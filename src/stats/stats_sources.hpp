#pragma once
// Where the statistics reports get the device's network, cellular and radio data. Start-up fills
// it from the network inspection and the device counters; every member must be set. Each is
// called afresh for every report and may run concurrently with itself (periodic loop, delayed
// report, request handlers); what cannot be read is the source's to log and to report as empty
// or zero. The notifier keeps the functions for its lifetime, so a member may be a coroutine
// lambda with captures.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <string>

namespace vx::stats {

// The identity fields of the shared statistics block, every byte as stored, zero padding
// included.
struct DeviceIdentity {
  std::string imei_no;
  std::string phone_no;
  std::string radio_fw_ver;
  std::string firmware_carrier;
  std::string serial_no_unit;
};

struct StatsSources {
  // The interface table: interface name to its record in JSON form (keys name, up, macAddress,
  // ipAddress, netmask, rxPackets, rxErrors, txPackets, txErrors, rxBytes, txBytes).
  std::function<boost::asio::awaitable<boost::json::object>()> interfaces;
  // The routing table: destination to its route in JSON form (keys name, gateway, genmask,
  // flags, metric, references, use, interface).
  std::function<boost::asio::awaitable<boost::json::object>()> routes;
  // The cellular link record in JSON form.
  std::function<boost::asio::awaitable<boost::json::object>()> cell_data;
  // {"radioCrashCount": n}
  std::function<boost::json::object()> debug_info;
  // Read from the shared statistics block.
  std::function<DeviceIdentity()> device_identity;
};

}  // namespace vx::stats
