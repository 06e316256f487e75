#include "agent/cloud_connect_switch.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/format.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"

namespace vx::agent {

namespace asio = boost::asio;

CloudConnectSwitch::CloudConnectSwitch(cfg::ConfigFile& store, sys::System& system,
                                       conn::Connection& connection, const core::Timing& timing)
    : store_(store), system_(system), connection_(connection), timing_(timing) {}

asio::awaitable<void> CloudConnectSwitch::install() {
  store_.add_event_handler([this](cfg::FileEventType event) -> asio::awaitable<void> {
    if (event == cfg::FileEventType::kModified || event == cfg::FileEventType::kCreated) {
      co_await verify_cloud_connect();
    }
  });
  auto commands = co_await verify_connect_condition();
  // A failed check still names its (empty) command: with cloud management off at start-up, the
  // common case, this line is how a reader of the log sees that the check ran.
  log::notice("verifyConnectCondition string is: ",
              core::format("{}", fmt::join(commands.value_or(Commands{}), " ")));
  if (!commands) {
    log::error("Error while verifying connect condition, err: ", commands.error());
    co_return;
  }
  // Nothing is on yet, so the only command that can come is "connect".
  for (const auto& command : *commands) {
    co_await connection_.cloud_connect().send(command);
    log::debug("Send info to conn package: ", command);
  }
}

asio::awaitable<Expected<void>> CloudConnectSwitch::verify_cloud_connect() {
  auto commands = co_await verify_connect_condition();
  if (!commands) {
    log::error("Error: ", commands.error());
    co_return tl::unexpected(commands.error());
  }
  for (const auto& command : *commands) {
    log::debug("Sending info to conn as: ", command);
    log::notice("WSSCONN:Sending info to conn as: ", command);
    co_await connection_.cloud_connect().send(command);
  }
  co_return Expected<void>{};
}

asio::awaitable<Expected<CloudConnectSwitch::Commands>>
CloudConnectSwitch::verify_connect_condition() {
  auto settings = co_await store_.read();
  if (!settings) {
    log::error("Failed to read config file");
    co_return tl::unexpected(settings.error());
  }
  std::string managed;
  if (auto section = settings->find("agent"); section != settings->end()) {
    if (auto key = section->second.find("cloudmanaged"); key != section->second.end()) {
      managed = key->second;
    }
  }
  log::notice("Cloud managed status :", managed);
  if (managed == "true") log::notice("Cloud Connect is Enabled");
  if (managed == "false") {
    log::warning("Cloud Connect is Disabled");
    log::notice("WSSCONN:Cloud Connect is Disabled");
  }
  Commands commands;
  auto actions = fsm_.on(CloudConnectSwitchFsm::SettingRead{managed});
  while (!actions.empty()) {
    const auto step = std::exchange(actions, {});
    for (const auto& action : step) {
      if (std::holds_alternative<CloudConnectSwitchFsm::AlreadyEnabled>(action)) {
        log::notice("Cloud Connect already enabled, do nothing");
        co_return fail("Cloud Connect already enabled");
      }
      if (std::holds_alternative<CloudConnectSwitchFsm::AlreadyDisabled>(action)) {
        log::warning("Cloud Connect already disabled, not doing anything");
        log::notice("WSSCONN:Cloud Connect already disabled, not doing anything");
        co_return fail("Cloud Connect already disabled");
      }
      if (std::holds_alternative<CloudConnectSwitchFsm::Connect>(action)) {
        store_.set_cloud_connect_status(true);
        commands.emplace_back(conn::kCreateCloudConnection);
      } else if (std::holds_alternative<CloudConnectSwitchFsm::Deactivate>(action)) {
        co_await connection_.send().send(std::make_shared<const msg::Outgoing>(msg::new_notify(
            system_.get_serial_number(), msg::MessageType::kDeactivateAgent, std::nullopt)));
        co_await core::sleep_for(timing_.deactivate_grace());
        actions = fsm_.on(CloudConnectSwitchFsm::GraceOver{});
      } else if (std::holds_alternative<CloudConnectSwitchFsm::Disconnect>(action)) {
        co_await connection_.connection_state("disconnected", std::string("NOT_ACTIVATED"));
        store_.set_cloud_connect_status(false);
        commands.emplace_back(conn::kDisconnectCloudConnection);
      }
    }
  }
  co_return commands;
}

}  // namespace vx::agent
