#include "agent/dispatcher.hpp"

#include "core/scope_exit.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"
#include "msg/client_connect.hpp"

namespace vx::agent {

namespace asio = boost::asio;

Dispatcher::Dispatcher(asio::any_io_executor executor, sys::System& system,
                       core::Chan<conn::OutgoingRef> send, core::Chan<conn::IncomingRef> receive,
                       conn::PingWatchdog& watchdog, Operations operations)
    : executor_(std::move(executor)),
      system_(system),
      send_(std::move(send)),
      receive_(std::move(receive)),
      watchdog_(watchdog),
      operations_(std::move(operations)) {}

asio::awaitable<void> Dispatcher::start() {
  log::info("Starting message handlers...");
  for (;;) {
    // With every handler busy no request is taken until one ends; the watchdog is served all the
    // same. A channel nobody sends on is never ready.
    const auto requests = handlers_ < kMaxHandlers ? receive_ : core::Chan<conn::IncomingRef>();
    auto next = co_await core::select(requests.on_recv(), watchdog_.requests().on_recv(),
                                      handler_ended_.on_recv());
    if (next.index() == 2) {
      --handlers_;
      continue;
    }
    if (next.index() == 0) {
      auto& request = std::get<0>(next);
      if (!request) co_return;
      ++handlers_;
      core::spawn(executor_, handle_message(std::move(*request)), "request handler");
      continue;
    }
    log::debugf("WSSCONN: value of Ping Count : %d", watchdog_.ping_count());
    if (!watchdog_.request_taken()) continue;
    log::debug("WSSCONN:  Sending Reconnect");
    co_await re_connect();
    watchdog_.re_registered();
  }
}

asio::awaitable<void> Dispatcher::handle_message(conn::IncomingRef request) {
  // The channel holds a place for every handler that can run: this never waits or fails.
  const core::ScopeExit ended([this] {
    bool done = true;
    (void)handler_ended_.try_send(done);
  });
  log::noticef("Handling request %s %s", msg::to_string(request->type), request->request_id);
  auto operation = operations_.find(request->type);
  if (operation == operations_.end()) {
    log::errorf("Received unknown message type: %s", msg::to_string(request->type));
    co_return;
  }
  co_await operation->second(std::move(request));
}

asio::awaitable<void> Dispatcher::register_device() {
  const std::string serial = system_.get_serial_number();
  log::infof("Registering device %s", serial);
  co_await send_.send(std::make_shared<const msg::Outgoing>(
      msg::new_connect(serial, system_.get_system_info_as_map())));
  watchdog_.end();
}

asio::awaitable<void> Dispatcher::re_connect() {
  const std::string serial = system_.get_serial_number();
  log::infof("ReConnectnig device %s", serial);
  co_await send_.send(std::make_shared<const msg::Outgoing>(
      msg::build_re_connect(serial, system_.get_system_info_as_map())));
}

asio::awaitable<void> connect_reactions(conn::Connection& connection, Dispatcher& dispatcher,
                                        DisconnectActions on_disconnect) {
  auto connected = co_await connection.after_connect().subscribe();
  auto disconnected = co_await connection.after_disconnect().subscribe();
  for (;;) {
    auto event = co_await core::select(connected.on_recv(), disconnected.on_recv());
    if (event.index() == 0) {
      if (!std::get<0>(event)) break;
      co_await dispatcher.register_device();
    } else {
      if (!std::get<1>(event)) break;
      co_await on_disconnect.close_all_tunnels();
      on_disconnect.kill_all_sessions();
    }
  }
  co_await connection.after_connect().unsubscribe(connected);
  co_await connection.after_disconnect().unsubscribe(disconnected);
}

}  // namespace vx::agent
