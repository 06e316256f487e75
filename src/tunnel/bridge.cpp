#include "tunnel/bridge.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>
#include <utility>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::tunnel {
namespace {

using Session = std::unique_ptr<vpnrpc::Api>;

constexpr int kBridgeUpRounds = 3;

std::string hub() {
  return std::string(kHub);
}

// Makes sure the process runs (a failure shows in the session's set-up), then logs in.
asio::awaitable<Expected<Session>> open_session(const BridgeDeps& deps) {
  (void)co_await deps.control.start();
  co_return co_await deps.connect(std::string(kAdminAddress));
}

asio::awaitable<void> close_session(Session& session) {
  if (session) (void)co_await session->close();
  session.reset();
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// The local bridge is up once the bridge lists one of its bridges online and active.
asio::awaitable<Expected<void>> connect_bridge(vpnrpc::Api& session, const std::string& adapter,
                                               const core::Timing& timing) {
  if (auto added = co_await session.add_local_bridge(hub(), adapter, false); !added) {
    co_return tl::unexpected(added.error());
  }
  for (int round = 0; round < kBridgeUpRounds; ++round) {
    co_await sleep_for(timing.bridge_up_check_delay());
    auto bridges = co_await session.enum_local_bridge();
    if (!bridges) co_return tl::unexpected(bridges.error());
    if (std::any_of(bridges->begin(), bridges->end(),
                    [](const vpnrpc::Bridge& b) { return b.online && b.active; })) {
      co_return Expected<void>{};
    }
  }
  co_return fail("Bridge is not up.");
}

class TunnelBridge final : public Bridge {
 public:
  TunnelBridge(const BridgeDeps& deps, StateManager& state_manager)
      : deps_(deps), state_manager_(state_manager) {}

  // The part of New after the readiness check: adopt the saved tunnels that still have links.
  asio::awaitable<Expected<void>> adopt(vpnrpc::Api& session) {
    if (auto started = co_await deps_.control.start(); !started) {
      log::errorf("Failed to Start the VPNbridge, err: %v", started.error());
      co_return tl::unexpected(started.error());
    }
    auto saved = co_await state_manager_.load_state();
    if (!saved) co_return tl::unexpected(saved.error());
    auto links = co_await session.enum_link(hub());
    if (!links) co_return tl::unexpected(links.error());
    std::set<std::string> unknown;
    for (const auto& link : *links) unknown.insert(link.name);
    for (auto& connection : saved->cascade_connections.value_or(std::vector<CascadeConnection>{})) {
      if (unknown.erase(connection.name) == 0) continue;
      pools_.add(std::move(connection));
    }
    for (const auto& name : unknown) (void)co_await session.delete_link(hub(), name);
    if (auto cleaned = co_await clean_up(session); !cleaned) co_return cleaned;
    if (auto saved_now = co_await save(session); !saved_now) co_return saved_now;
    if (pools_.empty()) (void)co_await deps_.control.stop();
    co_return Expected<void>{};
  }

  asio::awaitable<Expected<void>> close_all_tunnels() override {
    auto session = co_await open_session(deps_);
    if (!session) co_return tl::unexpected(session.error());
    auto closed = co_await close_all(**session);
    co_await close_session(*session);
    co_return closed;
  }

  asio::awaitable<Expected<void>> close_tunnel(std::string name) override {
    auto session = co_await open_session(deps_);
    if (!session) co_return tl::unexpected(session.error());
    auto closed = co_await close_one(**session, name);
    co_await close_session(*session);
    if (pools_.empty()) {
      log::info("Last active connection was deleted. Stopping VPNbridge...");
      (void)co_await deps_.control.stop();
    }
    co_return closed;
  }

  asio::awaitable<Expected<bool>> is_idle() override {
    auto session = co_await open_session(deps_);
    if (!session) co_return tl::unexpected(session.error());
    auto links = co_await (*session)->enum_link(hub());
    co_await close_session(*session);
    if (!links) co_return tl::unexpected(links.error());
    co_return links->empty();
  }

  asio::awaitable<Expected<void>> open_tunnel(std::string name, bool pdn,
                                              std::vector<std::string> commands) override {
    auto session = co_await open_session(deps_);
    if (!session) co_return tl::unexpected(session.error());
    auto opened = co_await open(**session, std::move(name), pdn, std::move(commands));
    co_await close_session(*session);
    co_return opened;
  }

  asio::awaitable<Expected<void>> run_commands(std::vector<std::string> commands) override {
    auto output = co_await deps_.control.run_commands(std::move(commands));
    if (!output) co_return tl::unexpected(output.error());
    co_return Expected<void>{};
  }

  asio::awaitable<void> stop() override { (void)co_await deps_.control.stop(); }

 private:
  asio::awaitable<Expected<void>> open(vpnrpc::Api& session, std::string name, bool pdn,
                                       std::vector<std::string> commands) {
    pools_.add({std::move(name), std::chrono::system_clock::now(), pdn});
    if (auto cleaned = co_await clean_up(session); !cleaned) co_return cleaned;
    if (auto saved = co_await save(session); !saved) co_return saved;
    // The tunnel stays registered when its commands fail: its link may exist in part.
    co_return co_await run_commands(std::move(commands));
  }

  asio::awaitable<Expected<void>> close_one(vpnrpc::Api& session, const std::string& name) {
    if (!pools_.remove(name)) co_return fail("not found");
    if (auto deleted = co_await session.delete_link(hub(), name); !deleted) co_return deleted;
    co_return co_await save(session);
  }

  asio::awaitable<Expected<void>> close_all(vpnrpc::Api& session) {
    for (const auto& name : pools_.names()) {
      if (auto deleted = co_await session.delete_link(hub(), name); !deleted) co_return deleted;
    }
    pools_.clear();
    if (auto saved = co_await save(session); !saved) co_return saved;
    (void)co_await deps_.control.stop();
    co_return Expected<void>{};
  }

  // Deletes the links beyond the newest two of each kind; the pools change only when all went.
  asio::awaitable<Expected<void>> clean_up(vpnrpc::Api& session) {
    for (const auto& name : pools_.stale()) {
      if (auto deleted = co_await session.delete_link(hub(), name); !deleted) {
        co_return fail(core::gofmt("cannot clean up connection %s: %v", name, deleted.error()));
      }
    }
    pools_.drop_stale();
    co_return Expected<void>{};
  }

  asio::awaitable<Expected<void>> save(vpnrpc::Api& session) {
    if (auto flushed = co_await session.flush(); !flushed) {
      co_return fail(core::gofmt("flush error: %v", flushed.error()));
    }
    co_await core::offload(deps_.pool, [] { ::sync(); });
    co_return co_await state_manager_.save_state(pools_.state());
  }

  const BridgeDeps& deps_;
  StateManager& state_manager_;
  Pools pools_;
};

}  // namespace

asio::awaitable<Expected<void>> BridgeHost::set_up_bridge(std::string adapter) {
  auto session = co_await open_session(deps_);
  if (!session) {
    (void)co_await deps_.control.stop();
    co_return tl::unexpected(session.error());
  }
  if (auto listeners = co_await (*session)->configure_listeners({443}); !listeners) {
    log::warningf("Could not disable unneeded VPN ports: %v", listeners.error());
  } else {
    log::notice("Blocked VPN ports which are not needed");
  }
  auto connected = co_await connect_bridge(**session, adapter, deps_.timing);
  if (!connected)
    log::errorf("Bridge setup failed, tunnel cannot be created: %v", connected.error());
  (void)co_await deps_.control.stop();
  if (connected) ready_ = true;
  co_await close_session(*session);
  co_return connected;
}

asio::awaitable<Expected<std::unique_ptr<Bridge>>> BridgeHost::new_bridge(
    StateManager& state_manager) {
  // Checked before anything runs: without a set-up the bridge process is never started.
  if (!ready_) co_return fail("Tunnel bridge is not ready");
  auto session = co_await open_session(deps_);
  if (!session) co_return tl::unexpected(session.error());
  auto bridge = std::make_unique<TunnelBridge>(deps_, state_manager);
  auto adopted = co_await bridge->adopt(**session);
  co_await close_session(*session);
  if (!adopted) co_return tl::unexpected(adopted.error());
  co_return std::unique_ptr<Bridge>(std::move(bridge));
}

}  // namespace vx::tunnel
