#include "cell/shared_stat.hpp"

#include <algorithm>

namespace vx::cell {

namespace {

// Reads the record's fields in order, little-endian whatever the host.
class BlockReader {
 public:
  explicit BlockReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::int32_t int32() {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return static_cast<std::int32_t>(value);
  }

  std::uint8_t uint8() { return bytes_[at_++]; }

  template <std::size_t N>
  void text(std::array<std::uint8_t, N>& field) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), N, field.begin());
    at_ += N;
  }

  void skip(std::size_t count) { at_ += count; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Expected<SharedStat> decode_shared_stat(std::span<const std::uint8_t> block) {
  if (block.empty()) return fail("EOF");
  if (block.size() < kSharedStatRecordSize) return fail("unexpected EOF");
  BlockReader in(block);
  SharedStat stat;
  auto& encap = stat.encap_stats;
  encap.dropped_serial_msgs = in.int32();
  encap.dropped_serial_bytes = in.int32();
  encap.ip_messages_tx = in.int32();
  encap.ip_bytes_tx = in.int32();
  encap.sp_bytes_rx = in.int32();
  encap.modbus_crc_err = in.int32();
  encap.sp_bytes_tx = in.int32();
  encap.ip_msgs_rx = in.int32();
  encap.dropped_ip_msgs = in.int32();
  stat.network_stats.wan_status = in.int32();
  stat.network_stats.vpn_status = in.int32();
  auto& device = stat.device_stats;
  in.text(device.radio_fw_ver);
  in.text(device.phone_no);
  in.text(device.imei_no);
  in.text(device.firmware_carrier);
  in.text(device.serial_no_unit);
  in.skip(2);  // reserved
  stat.firmware_stats.major = in.int32();
  stat.firmware_stats.minor = in.int32();
  stat.firmware_stats.build = in.int32();
  stat.firmware_stats.type = in.int32();
  stat.cellular_stats.signal_level = in.int32();
  in.text(stat.cellular_stats.conn_type);
  in.text(stat.cellular_stats.network_name);
  auto& radio = stat.system_stats;
  radio.serv_sts = in.uint8();
  radio.domain_serv = in.uint8();
  radio.roam_sts = in.uint8();
  radio.serv_mode = in.uint8();
  radio.sim_sts = in.uint8();
  return stat;
}

std::string zero_trimmed(std::span<const std::uint8_t> field) {
  const auto zero = [](std::uint8_t b) { return b == 0; };
  const auto first = std::find_if_not(field.begin(), field.end(), zero);
  const auto last =
      std::find_if_not(field.rbegin(), std::make_reverse_iterator(first), zero).base();
  return {first, last};
}

}  // namespace vx::cell
