// The notifier's schedule: the delayed initial report after each connect, one periodic loop per
// connection, event-driven reports and restarts of the period.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "log/test_sink.hpp"
#include "stats_fixture.hpp"

namespace vx::stats {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
namespace json = boost::json;
using fixtures::awaitable;
using fixtures::StatsFixture;
using msg::MessageType;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Takes every record off the send channel until it is closed.
awaitable<void> drain(core::Chan<conn::OutgoingRef> send) {
  while (co_await send.recv()) {
  }
}

class NotifierTest : public StatsFixture {
 protected:
  void SetUp() override {
    StatsFixture::SetUp();
    // Far beyond any test: only events and the initial report send unless a test changes it.
    config_.set("agent/statsfrequency", "100000");
    stats_ = make_notifier();
    spawn(stats_->start_notifications());
  }

  std::unique_ptr<Stats> stats_;
};

TEST_F(NotifierTest, EachConnectSendsTheInitialReportAndRunsOneLoopUntilTheDisconnect) {
  std::vector<msg::Message> received;
  std::vector<std::size_t> loops;
  run([](StatsFixture& f, std::vector<msg::Message>& messages,
         std::vector<std::size_t>& handlers) -> awaitable<void> {
    co_await f.after_connect_.notify();
    messages.push_back(co_await f.next_message());
    messages.push_back(co_await f.next_message());
    handlers.push_back(f.config_.handler_count());

    // A connection ended by the cloud-connect switch gives no disconnect event.
    co_await f.after_connect_.notify();
    messages.push_back(co_await f.next_message());
    messages.push_back(co_await f.next_message());
    handlers.push_back(f.config_.handler_count());

    co_await f.after_disconnect_.notify();
    while (f.config_.handler_count() != 0) co_await core::sleep_for(1ms);

    co_await f.after_connect_.notify();
    messages.push_back(co_await f.next_message());
    messages.push_back(co_await f.next_message());
    co_await f.shut_down();
  }(*this, received, loops));

  std::vector<MessageType> types;
  for (const auto& m : received) types.push_back(m.type);
  EXPECT_THAT(types, ElementsAre(MessageType::kInitStatsNotify, MessageType::kStatsNotify,
                                 MessageType::kInitStatsNotify, MessageType::kStatsNotify,
                                 MessageType::kInitStatsNotify, MessageType::kStatsNotify));
  for (const auto& m : received) {
    EXPECT_EQ(m.request_id, "");
    EXPECT_EQ(m.device_id, fixtures::kSerialNumber);
    EXPECT_EQ(m.state, msg::MessageState::kCompleted);
    ASSERT_TRUE(m.data);
  }
  EXPECT_TRUE(received[0].data->contains("imei"));
  EXPECT_TRUE(received[1].data->contains("lastDisConnectReason"));
  EXPECT_THAT(loops, ElementsAre(1, 1)) << "one periodic loop per connection";
}

TEST_F(NotifierTest, ActivationAndInterfaceChangesEachSendAReportAtOnce) {
  std::vector<MessageType> received;
  run([](StatsFixture& f, std::vector<MessageType>& types) -> awaitable<void> {
    co_await f.after_connect_.notify();
    types.push_back((co_await f.next_message()).type);
    types.push_back((co_await f.next_message()).type);
    co_await f.config_.activations().send(true);
    types.push_back((co_await f.next_message()).type);
    co_await f.interface_changes_.send(true);
    types.push_back((co_await f.next_message()).type);
    co_await f.shut_down();
  }(*this, received));
  EXPECT_THAT(received, ElementsAre(MessageType::kInitStatsNotify, MessageType::kStatsNotify,
                                    MessageType::kStatsNotify, MessageType::kStatsNotify));
}

TEST_F(NotifierTest, EventReportsDoNotRestartThePeriod) {
  config_.set("agent/statsfrequency", "60");
  constexpr int kEvents = 40;
  log::TestSink sink;
  run([](StatsFixture& f) -> awaitable<void> {
    asio::co_spawn(co_await asio::this_coro::executor, drain(f.send_), asio::detached);
    co_await f.after_connect_.notify();
    // Events come six times as often as the period: were each to restart it, it would never
    // run out.
    for (int i = 0; i < kEvents; ++i) {
      co_await f.interface_changes_.send(true);
      co_await core::sleep_for(10ms);
    }
    co_await f.shut_down();
  }(*this));
  const std::string logged = sink.text();
  EXPECT_EQ(occurrences(logged, "Interface change detected, sending periodic stats"), kEvents);
  EXPECT_GE(occurrences(logged, "Timer expired, sending periodic stats"), 1U);
}

TEST_F(NotifierTest, AConfigurationChangeRestartsThePeriodWithoutAReportOfItsOwn) {
  log::TestSink sink;
  std::vector<MessageType> received;
  run([](StatsFixture& f, std::vector<MessageType>& types) -> awaitable<void> {
    co_await f.after_connect_.notify();
    types.push_back((co_await f.next_message()).type);
    types.push_back((co_await f.next_message()).type);
    // Nobody takes reports meanwhile: a handler that sent one would never return.
    co_await f.config_.change("agent/statsfrequency", "30");
    // The old period would not run out within the test.
    types.push_back((co_await f.next_message()).type);
    co_await f.shut_down();
  }(*this, received));
  EXPECT_THAT(sink.text(), HasSubstr("Resetting timer, frequency = 30 seconds"));
  EXPECT_THAT(received, ElementsAre(MessageType::kInitStatsNotify, MessageType::kStatsNotify,
                                    MessageType::kStatsNotify));
}

}  // namespace
}  // namespace vx::stats
