#include "cell/shared_stat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx::cell {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& block, std::size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

void put(Bytes& block, std::size_t offset, const std::string& text) {
  put(block, offset, Bytes(text.begin(), text.end()));
}

TEST(SharedStatTest, DecodesEveryFieldAtItsOffsetLittleEndian) {
  Bytes block(kSharedStatBlockSize, 0);
  for (std::uint8_t i = 0; i < 11; ++i)
    put(block, std::size_t{4} * i, Bytes{i, 0, 0, 0});  // 0 .. 10
  put(block, 44, "RFW.02.33");
  put(block, 68, "+15551234567");
  put(block, 86, "356938035643809");
  put(block, 106, "GENERIC");
  put(block, 126, "VX0123456789");
  put(block, 146, Bytes{0xEE, 0xEE});  // reserved
  put(block, 148, Bytes{3, 0, 0, 0, 2, 0, 0, 0, 0x91, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  put(block, 164, Bytes{0xE7, 0xFF, 0xFF, 0xFF});
  put(block, 168, "LTE");
  put(block, 184, "Example Mobile");
  put(block, 216, Bytes{2, 3, 1, 4, 0xFF, 0xAA, 0xAA, 0xAA});  // the last three are not read

  const auto stat = decode_shared_stat(block);
  ASSERT_TRUE(stat) << stat.error().message();
  EXPECT_EQ(stat->encap_stats, (SerEncapStat{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(stat->network_stats, (NetworkStat{9, 10}));
  EXPECT_EQ(zero_trimmed(stat->device_stats.radio_fw_ver), "RFW.02.33");
  EXPECT_EQ(zero_trimmed(stat->device_stats.phone_no), "+15551234567");
  EXPECT_EQ(zero_trimmed(stat->device_stats.imei_no), "356938035643809");
  EXPECT_EQ(zero_trimmed(stat->device_stats.firmware_carrier), "GENERIC");
  EXPECT_EQ(zero_trimmed(stat->device_stats.serial_no_unit), "VX0123456789");
  EXPECT_EQ(stat->firmware_stats, (FwVesion{3, 2, 401, 0x7FFFFFFF}));
  EXPECT_EQ(stat->cellular_stats.signal_level, -25);
  EXPECT_EQ(zero_trimmed(stat->cellular_stats.conn_type), "LTE");
  EXPECT_EQ(zero_trimmed(stat->cellular_stats.network_name), "Example Mobile");
  EXPECT_EQ(stat->system_stats, (RadioSystemInfo{2, 3, 1, 4, 0xFF}));
}

TEST(SharedStatTest, NeedsTheWholeRecordButNotTheBytesAfterIt) {
  EXPECT_EQ(decode_shared_stat({}).error().message(), "EOF");
  const Bytes block(kSharedStatBlockSize, 0x01);
  const std::span<const std::uint8_t> bytes(block);
  EXPECT_EQ(decode_shared_stat(bytes.first(1)).error().message(), "unexpected EOF");
  EXPECT_EQ(decode_shared_stat(bytes.first(kSharedStatRecordSize - 1)).error().message(),
            "unexpected EOF");
  const auto record = decode_shared_stat(bytes.first(kSharedStatRecordSize));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->system_stats.sim_sts, 0x01);
  EXPECT_EQ(record, decode_shared_stat(bytes));
}

TEST(SharedStatTest, TextFieldsLoseTheirZeroBytesAtBothEndsOnly) {
  struct Case {
    Bytes field;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{0, 0, 0, 0}, ""},
      {{'O', 'p', 0, 0, 0}, "Op"},
      {{0, 0, 'O', 'p'}, "Op"},
      {{0, 'O', 0, 'p', 0}, std::string("O\0p", 3)},
      {{' ', 'O', 'p', ' ', 0}, " Op "},
      {{'L', 'T', 'E'}, "LTE"},
  };
  for (const auto& c : cases) EXPECT_EQ(zero_trimmed(c.field), c.text);
}

}  // namespace
}  // namespace vx::cell
