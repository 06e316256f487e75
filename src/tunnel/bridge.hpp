#pragma once
// The VPN bridge as a tunnel service. Set up once at start (only the admin listener stays, a local
// bridge joins hub "BRIDGE" to the tunnel interface); afterwards each tunnel is a cascade
// connection on that hub, created by the cloud's commands through the command-line tool and
// deleted through the admin session. At most two tunnels of each kind stay open, the newest; the
// bridge process runs only while a tunnel is open or an operation needs it.
//
// Every operation opens its own admin session and closes it when it returns. One task at a time
// uses a bridge: start-up for the set-up and New, then the tunnel worker.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/offload.hpp"
#include "core/timing.hpp"
#include "tunnel/bridge_control.hpp"
#include "tunnel/pools.hpp"
#include "tunnel/state_manager.hpp"
#include "vpnrpc/api.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

inline constexpr std::string_view kHub = "BRIDGE";
inline constexpr std::string_view kAdminAddress = "127.0.0.1:443";

class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual asio::awaitable<Expected<void>> close_all_tunnels() = 0;
  // Fails with "not found" for a name that no pool holds.
  virtual asio::awaitable<Expected<void>> close_tunnel(std::string name) = 0;
  virtual asio::awaitable<Expected<bool>> is_idle() = 0;
  virtual asio::awaitable<Expected<void>> open_tunnel(std::string name, bool pdn,
                                                      std::vector<std::string> commands) = 0;
  virtual asio::awaitable<Expected<void>> run_commands(std::vector<std::string> commands) = 0;
  virtual asio::awaitable<void> stop() = 0;
};

// What the bridge works with; all of it outlives the bridge.
struct BridgeDeps {
  vpnrpc::Connect connect;
  BridgeControl& control;
  // For the file-system flush before each save.
  core::BlockingPool& pool;
  const core::Timing& timing;
};

// The set-up and the bridge's constructor, which refuses to build a bridge before a set-up
// succeeded.
class BridgeHost {
 public:
  explicit BridgeHost(BridgeDeps deps) : deps_(std::move(deps)) {}

  // Prepares the bridge for tunnels on the network device `adapter`; the bridge process is
  // stopped again afterwards, whatever the outcome.
  asio::awaitable<Expected<void>> set_up_bridge(std::string adapter);
  // Whether a set-up succeeded.
  bool ready() const { return ready_; }

  // Starts the bridge, keeps the links that the saved state knows and deletes the others. Fails
  // with "Tunnel bridge is not ready", without starting anything, before a successful set-up.
  asio::awaitable<Expected<std::unique_ptr<Bridge>>> new_bridge(StateManager& state_manager);

 private:
  BridgeDeps deps_;
  bool ready_ = false;
};

}  // namespace vx::tunnel
