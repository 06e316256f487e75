#include "localapi/activation_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"
#include "testing/sandbox.hpp"
#include "testing/temp_dir.hpp"

namespace vx::localapi {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using boost::asio::awaitable;
using ::testing::HasSubstr;
using ::testing::Not;
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;

using OutgoingRef = std::shared_ptr<const msg::Outgoing>;
using Setting = std::pair<std::string, std::string>;

constexpr std::string_view kSecretKey = "K-7731-secret";

std::shared_ptr<const msg::Message> set_activation(msg::Data data) {
  msg::Message request;
  request.request_id = "req-1";
  request.device_id = "SN-1";
  request.type = msg::MessageType::kSetActivation;
  request.data = std::move(data);
  return std::make_shared<const msg::Message>(std::move(request));
}

std::shared_ptr<const msg::Message> set_activation(std::string_view key, std::string_view state) {
  json::object data;
  data["activationKey"] = key;
  data["activationState"] = state;
  return set_activation(std::move(data));
}

// The handler against a sandbox of the simulated gateway: its configuration tool behind the
// store, and the state file in its place. The single-setting write and the cloud-connect switch
// are recorded.
class ActivationHandlerTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path("root");
    ASSERT_NO_FATAL_FAILURE(vx::testing::build_sandbox(root_));
    // Cloud management is on while the cloud talks to the agent; edited before the tool first
    // runs, so that its running configuration starts from it.
    const std::string database = root("/vtrx/config/gateway.cfg");
    std::string settings = read_text(database);
    const auto at = settings.find("agent/cloudmanaged=false");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, 24, "agent/cloudmanaged=true");
    write_text(database, settings);

    auto opened = cfg::new_config_file(io_.get_executor(), core::Paths(root_), core::Timing(),
                                       tools_, database);
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::move(*opened);
    state_file_.api_init();
  }

  std::string root(const std::string& path) const { return root_ + path; }

  ActivationDeps deps(api::StateFile& state_file) {
    return {*store_,
            [this] { return lock_.lock(); },
            [this](std::string setting, std::string value) -> awaitable<Expected<void>> {
              runtime_writes_.emplace_back(std::move(setting), std::move(value));
              co_return runtime_write_result_;
            },
            activation_,
            [this]() -> awaitable<Expected<void>> {
              ++cloud_connect_checks_;
              co_return Expected<void>{};
            },
            state_file,
            send_};
  }

  // Handles one request and returns every answer it put on the Send channel.
  std::vector<msg::Message> handle(std::shared_ptr<const msg::Message> request) {
    ActivationHandler handler(deps(state_file_));
    run([](ActivationHandler& under_test, std::shared_ptr<const msg::Message> message,
           cfg::ConfigFile& store) -> awaitable<void> {
      co_await under_test.handle_key_message(std::move(message));
      // A deactivation starts the store's watch again, which would keep the loop busy.
      store.stop_watch();
    }(handler, std::move(request), *store_));
    return answers();
  }

  std::vector<msg::Message> answers() {
    std::vector<msg::Message> out;
    std::optional<OutgoingRef> next;
    while (send_.try_recv(next) == core::ChanStatus::ok) {
      out.push_back(std::get<msg::Message>(**next));
    }
    return out;
  }

  std::string tool_calls() const { return read_text(root("/var/log/gateway-calls.log")); }

  api::InfoMap recorded_activation() const {
    auto info = state_file_.read();
    EXPECT_TRUE(info) << info.error().message();
    return info && info->activation ? *info->activation : api::InfoMap{};
  }

  static void expect_completed(const std::vector<msg::Message>& answers) {
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].type, msg::MessageType::kSetActivationResponse);
    EXPECT_EQ(answers[0].state, msg::MessageState::kCompleted);
    EXPECT_EQ(answers[0].request_id, "req-1");
    EXPECT_EQ(answers[0].device_id, "SN-1");
    EXPECT_EQ(answers[0].data, std::nullopt);
  }

  static void expect_failed(const std::vector<msg::Message>& answers, const std::string& why) {
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].type, msg::MessageType::kSetActivationResponse);
    EXPECT_EQ(answers[0].state, msg::MessageState::kFailed);
    EXPECT_EQ(answers[0].request_id, "req-1");
    ASSERT_TRUE(answers[0].data);
    const auto* message = answers[0].data->if_contains("message");
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->is_string());
    EXPECT_THAT(std::string(message->get_string()),
                HasSubstr("Failed to Update activation Info, " + why));
  }

  TempDir dir_;
  std::string root_;
  core::ToolRunner tools_;
  std::unique_ptr<cfg::ConfigFile> store_;
  core::BlockingPool pool_;
  api::StateFile state_file_{dir_.path("agentInfo.json"), pool_};
  core::RwLock lock_;
  core::Chan<bool> activation_{1};
  core::Chan<OutgoingRef> send_{8};
  std::vector<Setting> runtime_writes_;
  Expected<void> runtime_write_result_;
  int cloud_connect_checks_ = 0;
};

TEST_F(ActivationHandlerTest,
       ActivationIsRecordedAndTriggersAStatisticsReportWithoutLoggingTheKey) {
  log::TestSink sink;
  const auto answered = handle(set_activation(kSecretKey, "ACTIVATED"));
  const std::string logged = sink.text();

  expect_completed(answered);
  EXPECT_EQ(recorded_activation(),
            (api::InfoMap{{"key", std::string(kSecretKey)}, {"status", "ACTIVATED"}}));
  std::optional<bool> report;
  EXPECT_EQ(activation_.try_recv(report), core::ChanStatus::ok);
  EXPECT_EQ(report, true);
  EXPECT_EQ(tool_calls(), "");  // the configuration is not touched
  EXPECT_TRUE(runtime_writes_.empty());
  EXPECT_EQ(cloud_connect_checks_, 0);

  EXPECT_THAT(logged, HasSubstr("Agent is activated triggering stats message\n"));
  EXPECT_THAT(logged, HasSubstr("Adding Activation Info as: map[key:****** status:ACTIVATED]\n"));
  EXPECT_THAT(logged, HasSubstr("WSSCONN:Request received is: "));
  EXPECT_THAT(logged, Not(HasSubstr(kSecretKey)));
}

TEST_F(ActivationHandlerTest, OtherStatusesAreOnlyRecorded) {
  // Only "NOT_ACTIVATED" with an empty key is a deactivation.
  for (const std::string state : {"NOT_ACTIVATED", "SUSPENDED", "activated"}) {
    SCOPED_TRACE(state);
    const auto answered = handle(set_activation(kSecretKey, state));

    expect_completed(answered);
    EXPECT_EQ(recorded_activation(),
              (api::InfoMap{{"key", std::string(kSecretKey)}, {"status", state}}));
    std::optional<bool> report;
    EXPECT_EQ(activation_.try_recv(report), core::ChanStatus::would_block);
    EXPECT_EQ(tool_calls(), "");
    EXPECT_TRUE(runtime_writes_.empty());
    EXPECT_EQ(cloud_connect_checks_, 0);
  }
}

TEST_F(ActivationHandlerTest, DeactivationSwitchesCloudManagementOffUnderTheConfigurationLock) {
  std::vector<msg::Message> answered;
  bool acted_before_the_lock_was_free = true;
  ActivationHandler handler(deps(state_file_));
  run([](auto& test, ActivationHandler& under_test, bool& acted,
         std::vector<msg::Message>& out) -> awaitable<void> {
    // A SetConfiguration in progress holds the lock; the deactivation waits for it.
    auto configuring = co_await test.lock_.lock_shared();
    test.spawn(under_test.handle_key_message(set_activation("", "NOT_ACTIVATED")));
    auto executor = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
    acted = test.tool_calls() != "" || !test.runtime_writes_.empty();
    configuring.unlock();

    auto answer = co_await test.send_.recv();
    out.push_back(std::get<msg::Message>(**answer));
    // And releases it.
    auto after = co_await test.lock_.lock();
    test.store_->stop_watch();
  }(*this, handler, acted_before_the_lock_was_free, answered));

  EXPECT_FALSE(acted_before_the_lock_was_free);
  expect_completed(answered);
  EXPECT_THAT(read_text(root("/vtrx/config/gateway.cfg")), HasSubstr("agent/cloudmanaged=false\n"));
  EXPECT_EQ(runtime_writes_, (std::vector<Setting>{{"agent/cloudmanaged", "false"}}));
  EXPECT_EQ(cloud_connect_checks_, 1);
  EXPECT_EQ(recorded_activation(), (api::InfoMap{{"key", ""}, {"status", "NOT_ACTIVATED"}}));
  std::optional<bool> report;
  EXPECT_EQ(activation_.try_recv(report), core::ChanStatus::would_block);
}

TEST_F(ActivationHandlerTest, FailedDeactivationIsAnsweredAndNothingIsRecorded) {
  struct Case {
    std::string name;
    std::string failing_tool;  // a failure switch of the simulated gateway
    Expected<void> runtime_write;
    std::string why;
    std::size_t runtime_writes;
  };
  const std::vector<Case> cases = {
      {"store unreadable", "cfgModify.dump", {}, "exit status 1", 0},
      {"store refuses the write", "cfgModify.setmany", {}, "exit status 1", 0},
      {"single-setting write fails", "", fail("Failed to update Cloud mamanaged output: 0"),
       "Failed to update Cloud mamanaged output: 0", 1},
  };
  const auto before = recorded_activation();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root("/var/lib/gateway-sim/fail"));
    if (!c.failing_tool.empty()) {
      fs::create_directories(root("/var/lib/gateway-sim/fail"));
      write_text(root("/var/lib/gateway-sim/fail/" + c.failing_tool), "");
    }
    runtime_writes_.clear();
    runtime_write_result_ = c.runtime_write;

    const auto answered = handle(set_activation("", "NOT_ACTIVATED"));

    expect_failed(answered, c.why);
    EXPECT_EQ(runtime_writes_.size(), c.runtime_writes);
    EXPECT_EQ(cloud_connect_checks_, 0);
    EXPECT_EQ(recorded_activation(), before);
  }
}

TEST_F(ActivationHandlerTest, RequestsWithoutTextKeyAndStateAreAnsweredAsFailedAndNotRecorded) {
  const auto key_number = [] {
    json::object data;
    data["activationKey"] = 42;
    data["activationState"] = "ACTIVATED";
    return data;
  };
  const auto state_missing = [] {
    json::object data;
    data["activationKey"] = "K";
    return data;
  };
  const std::vector<std::pair<std::string, msg::Data>> cases = {
      {"no data", std::nullopt},
      {"key not a text", key_number()},
      {"state missing", state_missing()},
      {"state null", json::object{{"activationKey", "K"}, {"activationState", nullptr}}},
  };
  const auto before = recorded_activation();
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    log::TestSink sink;
    const auto answered = handle(set_activation(data));
    const std::string logged = sink.text();

    expect_failed(answered, "Failed to retreive key and activation status");
    EXPECT_THAT(logged, HasSubstr("Failed to retreive key and activation status\n"));
    EXPECT_EQ(recorded_activation(), before);
    std::optional<bool> report;
    EXPECT_EQ(activation_.try_recv(report), core::ChanStatus::would_block);
  }
}

TEST_F(ActivationHandlerTest, AStateFileThatCannotBeWrittenIsAnsweredAsFailed) {
  api::StateFile unwritable(dir_.path("missing/agentInfo.json"), pool_);
  ActivationHandler handler(deps(unwritable));
  run(handler.handle_key_message(set_activation(kSecretKey, "SUSPENDED")));

  expect_failed(answers(), "");
}

}  // namespace
}  // namespace vx::localapi
