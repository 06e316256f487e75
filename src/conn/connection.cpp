#include "conn/connection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "conn/clock_check.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"
#include "msg/masked.hpp"
#include "net/ws_stream.hpp"

namespace vx::conn {

namespace {

constexpr std::size_t kReadLimit = 4096;

template <class Action>
bool has(const LinkFsm::Actions& actions) {
  return std::any_of(actions.begin(), actions.end(),
                     [](const LinkFsm::Action& a) { return std::holds_alternative<Action>(a); });
}

}  // namespace

Connection::Connection(const asio::any_io_executor& executor, ConnectionSettings settings,
                       const core::Paths& paths, const core::Timing& timing,
                       core::ToolRunner& tools, api::StateFile& state_file, PingWatchdog& watchdog)
    : executor_(executor),
      settings_(std::move(settings)),
      paths_(paths),
      timing_(timing),
      tools_(tools),
      state_file_(state_file),
      watchdog_(watchdog),
      limited_(timing.log_repeat_interval()),
      after_connect_(executor),
      after_disconnect_(executor) {}

asio::awaitable<void> Connection::connection_state(std::string state,
                                                   std::optional<std::string> activation_status) {
  std::vector<std::string> texts{state};
  if (activation_status) texts.push_back(*activation_status);
  log::debug("Got the state as: ", texts);
  if (state != last_state_) {
    last_state_ = state;
    (void)co_await state_file_.update_connection_info({{"state", state}});
  }
  if (activation_status) {
    (void)co_await state_file_.update_activation_info(
        {{"status", *activation_status}, {"key", ""}});
  }
}

LinkFsm::Actions Connection::feed(const LinkFsm::Event& event) {
  return link_.on(event, LinkFsm::Clock::now());
}

asio::awaitable<void> Connection::perform(const LinkFsm::Actions& actions,
                                          const std::shared_ptr<net::WsStream>& ws) {
  for (const auto& action : actions) {
    if (const auto* pumps = std::get_if<LinkFsm::StartPumps>(&action)) {
      disconnect_ = core::Chan<bool>();
      core::spawn(executor_, write_pump(ws, pumps->link, *disconnect_), "write pump");
      core::spawn(executor_, read_pump(ws, pumps->link), "read pump");
      log::notice("Successfully Connected to remote management");
      log::debugf("Tasks running: %d", core::live_tasks());
    } else if (const auto* report = std::get_if<LinkFsm::ReportState>(&action)) {
      if (report->link && !link_.is_current_link(*report->link)) continue;
      co_await connection_state(std::string(report->state));
    } else if (std::holds_alternative<LinkFsm::NotifyConnect>(action)) {
      co_await after_connect_.notify();
    } else if (std::holds_alternative<LinkFsm::NotifyDisconnect>(action)) {
      co_await after_disconnect_.notify();
    } else if (const auto* end = std::get_if<LinkFsm::EndWriter>(&action)) {
      end_writer(end->by_command);
    } else if (std::holds_alternative<LinkFsm::DropSocket>(action)) {
      ws->abort();
    }
  }
}

asio::awaitable<void> Connection::start() {
  for (;;) {
    auto command = co_await cloud_connect_.recv();
    if (!command) co_return;
    log::debug("Connect info is :", *command);
    log::notice("WEBCONN:Connect info is :", *command);
    if (*command == kCreateCloudConnection) {
      log::info("Initiating the webSocket connection");
      log::notice("WEBCONN:Initiating the webSocket connection");
    }
    const auto actions = feed(LinkFsm::Command{*command});
    co_await perform(actions, nullptr);
    // The loop's own sequence runs here: no further command is taken until it has connected.
    for (const auto& action : actions) {
      if (const auto* sequence = std::get_if<LinkFsm::StartSequence>(&action)) {
        co_await run_sequence(sequence->sequence);
      }
    }
    watchdog_.command_taken();
  }
}

asio::awaitable<void> Connection::run_sequence(LinkFsm::Id sequence) {
  const core::TimeLimit fix_limit{timing_.clock_fix_time_limit(), timing_.tool_stop_grace()};
  co_await check_clock(tools_, fix_limit, settings_.ntp_server);
  log::info("Creating Connection");
  log::notice("WEBCONN:Creating Connection");
  auto actions = feed(LinkFsm::ClockChecked{sequence});
  while (has<LinkFsm::Dial>(actions)) {
    auto ws = co_await connect();
    std::optional<std::string> error;
    if (!ws) {
      limited_.error("FAILED to Create Connection ");
      error = ws.error().message();
    }
    const std::shared_ptr<net::WsStream> dialed = ws ? *ws : nullptr;
    actions = feed(LinkFsm::Dialed{sequence, error});
    co_await perform(actions, dialed);
    if (has<LinkFsm::RetryLater>(actions)) {
      co_await core::sleep_for(timing_.reconnect_delay());
      actions = feed(LinkFsm::RetryDue{sequence});
    }
  }
}

asio::awaitable<Expected<std::shared_ptr<net::WsStream>>> Connection::connect() {
  net::ClientOptions options;
  options.tls = settings_.tls;
  options.handshake_timeout = timing_.handshake_timeout();
  options.resolver_pool = settings_.resolver_pool;
  options.before_dial = [this](std::string_view host_port) {
    limited_.noticef("Intiating connection to %s", host_port);
  };
  auto ws = co_await net::connect(executor_, settings_.url, std::move(options));
  if (!ws) {
    limited_.errorf("FAILED to connect to server: %v", ws.error());
    co_return tl::unexpected(ws.error());
  }
  log::notice("WSSCONN:Connection Response recevied Successfully");
  log::debug("Connection response: ", (*ws)->handshake_response());
  co_return std::shared_ptr<net::WsStream>(std::move(*ws));
}

void Connection::touch(const std::string& path, const char* failure_format) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    log::errorf(failure_format, std::string(std::strerror(errno)));
    return;
  }
  ::close(fd);
}

void Connection::end_writer(bool by_command) {
  disconnect_.value().close();
  disconnect_.reset();
  if (by_command) {
    log::info("Disconnected Write Pump");
  } else {
    log::debug("Disconnected Write Pump");
  }
  log::notice("WSSCONN:Disconnected Write Pump");
}

asio::awaitable<void> Connection::read_pump(std::shared_ptr<net::WsStream> ws, LinkFsm::Id link) {
  ws->set_read_limit(kReadLimit);
  ws->set_idle_timeout(settings_.timeout);
  const std::string remote = ws->remote_address();
  ws->set_control_callback([this, remote](net::ControlKind kind, std::string_view) {
    if (kind == net::ControlKind::ping) {
      touch(paths_.ping_pong_rx_file(), "Failed to create file for ping pong traffic: %v");
      watchdog_.on_ping(remote);
    } else if (kind == net::ControlKind::pong) {
      touch(paths_.ping_pong_rx_file(), "Failed to create file for ping pong traffic: %v");
      log::debug("Handling Pong response from gateway");
      log::notice("WSSCONN:Handling Pong response from gateway");
    }
  });

  Error failure("");
  for (;;) {
    auto frame = co_await ws->read();
    if (!frame) {
      log::warningf("Error in ReadMessage(): %s", frame.error());
      failure = frame.error();
      break;
    }
    auto message = msg::from_json(frame->payload);
    if (!message) {
      log::warningf("JSON message parse error: %s", message.error());
      failure = message.error();
      break;
    }
    log::noticef("WSSCONN:message in readJson is %v", msg::masked(*message));
    co_await receive_.send(std::make_shared<const msg::Message>(std::move(*message)));
    touch(paths_.traffic_rx_file(), "Failed to create file for received traffic: %v");
  }
  ws->set_control_callback(nullptr);

  log::warningf("Error during read: %s", failure);
  log::noticef("WSSCONN:Error during read: %s", failure);
  const auto actions = feed(LinkFsm::ReadFailed{link, failure.message()});
  co_await perform(actions, ws);
  for (const auto& action : actions) {
    if (const auto* sequence = std::get_if<LinkFsm::StartSequence>(&action)) {
      core::spawn(executor_, run_sequence(sequence->sequence), "connection sequence");
    }
  }
}

asio::awaitable<void> Connection::write_pump(std::shared_ptr<net::WsStream> ws, LinkFsm::Id link,
                                             core::Chan<bool> disconnect) {
  for (;;) {
    // A closed end signal wins over records still waiting to be sent.
    auto next = co_await core::select(disconnect.on_recv(), send_.on_recv());
    LinkFsm::Actions actions;
    bool write_failed = false;
    if (next.index() == 0) {
      actions = feed(LinkFsm::WriterSignalled{link});
    } else {
      const OutgoingRef& record = *std::get<1>(next);
      const msg::Outgoing shown = msg::masked(*record);
      log::debugf("Writing message %v", shown);
      log::noticef("WSSCONN:Writing message %v", shown);
      auto written = co_await ws->write(net::Frame{false, msg::frame_text(*record)});
      if (written) {
        actions = feed(LinkFsm::Written{link});
      } else {
        write_failed = true;
        log::error(written.error().message());
        actions = feed(LinkFsm::WriteFailed{link, written.error().message()});
      }
    }
    // The pump ends with its socket.
    const bool ends = has<LinkFsm::DropSocket>(actions);
    if (ends && !write_failed) log::notice("Disconnecting the WebSocket connection");
    co_await perform(actions, ws);
    if (ends) co_return;
  }
}

}  // namespace vx::conn
