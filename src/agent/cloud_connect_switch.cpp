#include "agent/cloud_connect_switch.hpp"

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
  auto command = co_await verify_connect_condition();
  // A failed check still names its (empty) command: with cloud management off at start-up, the
  // common case, this line is how a reader of the log sees that the check ran.
  log::notice("verifyConnectCondition string is: ", command.value_or(std::string()));
  if (!command) {
    log::error("Error while verifying connect condition, err: ", command.error());
    co_return;
  }
  if (*command == conn::kCreateCloudConnection) {
    co_await connection_.cloud_connect().send(*command);
    log::debug("Send info to conn package: ", *command);
  }
}

asio::awaitable<Expected<void>> CloudConnectSwitch::verify_cloud_connect() {
  auto command = co_await verify_connect_condition();
  if (!command) {
    log::error("Error: ", command.error());
    co_return tl::unexpected(command.error());
  }
  if (*command == conn::kCreateCloudConnection || *command == conn::kDisconnectCloudConnection) {
    log::debug("Sending info to conn as: ", *command);
    log::notice("WSSCONN:Sending info to conn as: ", *command);
    co_await connection_.cloud_connect().send(*command);
  }
  co_return Expected<void>{};
}

asio::awaitable<Expected<std::string>> CloudConnectSwitch::verify_connect_condition() {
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
  if (managed == "true") {
    log::notice("Cloud Connect is Enabled");
    if (store_.is_cloud_connect_enabled()) {
      log::notice("Cloud Connect already enabled, do nothing");
      co_return fail("Cloud Connect already enabled");
    }
    store_.set_cloud_connect_status(true);
    co_return std::string(conn::kCreateCloudConnection);
  }
  if (managed == "false") {
    log::warning("Cloud Connect is Disabled");
    log::notice("WSSCONN:Cloud Connect is Disabled");
    if (!store_.is_cloud_connect_enabled()) {
      log::warning("Cloud Connect already disabled, not doing anything");
      log::notice("WSSCONN:Cloud Connect already disabled, not doing anything");
      co_return fail("Cloud Connect already disabled");
    }
    co_await connection_.send().send(std::make_shared<const msg::Outgoing>(msg::new_notify(
        system_.get_serial_number(), msg::MessageType::kDeactivateAgent, std::nullopt)));
    co_await core::sleep_for(timing_.deactivate_grace());
    co_await connection_.connection_state("disconnected", std::string("NOT_ACTIVATED"));
    store_.set_cloud_connect_status(false);
    co_return std::string(conn::kDisconnectCloudConnection);
  }
  co_return std::string();
}

}  // namespace vx::agent
