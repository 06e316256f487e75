#include "cell/cell_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <string>

#include "log/log.hpp"
#include "sandbox.hpp"
#include "testing/async.hpp"

namespace vx::cell {
namespace {

using boost::asio::awaitable;
using fixtures::Sandbox;

class CellDataTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_NO_FATAL_FAILURE(sandbox_.build());
  }

  CellData get() {
    CellData data;
    run([](core::Paths paths, core::ToolRunner& tools, CellData& out) -> awaitable<void> {
      out = co_await get_cell_data(paths, tools);
    }(sandbox_.paths(), tools_, data));
    return data;
  }

  Sandbox sandbox_;
  core::ToolRunner tools_;
};

TEST_F(CellDataTest, CombinesTheBlocksLinkWithTheUsageCounters) {
  ASSERT_NO_FATAL_FAILURE(
      sandbox_.write_stat_block("SignalLevel=-25 NetworkName=Operator ConnType=LTE-A"));
  sandbox_.write("/vtrx/etc/usage.cfg",
                 "lastUpdate=1700000000\npreviousUsage=20\ncurrentUsage=30\nsinceConnectedRX=40\n"
                 "sinceConnectedTX=50\ntodayUsage=60\nyesterdayUsage=70\nlinkStart=0\n"
                 "disconnectCount=90\n");
  CellData data = get();
  EXPECT_GT(data.link_time, 1'700'000'000);  // since the epoch
  data.link_time = 0;
  EXPECT_EQ(data, (CellData{-25, "Operator", "LTE-A", 0, 30, 20, 90, 1700000000, 60, 70, 40, 50}));
}

// Each source that fails leaves its own fields zero or empty.
TEST_F(CellDataTest, SourcesFailIndependently) {
  ASSERT_NO_FATAL_FAILURE(sandbox_.write_stat_block("SignalLevel=-90 NetworkName=Op ConnType="));
  sandbox_.write("/var/lib/gateway-sim/fail/usageModify.read", "");
  EXPECT_EQ(get(), (CellData{-90, "Op", "", 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  sandbox_.write("/tmp/SerEncapStat", "");
  std::filesystem::remove(sandbox_.path("/var/lib/gateway-sim/fail/usageModify.read"));
  const CellData data = get();
  EXPECT_EQ(data.signal_level, 0);
  EXPECT_EQ(data.network_name, "");
  EXPECT_NE(data.current_usage, 0);
}

TEST(CellDataJsonTest, KeysInReportOrder) {
  const CellData data{-25, "Op", "LTE", 3600, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(boost::json::serialize(to_json(data)),
            R"({"signalLevel":-25,"networkName":"Op","networkType":"LTE","linkTime":3600,)"
            R"("currentUsage":1,"previousUsage":2,"disconnectCount":3,"lastUpdate":4,)"
            R"("todayUsage":5,"yesterdayUsage":6,"sinceConnectedRX":7,"sinceConnectedTX":8})");
}

}  // namespace
}  // namespace vx::cell
