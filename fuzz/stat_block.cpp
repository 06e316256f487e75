// The shared statistics block a gateway program keeps in a file, and the usage tool's report that
// the cellular data is made of together with it. The first 224 bytes are the block; whatever
// follows is the usage tool's report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cell/cell_data.hpp"
#include "cell/link_details.hpp"
#include "cell/shared_stat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t block_size = std::min(size, vx::cell::kSharedStatBlockSize);
  auto stat = vx::cell::decode_shared_stat(std::span(data, block_size));
  const std::string_view report(reinterpret_cast<const char*>(data) + block_size,
                                size - block_size);
  // A fixed clock keeps every run of an input the same.
  constexpr std::int64_t kNow = 1'800'000'000;
  const auto details = vx::cell::parse_link_details(report, kNow);
  if (!stat) return 0;
  (void)vx::cell::to_json(vx::cell::make_cell_data(stat->cellular_stats, details));
  const auto& identity = stat->device_stats;
  for (auto field : {std::span<const std::uint8_t>(identity.radio_fw_ver),
                     std::span<const std::uint8_t>(identity.phone_no),
                     std::span<const std::uint8_t>(identity.imei_no),
                     std::span<const std::uint8_t>(identity.firmware_carrier),
                     std::span<const std::uint8_t>(identity.serial_no_unit)}) {
    (void)vx::cell::zero_trimmed(field);
  }
  return 0;
}
