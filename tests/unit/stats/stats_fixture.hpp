#pragma once
// A statistics notifier wired to stand-ins: a fake configuration service, fixed report sources,
// real notifiers and a send channel that the test reads as the connection's writer would. The
// gateway is a private temporary root; durations run a thousand times faster (10 s is 10 ms).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "api/state_file.hpp"
#include "conn/connection.hpp"
#include "conn/disconnect_reason.hpp"
#include "core/chan.hpp"
#include "core/notifier.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "log/log.hpp"
#include "msg/message.hpp"
#include "stats/config_access.hpp"
#include "stats/stats.hpp"
#include "stats/stats_sources.hpp"
#include "sys/system.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::stats::fixtures {

namespace json = boost::json;
using boost::asio::awaitable;

using vx::testing::TempDir;

// The configuration service as far as the notifier sees it: settings by "section/key", change
// handlers and the activation channel.
class FakeConfig {
 public:
  ConfigAccess access() {
    return ConfigAccess{[this](std::string section, std::string key) {
                          return get_value(std::move(section), std::move(key));
                        },
                        [this](ConfigChangeCallback callback) {
                          handlers_.emplace(next_id_, std::move(callback));
                          return next_id_++;
                        },
                        [this](std::uint64_t id) { handlers_.erase(id); },
                        [this] { return activations_; }};
  }

  void set(const std::string& name, std::string value) { values_[name] = std::move(value); }

  // Changes a setting and runs the change handlers one after the other, as the service does.
  awaitable<void> change(const std::string& name, std::string value) {
    set(name, std::move(value));
    const auto handlers = handlers_;
    for (const auto& [id, callback] : handlers) co_await callback();
  }

  std::size_t handler_count() const { return handlers_.size(); }
  core::Chan<bool>& activations() { return activations_; }

 private:
  awaitable<Expected<std::string>> get_value(std::string section, std::string key) {
    const auto it = values_.find(section + "/" + key);
    if (it == values_.end()) co_return fail("not found");
    co_return it->second;
  }

  std::map<std::string, std::string> values_;
  std::map<std::uint64_t, ConfigChangeCallback> handlers_;
  std::uint64_t next_id_ = 1;
  core::Chan<bool> activations_{1};
};

// What the fixed sources report.
struct SourceData {
  json::object interfaces;
  json::object routes;
  json::object cell{{"signalLevel", -25}, {"networkName", "Carrier"}};
  json::object debug_info{{"radioCrashCount", 3}};
  DeviceIdentity identity;
};

inline StatsSources fixed_sources(const SourceData& data) {
  return StatsSources{[data]() -> awaitable<json::object> { co_return data.interfaces; },
                      [data]() -> awaitable<json::object> { co_return data.routes; },
                      [data]() -> awaitable<json::object> { co_return data.cell; },
                      [data] { return data.debug_info; }, [data] { return data.identity; }};
}

inline constexpr std::string_view kSerialNumber = "SN-0042";

// Public: the test coroutines act on it through a reference.
class StatsFixture : public vx::testing::AsyncTest {
 public:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::create_directories(root("/vtrx/bin"));
    std::filesystem::create_directories(root("/vtrx/etc"));
    std::filesystem::create_directories(root("/sys/bus/usb/devices/1-2"));
  }

  std::string root(const std::string& path) const { return dir_.path() + path; }

  // The notifier under test, reporting what `data` holds.
  std::unique_ptr<Stats> make_notifier(const SourceData& data = {}) {
    return make_stats(
        io_.get_executor(), *system_,
        ConnectionLink{after_connect_, after_disconnect_, send_, dc_reason_}, config_.access(),
        fixed_sources(data), state_file_, interface_changes_, [] { return true; }, paths_, timing_);
  }

  // The next record the notifier put on the send channel, as the connection's writer takes it.
  awaitable<msg::Message> next_message() {
    auto record = co_await send_.recv();
    EXPECT_TRUE(record.has_value()) << "send channel closed";
    if (!record) co_return msg::Message{};
    co_return std::get<msg::Message>(**record);
  }

  // Ends everything the notifier started: the watcher sees its notifiers stopped, and a report
  // still waiting to be sent is refused.
  awaitable<void> shut_down() {
    co_await after_connect_.stop();
    co_await after_disconnect_.stop();
    send_.close();
  }

  TempDir dir_;
  core::Paths paths_{dir_.path()};
  core::Timing timing_{0.001};
  core::BlockingPool pool_;
  api::StateFile state_file_{paths_.agent_info_file(), pool_};
  conn::DisconnectReason dc_reason_;
  core::Chan<conn::OutgoingRef> send_;
  core::Chan<bool> interface_changes_;
  FakeConfig config_;
  core::Notifier after_connect_{io_.get_executor()};
  core::Notifier after_disconnect_{io_.get_executor()};
  core::ToolRunner tools_;
  std::unique_ptr<sys::System> system_ = sys::make_system(
      io_.get_executor(), paths_, tools_, {std::string(kSerialNumber), "", 0, 0, 30});
};

}  // namespace vx::stats::fixtures
