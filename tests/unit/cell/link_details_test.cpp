#include "cell/link_details.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "sandbox.hpp"
#include "testing/async.hpp"

namespace vx::cell {
namespace {

using boost::asio::awaitable;
using fixtures::Sandbox;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::int64_t kNow = 1'700'000'000;

TEST(LinkDetailsTest, NineLinesGiveNineCountersWithTheLinkStartAsLinkTime) {
  const LinkDetails details = parse_link_details(
      "1699999990\n5242880\n1048576\n734003\n314573\n262144\n524288\n1699996400\n4\n", kNow);
  EXPECT_EQ(details, (LinkDetails{{"lastUpdate", 1699999990},
                                  {"previousUsage", 5242880},
                                  {"currentUsage", 1048576},
                                  {"sinceConnectedRX", 734003},
                                  {"sinceConnectedTX", 314573},
                                  {"todayUsage", 262144},
                                  {"yesterdayUsage", 524288},
                                  {"linkTime", 3600},
                                  {"disconnectCount", 4}}));
}

TEST(LinkDetailsTest, EachLineStandsAlone) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string output;
    std::vector<std::int64_t> values;  // in line order, linkTime for line 8
  };
  const std::vector<Case> cases = {
      // Letters, blanks and carriage returns make a line 0; the others keep their values.
      {"1\nabc\n3\n 4\n5 \n6\r\n-7\n1699999000\n+9\n", {1, 0, 3, 0, 0, 0, -7, 1000, 9}},
      {"99999999999999999999\n-99999999999999999999\n3\n4\n5\n6\n7\n1700000000\n9\n",
       {kMax, kMin, 3, 4, 5, 6, 7, 0, 9}},
      // An unreadable link start counts as the epoch.
      {"1\n2\n3\n4\n5\n6\n7\nnever\n9\n", {1, 2, 3, 4, 5, 6, 7, kNow, 9}},
      {"1\n2\n3\n4\n5\n6\n7\n1699999999\n9\n10\n11\n", {1, 2, 3, 4, 5, 6, 7, 1, 9}},
      {"1\n2\n3\n4\n5\n6\n7\n1699999999\n9", {1, 2, 3, 4, 5, 6, 7, 1, 9}},
      {"1\n\n3\n", {1, 0, 3}},
      {"1\n2\n3", {1, 2, 3}},
      {"\n", {0}},
      {"", {}},
  };
  const std::vector<std::string> keys = {"lastUpdate",       "previousUsage",    "currentUsage",
                                         "sinceConnectedRX", "sinceConnectedTX", "todayUsage",
                                         "yesterdayUsage",   "linkTime",         "disconnectCount"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    LinkDetails expected;
    for (std::size_t i = 0; i < c.values.size(); ++i) expected[keys[i]] = c.values[i];
    EXPECT_EQ(parse_link_details(c.output, kNow), expected);
  }
}

class LinkDetailsToolTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_NO_FATAL_FAILURE(sandbox_.build());
  }

  LinkDetails get() {
    LinkDetails details;
    run([](core::ToolRunner& tools, std::string tool, LinkDetails& out) -> awaitable<void> {
      out = co_await get_link_details(tools, tool);
    }(tools_, sandbox_.paths().usage_modify(), details));
    return details;
  }

  Sandbox sandbox_;
  core::ToolRunner tools_;
};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(LinkDetailsToolTest, ReadsTheUsageToolAndTimesTheLinkFromItsStart) {
  const std::int64_t start = unix_now() - 3600;
  sandbox_.write("/vtrx/etc/usage.cfg",
                 "lastUpdate=1700000000\npreviousUsage=20\ncurrentUsage=30\nsinceConnectedRX=40\n"
                 "sinceConnectedTX=50\ntodayUsage=60\nyesterdayUsage=70\nlinkStart=" +
                     std::to_string(start) + "\ndisconnectCount=90\n");
  const std::int64_t before = unix_now();
  LinkDetails details = get();
  const std::int64_t after = unix_now();

  EXPECT_GE(details["linkTime"], before - start);
  EXPECT_LE(details["linkTime"], after - start);
  details.erase("linkTime");
  EXPECT_EQ(details, (LinkDetails{{"lastUpdate", 1700000000},
                                  {"previousUsage", 20},
                                  {"currentUsage", 30},
                                  {"sinceConnectedRX", 40},
                                  {"sinceConnectedTX", 50},
                                  {"todayUsage", 60},
                                  {"yesterdayUsage", 70},
                                  {"disconnectCount", 90}}));
}

TEST_F(LinkDetailsToolTest, AFailingToolGivesNoDetails) {
  sandbox_.write("/var/lib/gateway-sim/fail/usageModify.read", "3");
  log::TestSink sink;
  EXPECT_THAT(get(), IsEmpty());
  EXPECT_THAT(sink.text(), HasSubstr("Unable to get the Link details"));
}

}  // namespace
}  // namespace vx::cell
