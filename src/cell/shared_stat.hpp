#pragma once
// The shared statistics block that a gateway program keeps in a file (/tmp/SerEncapStat): serial
// encapsulation counters, link status, the radio's and unit's identity, firmware version numbers,
// the cellular link and the radio's service state. 224 bytes, little-endian integers, texts
// padded with zero bytes; the record fills the first 221.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"

namespace vx::cell {

inline constexpr std::size_t kSharedStatBlockSize = 224;
inline constexpr std::size_t kSharedStatRecordSize = 221;

struct SerEncapStat {
  std::int32_t dropped_serial_msgs = 0;
  std::int32_t dropped_serial_bytes = 0;
  std::int32_t ip_messages_tx = 0;
  std::int32_t ip_bytes_tx = 0;
  std::int32_t sp_bytes_rx = 0;
  std::int32_t modbus_crc_err = 0;
  std::int32_t sp_bytes_tx = 0;
  std::int32_t ip_msgs_rx = 0;
  std::int32_t dropped_ip_msgs = 0;

  bool operator==(const SerEncapStat&) const = default;
};

struct NetworkStat {
  std::int32_t wan_status = 0;
  std::int32_t vpn_status = 0;

  bool operator==(const NetworkStat&) const = default;
};

// Identity texts, as stored: see zero_trimmed().
struct DeviceStat {
  std::array<std::uint8_t, 24> radio_fw_ver{};
  std::array<std::uint8_t, 18> phone_no{};
  std::array<std::uint8_t, 20> imei_no{};
  std::array<std::uint8_t, 20> firmware_carrier{};
  std::array<std::uint8_t, 20> serial_no_unit{};

  bool operator==(const DeviceStat&) const = default;
};

// Firmware version numbers.
struct FwVesion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t build = 0;
  std::int32_t type = 0;

  bool operator==(const FwVesion&) const = default;
};

// The cellular link.
struct NetworkInfo {
  std::int32_t signal_level = 0;
  std::array<std::uint8_t, 16> conn_type{};
  std::array<std::uint8_t, 32> network_name{};

  bool operator==(const NetworkInfo&) const = default;
};

// The radio's service state codes.
struct RadioSystemInfo {
  std::uint8_t serv_sts = 0;
  std::uint8_t domain_serv = 0;
  std::uint8_t roam_sts = 0;
  std::uint8_t serv_mode = 0;
  std::uint8_t sim_sts = 0;

  bool operator==(const RadioSystemInfo&) const = default;
};

struct SharedStat {
  SerEncapStat encap_stats;
  NetworkStat network_stats;
  DeviceStat device_stats;
  FwVesion firmware_stats;
  NetworkInfo cellular_stats;
  RadioSystemInfo system_stats;

  bool operator==(const SharedStat&) const = default;
};

// Decodes the record from the start of `block`; bytes past the record are not read. Fails with
// "EOF" on no bytes and "unexpected EOF" on fewer than the record needs.
Expected<SharedStat> decode_shared_stat(std::span<const std::uint8_t> block);

// A text field as text: every byte of it, less the zero bytes at both ends (zero bytes inside
// stay).
std::string zero_trimmed(std::span<const std::uint8_t> field);

}  // namespace vx::cell
