#include "tunnel/service.hpp"

#include <utility>
#include <variant>

#include "core/spawn.hpp"
#include "log/log.hpp"
#include "tunnel/requests.hpp"

namespace vx::tunnel {

TunnelService::TunnelService(asio::any_io_executor executor, BridgeHost& host,
                             StateManager& state_manager, api::StateFile& state_file,
                             SendChannel send)
    : executor_(std::move(executor)),
      host_(host),
      state_manager_(state_manager),
      state_file_(state_file),
      send_(std::move(send)) {}

asio::awaitable<void> TunnelService::init() {
  // No tunnel survives a restart: the bridge then deletes every link it finds.
  if (auto discarded = co_await state_manager_.save_state(State{}); !discarded) {
    log::errorf("Failed to discard initial state: %v", discarded.error());
  }
  auto bridge = co_await host_.new_bridge(state_manager_);
  if (bridge) {
    bridge_ = std::move(*bridge);
  } else {
    log::errorf("Failed to create the bridge: %v", bridge.error());
  }
  core::spawn(executor_, run(), "tunnel worker", core::Lifetime::process);
}

asio::awaitable<void> TunnelService::handle_tunnel_operation(Request request) {
  co_await operations_.send(std::move(request));
}

asio::awaitable<void> TunnelService::close_all_tunnels() {
  co_await close_all_.send(true);
}

void TunnelService::stop() {
  operations_.close();
  close_all_.close();
}

asio::awaitable<void> TunnelService::run() {
  for (;;) {
    auto event = co_await core::select(operations_.on_recv(), close_all_.on_recv());
    if (event.index() == 1) {
      if (!std::get<1>(event)) co_return;
      log::notice("Closing all tunnels...");
      if (!bridge_) continue;
      if (auto closed = co_await bridge_->close_all_tunnels(); !closed) {
        log::error(closed.error().message());
      }
      continue;
    }
    auto& request = std::get<0>(event);
    if (!request) co_return;
    switch ((*request)->type) {
      case msg::MessageType::kOpenTunnel:
        co_await open_tunnel(*request);
        break;
      case msg::MessageType::kCloseTunnel:
        co_await close_tunnel(*request);
        log::notice("CloseTunnel Request complete");
        break;
      default:
        break;
    }
  }
}

asio::awaitable<void> TunnelService::open_tunnel(const Request& request) {
  log::notice("Handling OpenTunnel");
  auto parsed = parse_open_tunnel(request->data);
  if (!parsed) {
    co_await answer(request, msg::MessageType::kOpenTunnelResponse, false);
    co_return;
  }
  co_await set_tunnel_state("pending");
  Expected<void> opened = fail("Tunnel bridge is not available");
  if (bridge_) {
    opened = co_await bridge_->open_tunnel(parsed->name, parsed->pdn, std::move(parsed->commands));
  } else {
    log::error("No tunnel bridge: OpenTunnel failed");
  }
  if (!opened) {
    co_await set_tunnel_state("failed");
    co_await answer(request, msg::MessageType::kOpenTunnelResponse, false);
    co_return;
  }
  log::noticef("Tunnel %s creation successful.", parsed->name);
  co_await answer(request, msg::MessageType::kOpenTunnelResponse, true);
  log::notice("OpenTunnel Request complete");
}

asio::awaitable<void> TunnelService::close_tunnel(const Request& request) {
  log::notice("Handling CloseTunnel");
  auto name = connection_name(request->data);
  bool closed = false;
  if (!name) {
    log::error("Missing connection name.");
  } else if (!bridge_) {
    log::error("No tunnel bridge: CloseTunnel failed");
  } else if (auto result = co_await bridge_->close_tunnel(*name); !result) {
    log::errorf("could not close tunnel: %v", result.error());
  } else {
    closed = true;
  }
  co_await answer(request, msg::MessageType::kCloseTunnelResponse, closed);
}

asio::awaitable<void> TunnelService::answer(const Request& request, msg::MessageType type,
                                            bool success) {
  co_await send_.send(
      std::make_shared<const msg::Outgoing>(tunnel_response(*request, type, success)));
}

asio::awaitable<void> TunnelService::set_tunnel_state(const char* op_state) {
  (void)co_await state_file_.update_tunnel_info(
      {{"connectionName", ""}, {"tunnelOpState", op_state}});
}

}  // namespace vx::tunnel
