#include "cell/device_stats.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "sandbox.hpp"

namespace vx::cell {
namespace {

using fixtures::Sandbox;
using ::testing::HasSubstr;

class DeviceStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_NO_FATAL_FAILURE(sandbox_.build());
    file_ = sandbox_.paths().ser_encap_stat_file();
  }

  // Reads the block and keeps what was logged meanwhile in logged_.
  SharedStat read(const std::string& path) {
    log::TestSink sink;
    SharedStat stat = get_device_stats(path);
    logged_ = sink.text();
    return stat;
  }

  Sandbox sandbox_;
  std::string file_;
  std::string logged_;
};

// The block as the gateway's writer (tests/gateway/write-stat-block) lays it out.
TEST_F(DeviceStatsTest, ReadsTheBlockTheGatewayWrote) {
  ASSERT_NO_FATAL_FAILURE(sandbox_.write_stat_block(
      "SignalLevel=-25 NetworkName=Operator ConnType= ImeiNo=356938035643809 Build=-3"));
  const SharedStat stat = read(file_);
  EXPECT_EQ(stat.encap_stats, (SerEncapStat{11, 1201, 3405, 218034, 197233, 7, 201877, 3388, 5}));
  EXPECT_EQ(stat.network_stats, (NetworkStat{1, 2}));
  EXPECT_EQ(zero_trimmed(stat.device_stats.radio_fw_ver), "RFW.02.33.03.00");
  EXPECT_EQ(zero_trimmed(stat.device_stats.phone_no), "+15551234567");
  EXPECT_EQ(zero_trimmed(stat.device_stats.imei_no), "356938035643809");
  EXPECT_EQ(zero_trimmed(stat.device_stats.firmware_carrier), "GENERIC");
  EXPECT_EQ(zero_trimmed(stat.device_stats.serial_no_unit), "VX0123456789");
  EXPECT_EQ(stat.firmware_stats, (FwVesion{3, 2, -3, 1}));
  EXPECT_EQ(stat.cellular_stats.signal_level, -25);
  EXPECT_EQ(zero_trimmed(stat.cellular_stats.conn_type), "");
  EXPECT_EQ(zero_trimmed(stat.cellular_stats.network_name), "Operator");
  EXPECT_EQ(stat.system_stats, (RadioSystemInfo{2, 3, 1, 4, 1}));
  EXPECT_EQ(logged_, "");
  EXPECT_EQ(std::filesystem::file_size(file_), kSharedStatBlockSize);
}

TEST_F(DeviceStatsTest, AFileLongerThanTheBlockIsReadFromItsStart) {
  ASSERT_NO_FATAL_FAILURE(sandbox_.write_stat_block("SignalLevel=-80"));
  std::filesystem::resize_file(file_, 3 * kSharedStatBlockSize);
  EXPECT_EQ(read(file_).cellular_stats.signal_level, -80);
}

// A missing file is created, as the writer expects to find it; one too short for the record is
// never read past its end.
TEST_F(DeviceStatsTest, AMissingOrShortFileGivesAnAllZeroRecord) {
  std::filesystem::remove(file_);
  EXPECT_EQ(read(file_), SharedStat{});
  EXPECT_THAT(logged_, HasSubstr("Could not parse data: EOF"));
  struct stat status {};
  ASSERT_EQ(::stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 0644, 0644);

  EXPECT_EQ(read(file_), SharedStat{});  // the empty file it created
  EXPECT_THAT(logged_, HasSubstr("Could not parse data: EOF"));

  ASSERT_NO_FATAL_FAILURE(sandbox_.write_stat_block(""));
  std::filesystem::resize_file(file_, kSharedStatRecordSize - 1);
  EXPECT_EQ(read(file_), SharedStat{});
  EXPECT_THAT(logged_, HasSubstr("Could not parse data: unexpected EOF"));
}

// The gateway's writer may truncate the block at any moment, also in the middle of a read, which
// must never be fatal. Each read sees some state of the file; once the writer is done, the block
// it left.
TEST_F(DeviceStatsTest, TruncationWhileReadingIsHarmless) {
  ASSERT_NO_FATAL_FAILURE(sandbox_.write_stat_block("SignalLevel=-25"));
  std::string block(kSharedStatBlockSize, '\0');
  { std::ifstream(file_, std::ios::binary).read(block.data(), std::streamsize(block.size())); }
  std::atomic<bool> stop{false};
  std::thread writer([this, &block, &stop] {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    while (!stop) {
      EXPECT_EQ(::ftruncate(fd, 0), 0);
      EXPECT_EQ(::pwrite(fd, block.data(), block.size(), 0), ssize_t(block.size()));
    }
    ::close(fd);
  });
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 20000; ++i) (void)get_device_stats(file_);
  ::testing::internal::GetCapturedStdout();
  stop = true;
  writer.join();

  EXPECT_EQ(read(file_).cellular_stats.signal_level, -25);
  EXPECT_EQ(logged_, "");
}

TEST_F(DeviceStatsTest, AFileThatCannotBeOpenedGivesAnAllZeroRecord) {
  const std::string nowhere = sandbox_.path("/no/such/dir/SerEncapStat");
  EXPECT_EQ(read(nowhere), SharedStat{});
  EXPECT_THAT(logged_,
              HasSubstr("Could not access file " + nowhere + ": No such file or directory"));
  EXPECT_THAT(logged_, HasSubstr("Could not parse data: EOF"));
}

}  // namespace
}  // namespace vx::cell
