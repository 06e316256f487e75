#pragma once
// The handler of the cloud's SetActivation request: records the device's enrolment (activation
// key and status) in the agent state file, has a statistics report sent on activation, and on a
// deactivation (status "NOT_ACTIVATED" with an empty key) switches cloud management off, in the
// configuration store and then through the cloud-connect switch.
//
// The dispatcher runs handle_key_message() on a task per request; requests may overlap. The
// deactivation holds the configuration service's write lock while it reads and writes the store,
// so that no SetConfiguration or change notification runs in between.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "api/state_file.hpp"
#include "cfg/config_file.hpp"
#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/lock.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"

namespace vx::localapi {

// Takes the configuration service's lock over the store for writing.
using ConfigWriteLock = std::function<boost::asio::awaitable<core::RwLock::WriteGuard>()>;

// Writes one setting ("section/key") with the configuration tool's single-setting command.
using SettingWriter =
    std::function<boost::asio::awaitable<Expected<void>>(std::string setting, std::string value)>;

// Makes the cloud-connect switch re-read agent/cloudmanaged; it logs its own failures.
using CloudConnectCheck = std::function<boost::asio::awaitable<Expected<void>>()>;

// What the handler works with; everything borrowed must outlive it.
struct ActivationDeps {
  cfg::ConfigFile& store;
  ConfigWriteLock lock_config;             // the configuration service's lock over the store
  SettingWriter update_runtime_config;     // the configuration service's single-setting write
  core::Chan<bool> activation_info;        // the configuration service's activation channel
  CloudConnectCheck verify_cloud_connect;  // may be empty: then the switch is not asked
  api::StateFile& state_file;
  core::Chan<std::shared_ptr<const msg::Outgoing>> send;  // the connection's Send channel
};

class ActivationHandler {
 public:
  explicit ActivationHandler(ActivationDeps deps);

  // Handles one SetActivation request and answers it once with SetActivationResponse: Completed
  // without data, or Failed with "Failed to Update activation Info, <why>" under "message" when
  // the request has no text key or state, or the store, the single-setting write or the state
  // file fails. The activation key never reaches the log.
  boost::asio::awaitable<void> handle_key_message(std::shared_ptr<const msg::Message> request);

 private:
  boost::asio::awaitable<Expected<void>> handle(const msg::Message& request);
  boost::asio::awaitable<Expected<void>> deactivate();

  ActivationDeps deps_;
};

}  // namespace vx::localapi
