#pragma once
// The configuration service: answers the cloud's configuration requests from a cached copy of
// the gateway configuration, applies the cloud's changes and has the affected services take them
// up, and tells the cloud about changes made on the gateway while cloud management is on.
//
// The web password (web/pass) is cached and stored encrypted; towards the cloud it travels as
// the clear password in Base64 (see password_crypto.hpp). No log line shows it in either form.
//
// Start-up makes the one service, calls start() once and hands it to the dispatcher, which runs
// each request handler on a task of its own, and to the services that read settings or follow
// changes (statistics, GPS, activation). Everything runs on the loop thread.
//
// Ordering: the cache is guarded by a read-write lock. get() and get_value() read under it;
// set() and the change notification hold it for writing from the store read to their last
// answer, so they never interleave and a reader never sees half a change. Answers and
// notifications are sent while the lock is held: while no connection takes them from the send
// channel, set() and the change notification wait, and readers queue behind them.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cfg/config_file.hpp"
#include "cfgsvc/changes.hpp"
#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/lock.hpp"
#include "core/paths.hpp"
#include "core/tool_runner.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"

namespace vx::cfgsvc {

// A request as the dispatcher hands it over, and the connection's send channel.
using Request = std::shared_ptr<const msg::Message>;
using SendChannel = core::Chan<std::shared_ptr<const msg::Outgoing>>;

// Called after each change of the configuration that the service noticed, on the task that
// noticed it, after the cache lock is released; callbacks run one after the other.
using ConfigModifiedCallback = std::function<boost::asio::awaitable<void>()>;
using HandlerId = std::uint64_t;

// Sends the answers that must reach the cloud before the gateway goes down.
using RebootCallback = std::function<boost::asio::awaitable<void>()>;

// Makes the changed settings of one SetConfiguration take effect: restarts or signals the
// services that read them, or, when one needs a reboot, awaits `on_reboot` and then reboots.
// Fails with the first action that failed.
using ReloadStep = std::function<boost::asio::awaitable<Expected<void>>(ChangedKeys changes,
                                                                        RebootCallback on_reboot)>;

struct ConfigParams {
  std::string serial_number;
  // Reported as agentVersion with every configuration the cloud receives.
  std::string agent_version;
};

class Config {
 public:
  virtual ~Config() = default;

  // Loads the cache, registers the store's change handler and starts the store's watch. Fails
  // with "Failed to read config ..." when the store cannot be read; the service then runs with an
  // empty cache and picks the configuration up with the next change.
  virtual boost::asio::awaitable<Expected<void>> start() = 0;

  // Request handlers (GetConfiguration, SetConfiguration, SetTime, GetLogs). Each sends its own
  // answers.
  virtual boost::asio::awaitable<void> get(Request request) = 0;
  virtual boost::asio::awaitable<void> set(Request request) = 0;
  virtual boost::asio::awaitable<void> handle_set_time(Request request) = 0;
  virtual boost::asio::awaitable<void> handle_get_logs(Request request) = 0;

  // One cached value; fails with "not found" when the section or the key is absent.
  virtual boost::asio::awaitable<Expected<std::string>> get_value(std::string section,
                                                                  std::string key) = 0;

  // Ids are never reused. A removed callback is not called again, also not by a round of calls
  // already under way.
  virtual HandlerId add_handler(ConfigModifiedCallback callback) = 0;
  virtual void remove_handler(HandlerId id) = 0;

  // Activation events (capacity 1): the activation handler puts true on it, the statistics
  // notifier takes it.
  virtual core::Chan<bool> get_activation_info() = 0;

  // Writes the position (six decimals) and its time into the running configuration and makes it
  // permanent. Failures are logged. The store's watch reports the change like any other.
  virtual boost::asio::awaitable<void> set_gps_state(
      double latitude, double longitude, std::chrono::system_clock::time_point time) = 0;

  // The cache lock for writing, for a writer outside the service (the deactivation) that must
  // not interleave with set() or a change notification.
  virtual boost::asio::awaitable<core::RwLock::WriteGuard> lock_for_writing() = 0;
};

// `store`, `paths` and `tools` (which runs the crypto script, the configuration tool and date)
// must outlive the service; the change notifications run on `executor`.
std::unique_ptr<Config> make_config(boost::asio::any_io_executor executor, cfg::ConfigFile& store,
                                    const core::Paths& paths, core::ToolRunner& tools,
                                    ConfigParams params, SendChannel send, ReloadStep reload);

}  // namespace vx::cfgsvc
