#include "conn/connection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

Connection::Connection(asio::any_io_executor executor, ConnectionSettings settings,
                       const core::Paths& paths, const core::Timing& timing,
                       api::StateFile& state_file, PingWatchdog& watchdog)
    : executor_(executor),
      settings_(std::move(settings)),
      paths_(paths),
      timing_(timing),
      state_file_(state_file),
      watchdog_(watchdog),
      limited_(timing.log_repeat_interval()),
      after_connect_(executor),
      after_disconnect_(executor) {}

void Connection::connection_state(const std::string& state,
                                  const std::optional<std::string>& activation_status) {
  std::vector<std::string> texts{state};
  if (activation_status) texts.push_back(*activation_status);
  log::debug("Got the state as: ", texts);
  if (state != last_state_) {
    last_state_ = state;
    (void)state_file_.update_connection_info({{"state", state}});
  }
  if (activation_status) {
    (void)state_file_.update_activation_info({{"status", *activation_status}, {"key", ""}});
  }
}

asio::awaitable<void> Connection::start() {
  for (;;) {
    auto command = co_await cloud_connect_.recv();
    if (!command) co_return;
    log::debug("Connect info is :", *command);
    log::notice("WEBCONN:Connect info is :", *command);
    if (*command == kCreateCloudConnection) {
      cloud_connect_enabled_ = true;
      ++generation_;
      log::info("Initiating the webSocket connection");
      log::notice("WEBCONN:Initiating the webSocket connection");
      co_await create_connection(generation_);
    } else if (*command == kDisconnectCloudConnection) {
      cloud_connect_enabled_ = false;
      ++generation_;
      if (disconnect_) close_disconnect(false);
    }
    watchdog_.command_taken();
  }
}

asio::awaitable<void> Connection::create_connection(std::uint64_t generation) {
  co_await check_clock(settings_.ntp_server);
  log::info("Creating Connection");
  log::notice("WEBCONN:Creating Connection");
  for (;;) {
    // A sequence restarted after a failure gives way once cloud management was switched off, or
    // a newer sequence took over: a stale one must not bring up a second connection.
    if (generation != generation_) co_return;
    core::Chan<bool> disconnect;
    disconnect_ = disconnect;
    auto ws = co_await connect();
    if (ws) {
      core::spawn(executor_, write_pump(*ws, disconnect), "write pump");
      core::spawn(executor_, read_pump(*ws, disconnect), "read pump");
      log::notice("Successfully Connected to remote management");
      connection_state("connected");
      co_await after_connect_.notify();
      co_return;
    }
    limited_.error("FAILED to Create Connection ");
    connection_state("failed");
    record_failure(ws.error().message());
    co_await core::sleep_for(timing_.reconnect_delay());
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

void Connection::record_failure(const std::string& reason) {
  dc_reason_ = {unix_date_text(std::chrono::system_clock::now()), reason};
}

void Connection::close_disconnect(bool debug_severity) {
  disconnect_->close();
  disconnect_.reset();
  if (debug_severity) {
    log::debug("Disconnected Write Pump");
  } else {
    log::info("Disconnected Write Pump");
  }
  log::notice("WSSCONN:Disconnected Write Pump");
}

asio::awaitable<void> Connection::read_pump(std::shared_ptr<net::WsStream> ws,
                                            core::Chan<bool> disconnect) {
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
  ws->abort();

  log::warningf("Error during read: %s", failure);
  log::noticef("WSSCONN:Error during read: %s", failure);
  record_failure(failure.message());
  // Only this connection's own write pump is ended here; a "disconnect" may already have ended
  // it, and a newer connection may own the member by now.
  if (disconnect_ && *disconnect_ == disconnect) {
    co_await after_disconnect_.notify();
    if (disconnect_ && *disconnect_ == disconnect) close_disconnect(true);
  }
  if (cloud_connect_enabled_) {
    core::spawn(executor_, create_connection(generation_), "connection sequence");
  }
}

asio::awaitable<void> Connection::write_pump(std::shared_ptr<net::WsStream> ws,
                                             core::Chan<bool> disconnect) {
  for (;;) {
    auto next = co_await core::select(send_.on_recv(), disconnect.on_recv());
    if (next.index() == 1) {
      log::notice("Disconnecting the WebSocket connection");
      connection_state("disconnected");
      break;
    }
    const OutgoingRef& record = *std::get<0>(next);
    const msg::Outgoing shown = msg::masked(*record);
    log::debugf("Writing message %v", shown);
    log::noticef("WSSCONN:Writing message %v", shown);
    auto written = co_await ws->write(net::Frame{false, msg::frame_text(*record)});
    if (!written) {
      log::error(written.error().message());
      record_failure(written.error().message());
      break;
    }
  }
  ws->abort();
}

}  // namespace vx::conn
