#pragma once
// Stand-ins for the bridge's admin session, its programs and the state file, sharing one journal
// of what was asked of them, in order.
#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tunnel/bridge.hpp"
#include "tunnel/bridge_control.hpp"
#include "tunnel/state_manager.hpp"
#include "vpnrpc/api.hpp"

namespace vx::tunnel::fakes {

namespace asio = boost::asio;

struct Bridge {
  std::vector<std::string> journal;
  // Links on hub BRIDGE.
  std::set<std::string> links;
  // Whether the local bridge comes up after AddLocalBridge.
  bool comes_up = true;
  // DeleteLink of these names fails.
  std::set<std::string> undeletable;
  // The command-line tool's outcome.
  Expected<std::string> commands_result = std::string("The command completed successfully.");
  std::vector<std::vector<std::string>> commands_run;
  bool connect_fails = false;
};

class Api final : public vpnrpc::Api {
 public:
  explicit Api(Bridge& bridge) : bridge_(bridge) {}

  asio::awaitable<Expected<void>> add_local_bridge(std::string hub, std::string device,
                                                   bool) override {
    note("AddLocalBridge " + hub + " " + device);
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<std::vector<std::string>>> all_sessions(std::string) override {
    co_return std::vector<std::string>{};
  }
  asio::awaitable<Expected<std::vector<std::string>>> all_tunnel_users(std::string) override {
    co_return std::vector<std::string>{};
  }
  asio::awaitable<Expected<void>> close() override {
    note("Close");
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<void>> configure_listeners(std::vector<std::uint16_t>) override {
    note("ConfigureListeners");
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<void>> create_listener(std::uint16_t, bool) override {
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<void>> delete_link(std::string hub, std::string name) override {
    note("DeleteLink " + hub + " " + name);
    if (bridge_.undeletable.count(name) != 0) co_return fail("link busy");
    bridge_.links.erase(name);
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<void>> delete_listener(std::uint16_t) override {
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<void>> enable_listener(std::uint16_t, bool) override {
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<std::vector<vpnrpc::Link>>> enum_link(std::string hub) override {
    note("EnumLink " + hub);
    std::vector<vpnrpc::Link> links;
    for (const auto& name : bridge_.links) links.push_back({name, hub, "", true, true, {}, 0});
    co_return links;
  }
  asio::awaitable<Expected<std::map<std::uint16_t, bool>>> enum_listener() override {
    co_return std::map<std::uint16_t, bool>{};
  }
  asio::awaitable<Expected<std::vector<vpnrpc::Bridge>>> enum_local_bridge() override {
    note("EnumLocalBridge");
    co_return std::vector<vpnrpc::Bridge>{
        {"tun0", "BRIDGE", true, bridge_.comes_up, false},
    };
  }
  asio::awaitable<Expected<std::int32_t>> flush() override {
    note("Flush");
    co_return 0;
  }
  asio::awaitable<Expected<vpnrpc::ElementMap>> get_secure_nat_option(std::string) override {
    co_return vpnrpc::ElementMap{};
  }
  const std::string& get_server_password() const override { return password_; }
  asio::awaitable<Expected<std::map<std::string, std::string>>> get_tunnel_user_stats(
      std::string, std::string) override {
    co_return std::map<std::string, std::string>{};
  }

 private:
  void note(std::string what) { bridge_.journal.push_back(std::move(what)); }

  Bridge& bridge_;
  std::string password_;
};

inline vpnrpc::Connect connect(Bridge& bridge) {
  return [&bridge](std::string address) -> asio::awaitable<Expected<std::unique_ptr<vpnrpc::Api>>> {
    bridge.journal.push_back("Connect " + address);
    if (bridge.connect_fails) co_return fail("Failed to connect err: refused");
    co_return std::make_unique<Api>(bridge);
  };
}

class Control final : public BridgeControl {
 public:
  explicit Control(Bridge& bridge) : bridge_(bridge) {}

  asio::awaitable<Expected<void>> start() override {
    bridge_.journal.emplace_back("start");
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<void>> stop() override {
    bridge_.journal.emplace_back("stop");
    co_return Expected<void>{};
  }
  asio::awaitable<Expected<std::string>> run_commands(std::vector<std::string> commands) override {
    bridge_.journal.emplace_back("vpncmd");
    bridge_.commands_run.push_back(std::move(commands));
    co_return bridge_.commands_result;
  }

 private:
  Bridge& bridge_;
};

class MemoryState final : public StateManager {
 public:
  asio::awaitable<Expected<State>> load_state() override { co_return state; }
  asio::awaitable<Expected<void>> save_state(State saved) override {
    if (fails) co_return fail("unable to sync file: sync: input/output error");
    state = std::move(saved);
    ++saves;
    co_return Expected<void>{};
  }

  State state;
  int saves = 0;
  bool fails = false;
};

}  // namespace vx::tunnel::fakes
