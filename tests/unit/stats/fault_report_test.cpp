// The watchdog fault report: what is read from the fault file, and that it goes out once per
// process.
#include "stats/fault_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/test_sink.hpp"
#include "stats_fixture.hpp"

namespace vx::stats {
namespace {

namespace json = boost::json;
using fixtures::awaitable;
using fixtures::StatsFixture;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Whole seconds since the epoch; the file system keeps finer times.
constexpr std::int64_t kWritten = 1700000000;

void write_fault_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  std::filesystem::last_write_time(
      path,
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kWritten))));
}

TEST(FaultReportTest, ReportsTheFirstLineAndTheModificationTime) {
  fixtures::TempDir dir;
  const std::string path = dir.path() + "/watchdog_fault";
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
    std::string read_error;  // empty: none logged
  };
  // The longest first line that is read whole, line feed included, and one that goes on past it.
  const std::string longest(4095, 'x');
  const std::string endless(1 << 20, 'y');
  const Case cases[] = {
      {"two lines", "  radio hang: modem reset \nsecond line\n", "radio hang: modem reset", ""},
      {"no line feed", "kernel watchdog without line feed", "kernel watchdog without line feed",
       "EOF"},
      {"empty", "", "", "EOF"},
      {"longest line", longest + "\nsecond line\n", longest, ""},
      {"line too long", endless + "\n", endless.substr(0, 4096), "line longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_fault_file(path, c.text);
    log::TestSink sink;
    const auto report = read_fault_report(path);
    const std::string logged = sink.text();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (json::object{{"timestamp", kWritten}, {"reason", c.reason}}));
    if (c.read_error.empty()) {
      EXPECT_THAT(logged, Not(HasSubstr("cannot read fault reason")));
    } else {
      EXPECT_THAT(logged, HasSubstr("cannot read fault reason: " + c.read_error + "\n"));
    }
  }

  remove_fault_file(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  // No file is the normal case: nothing to report and nothing to say.
  log::TestSink sink;
  EXPECT_FALSE(read_fault_report(path));
  EXPECT_THAT(sink.text(), IsEmpty());
}

class FaultNotifyTest : public StatsFixture {};

TEST_F(FaultNotifyTest, TheFirstConnectReportsTheFaultOnceAndDeletesTheFile) {
  const std::string fault_file = paths_.watchdog_fault_file();
  write_fault_file(fault_file, "watchdog: agent stalled\n");
  config_.set("agent/statsfrequency", "100000");  // no periodic report during the test
  auto stats = make_notifier();
  spawn(stats->start_notifications());

  std::vector<msg::Message> first;
  std::vector<msg::MessageType> second;
  run([](StatsFixture& f, std::string file, std::vector<msg::Message>& on_first,
         std::vector<msg::MessageType>& on_second) -> awaitable<void> {
    co_await f.after_connect_.notify();
    for (int i = 0; i < 3; ++i) on_first.push_back(co_await f.next_message());
    // The file goes once its report has been taken.
    while (std::filesystem::exists(file)) co_await core::sleep_for(std::chrono::milliseconds(1));

    // A fault recorded after the first connect waits for the next run of the agent.
    write_fault_file(file, "second fault\n");
    co_await f.after_disconnect_.notify();
    co_await f.after_connect_.notify();
    for (int i = 0; i < 2; ++i) on_second.push_back((co_await f.next_message()).type);
    co_await f.shut_down();
  }(*this, fault_file, first, second));

  std::vector<msg::MessageType> first_types;
  for (const auto& m : first) first_types.push_back(m.type);
  EXPECT_THAT(first_types, UnorderedElementsAre(msg::MessageType::kFaultNotify,
                                                msg::MessageType::kInitStatsNotify,
                                                msg::MessageType::kStatsNotify));
  for (const auto& m : first) {
    if (m.type != msg::MessageType::kFaultNotify) continue;
    EXPECT_EQ(m.request_id, "");
    EXPECT_EQ(m.device_id, fixtures::kSerialNumber);
    EXPECT_EQ(m.data,
              (json::object{{"timestamp", kWritten}, {"reason", "watchdog: agent stalled"}}));
  }
  EXPECT_THAT(second, UnorderedElementsAre(msg::MessageType::kInitStatsNotify,
                                           msg::MessageType::kStatsNotify));
  // Had a second report been attempted, it would have deleted the file, sent or not.
  EXPECT_TRUE(std::filesystem::exists(fault_file));
}

}  // namespace
}  // namespace vx::stats
