#pragma once
// The message dispatcher: takes every envelope the connection received and hands it, on a task
// of its own, to the operation for its type, so handlers of different messages run concurrently
// (up to kMaxHandlers at once) and answer in any order. It also registers the device after every
// connect and re-registers it when the ping watchdog asks.
//
// Operations are installed by start-up as each service exists; a type without an operation is
// logged as unknown and gets no answer. Every operation sends its own answers.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <map>

#include "conn/connection.hpp"
#include "conn/ping_watchdog.hpp"
#include "core/chan.hpp"
#include "msg/message_type.hpp"
#include "sys/system.hpp"

namespace vx::agent {

using Operation = std::function<boost::asio::awaitable<void>(conn::IncomingRef request)>;
using Operations = std::map<msg::MessageType, Operation>;

class Dispatcher {
 public:
  Dispatcher(boost::asio::any_io_executor executor, sys::System& system,
             core::Chan<conn::OutgoingRef> send, core::Chan<conn::IncomingRef> receive,
             conn::PingWatchdog& watchdog, Operations operations);

  // The dispatch loop; runs for the life of the process.
  boost::asio::awaitable<void> start();
  // Sends a registration and ends the previous connection's watchdog.
  boost::asio::awaitable<void> register_device();
  // Sends a re-registration; it goes out on the next connection if none is up.
  boost::asio::awaitable<void> re_connect();

 private:
  boost::asio::awaitable<void> handle_message(conn::IncomingRef request);

  // Requests handled at once. Beyond them requests wait in the receive queue and then in the
  // socket, so that a cloud that sends faster than the gateway can answer makes the agent hold a
  // bounded number of them rather than every one it sent.
  static constexpr std::size_t kMaxHandlers = 64;

  boost::asio::any_io_executor executor_;
  sys::System& system_;
  core::Chan<conn::OutgoingRef> send_;
  core::Chan<conn::IncomingRef> receive_;
  conn::PingWatchdog& watchdog_;
  Operations operations_;
  std::size_t handlers_ = 0;
  // Each handler puts one value here as it ends.
  core::Chan<bool> handler_ended_{kMaxHandlers};
};

// What happens around each connect and disconnect: a registration after every connect; after
// every lost connection all tunnels are closed and all shell sessions killed.
struct DisconnectActions {
  std::function<boost::asio::awaitable<void>()> close_all_tunnels;
  std::function<void()> kill_all_sessions;
};

boost::asio::awaitable<void> connect_reactions(conn::Connection& connection, Dispatcher& dispatcher,
                                               DisconnectActions on_disconnect);

}  // namespace vx::agent
