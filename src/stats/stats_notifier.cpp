#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/reticker.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"
#include "stats/fault_report.hpp"
#include "stats/report_builder.hpp"
#include "stats/stats.hpp"
#include "stats/stats_frequency.hpp"

namespace vx::stats {

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::awaitable;
using msg::MessageType;

// Closed to stop one periodic loop together with its delayed initial report.
using StopSignal = core::Chan<std::monostate>;

class StatsNotifier final : public Stats {
 public:
  StatsNotifier(asio::any_io_executor executor, sys::System& system, ConnectionLink connection,
                ConfigAccess config, StatsSources sources, api::StateFile& state_file,
                core::Chan<bool> interface_state_change, std::function<bool()> allow_tunnel,
                const core::Paths& paths, const core::Timing& timing)
      : executor_(std::move(executor)),
        system_(system),
        connection_(std::move(connection)),
        config_(std::move(config)),
        reports_(system, std::move(sources), state_file, connection_.dc_reason,
                 std::move(allow_tunnel), paths.radio_model_file()),
        interface_state_change_(std::move(interface_state_change)),
        fault_file_(paths.watchdog_fault_file()),
        timing_(timing) {}

  awaitable<void> send(conn::IncomingRef request) override {
    log::info("Sending New response stats notification");
    log::notice("WSSCONN:Sending New response stats notification");
    json::object data = co_await reports_.get_stats_data();
    auto answer = msg::new_response(*request, MessageType::kStatsNotify, std::move(data));
    log::noticef("WSSCONN:stats response is %v ", answer);
    co_await put(std::move(answer));
  }

  awaitable<void> send_init(conn::IncomingRef request) override {
    log::info("Sending New response init stats notification");
    log::notice("WSSCONN:Sending New response init stats notification");
    auto answer =
        msg::new_response(*request, MessageType::kInitStatsNotify, reports_.get_init_stats_data());
    log::noticef("WSSCONN:Init stats response is %v ", answer);
    co_await put(std::move(answer));
  }

  awaitable<void> start_notifications() override {
    auto connects = co_await connection_.after_connect.subscribe();
    auto disconnects = co_await connection_.after_disconnect.subscribe();
    for (;;) {
      auto event = co_await core::select(connects.on_recv(), disconnects.on_recv());
      if (event.index() == 0) {
        if (!std::get<0>(event)) break;
        on_connect();
      } else {
        if (!std::get<1>(event)) break;
        stop_notifications();
      }
    }
    // A notifier was stopped: the process is ending. Nothing may be left subscribed that no
    // longer receives.
    stop_notifications();
    co_await connection_.after_connect.unsubscribe(connects);
    co_await connection_.after_disconnect.unsubscribe(disconnects);
  }

  void stop_notifications() override {
    if (running_loop_) std::exchange(running_loop_, std::nullopt)->close();
  }

 private:
  void on_connect() {
    if (!faults_checked_) {
      faults_checked_ = true;
      core::spawn(executor_, send_faults(), "fault report");
    }
    // A connection ended by the cloud-connect switch announces no disconnect, so its loop may
    // still run: one loop per connection, never two.
    stop_notifications();
    StopSignal stop;
    running_loop_ = stop;
    core::spawn(executor_, run_periodic_loop(stop), "statistics loop");
  }

  awaitable<void> run_periodic_loop(StopSignal stop) {
    core::spawn(executor_, send_initial_reports(stop), "initial statistics");

    // Shared with the configuration-change handler, which may still be running when the loop
    // ends; a request after shutdown does nothing.
    auto reticker = std::make_shared<core::Reticker>(executor_);
    const std::uint64_t handler =
        config_.add_handler([this, reticker] { return reset_reticker(reticker); });
    co_await reset_reticker(reticker);

    // A source that closes stops being waited on; it could only deliver "closed" from then on.
    core::Chan<bool> interface_changes = interface_state_change_;
    bool activations_closed = false;
    const auto ticks = reticker->c();
    for (;;) {
      const auto activations =
          activations_closed ? core::Chan<bool>() : config_.get_activation_info();
      auto event = co_await core::select(stop.on_recv(), activations.on_recv(),
                                         interface_changes.on_recv(), ticks.on_recv());
      if (event.index() == 0) break;
      if (event.index() == 1) {
        if (!std::get<1>(event)) {
          activations_closed = true;
          continue;
        }
        log::info("Agent activated, sending periodic stats");
      } else if (event.index() == 2) {
        if (!std::get<2>(event)) {
          interface_changes = core::Chan<bool>();
          continue;
        }
        log::info("Interface change detected, sending periodic stats");
      } else {
        log::info("Timer expired, sending periodic stats");
      }
      co_await send_periodic_notification();
    }

    log::notice("Stopping stats notifier");
    config_.remove_handler(handler);
    co_await reticker->shutdown();
  }

  awaitable<void> send_initial_reports(StopSignal stop) {
    auto woken = co_await core::select(stop.on_recv(), core::after(timing_.initial_report_delay()));
    if (woken.index() == 0) co_return;
    log::info("Sending init stats");
    co_await send_notification(MessageType::kInitStatsNotify, reports_.get_init_stats_data());
    log::info("Sending periodic stats");
    co_await send_periodic_notification();
  }

  awaitable<void> reset_reticker(std::shared_ptr<core::Reticker> reticker) {
    const std::int64_t frequency = co_await get_stats_frequency();
    log::infof("Resetting timer, frequency = %v seconds", frequency);
    co_await reticker->start(stats_period(frequency, timing_));
  }

  awaitable<std::int64_t> get_stats_frequency() {
    const auto configured = co_await config_.get_value("agent", "statsfrequency");
    co_return stats_frequency(configured);
  }

  // Once per process, after the first connect.
  awaitable<void> send_faults() {
    co_await core::sleep_for(timing_.fault_report_delay());
    auto report = read_fault_report(fault_file_);
    if (!report) co_return;
    co_await send_notification(MessageType::kFaultNotify, std::move(*report));
    remove_fault_file(fault_file_);
  }

  awaitable<void> send_periodic_notification() {
    json::object data = co_await reports_.get_stats_data();
    co_await send_notification(MessageType::kStatsNotify, std::move(data));
  }

  awaitable<void> send_notification(MessageType type, json::object data) {
    log::notice("WSSCONN: sendNotification for mt ", type);
    log::notice("data is ", data);
    co_await put(msg::new_notify(system_.get_serial_number(), type, std::move(data)));
  }

  awaitable<void> put(msg::Message message) {
    co_await connection_.send.send(std::make_shared<const msg::Outgoing>(std::move(message)));
  }

  asio::any_io_executor executor_;
  sys::System& system_;
  ConnectionLink connection_;
  ConfigAccess config_;
  ReportBuilder reports_;
  core::Chan<bool> interface_state_change_;
  std::string fault_file_;
  const core::Timing& timing_;
  // The stop signal of the running periodic loop; empty while none runs.
  std::optional<StopSignal> running_loop_;
  bool faults_checked_ = false;
};

}  // namespace

std::unique_ptr<Stats> make_stats(asio::any_io_executor executor, sys::System& system,
                                  ConnectionLink connection, ConfigAccess config,
                                  StatsSources sources, api::StateFile& state_file,
                                  core::Chan<bool> interface_state_change,
                                  std::function<bool()> allow_tunnel, const core::Paths& paths,
                                  const core::Timing& timing) {
  return std::make_unique<StatsNotifier>(
      std::move(executor), system, std::move(connection), std::move(config), std::move(sources),
      state_file, std::move(interface_state_change), std::move(allow_tunnel), paths, timing);
}

}  // namespace vx::stats
