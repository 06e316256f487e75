#pragma once
// The cloud's tunnel requests, served one at a time in arrival order by one worker task, with the
// close-all that every lost cloud link asks for. The dispatcher hands requests over through a
// queue of ten (its task waits while the queue is full); the close-all is a hand-off that returns
// once the worker has taken it, that is once the request in hand is done.
//
// Built by start-up after the bridge's set-up; init() runs once, before the dispatcher can route
// anything here, and starts the worker.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "api/state_file.hpp"
#include "core/chan.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"
#include "tunnel/bridge.hpp"
#include "tunnel/state_manager.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

using Request = std::shared_ptr<const msg::Message>;
using SendChannel = core::Chan<std::shared_ptr<const msg::Outgoing>>;

class TunnelService {
 public:
  static constexpr std::size_t kQueueCapacity = 10;

  // Everything given by reference outlives the service.
  TunnelService(asio::any_io_executor executor, BridgeHost& host, StateManager& state_manager,
                api::StateFile& state_file, SendChannel send);

  // Empties the saved state, builds the bridge (without one, every request fails) and starts the
  // worker.
  asio::awaitable<void> init();

  // For OpenTunnel and CloseTunnel; other types are taken and ignored.
  asio::awaitable<void> handle_tunnel_operation(Request request);

  // Closes every tunnel; returns once the worker has taken the signal.
  asio::awaitable<void> close_all_tunnels();

  // Ends the worker once it is done with the item in hand; what is handed over later is refused.
  // The agent's worker lives as long as the process; tests end theirs.
  void stop();

 private:
  asio::awaitable<void> run();
  asio::awaitable<void> open_tunnel(const Request& request);
  asio::awaitable<void> close_tunnel(const Request& request);
  asio::awaitable<void> answer(const Request& request, msg::MessageType type, bool success);
  asio::awaitable<void> set_tunnel_state(const char* op_state);

  asio::any_io_executor executor_;
  BridgeHost& host_;
  StateManager& state_manager_;
  api::StateFile& state_file_;
  SendChannel send_;
  core::Chan<Request> operations_{kQueueCapacity};
  core::Chan<bool> close_all_{0};
  std::unique_ptr<Bridge> bridge_;
};

}  // namespace vx::tunnel
