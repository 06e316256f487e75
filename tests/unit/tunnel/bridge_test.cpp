#include "tunnel/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "testing/async.hpp"

namespace vx::tunnel {
namespace {

using Journal = std::vector<std::string>;

std::vector<std::string> names(const State& state) {
  std::vector<std::string> out;
  for (const auto& c : state.cascade_connections.value_or(std::vector<CascadeConnection>{})) {
    out.push_back(c.name);
  }
  return out;
}

bool contains(const Journal& journal, const std::string& entry) {
  return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

class BridgeTest : public testing::AsyncTest {
 protected:
  // Sets the bridge up and builds it on the saved state `saved` with the links `links`.
  std::unique_ptr<Bridge> ready_bridge(State saved = {}, std::set<std::string> links = {}) {
    std::unique_ptr<Bridge> bridge;
    run([&]() -> asio::awaitable<void> {
      EXPECT_TRUE(co_await host_.set_up_bridge("tun0"));
      state_.state = std::move(saved);
      fake_.links = std::move(links);
      fake_.journal.clear();
      auto made = co_await host_.new_bridge(state_);
      EXPECT_TRUE(made) << made.error().message();
      if (made) bridge = std::move(*made);
    });
    return bridge;
  }

  void open(Bridge& bridge, const std::string& name, bool pdn) {
    run([&]() -> asio::awaitable<void> {
      auto opened = co_await bridge.open_tunnel(name, pdn, {"Hub BRIDGE", "CascadeOnline " + name});
      EXPECT_TRUE(opened) << name << ": " << opened.error().message();
      fake_.links.insert(name);
    });
  }

  fakes::Bridge fake_;
  fakes::Control control_{fake_};
  fakes::MemoryState state_;
  core::BlockingPool pool_{1};
  const core::Timing timing_{0.001};
  BridgeHost host_{{fakes::connect(fake_), control_, pool_, timing_}};
};

TEST_F(BridgeTest, SetUpLeavesTheBridgeStoppedAndReady) {
  run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await host_.set_up_bridge("tun0")); });
  EXPECT_TRUE(host_.ready());
  EXPECT_EQ(fake_.journal,
            (Journal{"start", "Connect 127.0.0.1:443", "ConfigureListeners",
                     "AddLocalBridge BRIDGE tun0", "EnumLocalBridge", "stop", "Close"}));
}

TEST_F(BridgeTest, AFailedSetUpStopsTheBridgeAndNewNeverStartsIt) {
  fake_.comes_up = false;
  run([&]() -> asio::awaitable<void> {
    auto set_up = co_await host_.set_up_bridge("tun0");
    EXPECT_FALSE(set_up);
    if (set_up) co_return;
    EXPECT_EQ(set_up.error().message(), "Bridge is not up.");
  });
  EXPECT_FALSE(host_.ready());
  EXPECT_EQ(std::count(fake_.journal.begin(), fake_.journal.end(), "EnumLocalBridge"), 3);
  EXPECT_EQ(fake_.journal.back(), "Close");
  EXPECT_TRUE(contains(fake_.journal, "stop"));

  fake_.journal.clear();
  run([&]() -> asio::awaitable<void> {
    auto made = co_await host_.new_bridge(state_);
    EXPECT_FALSE(made);
    if (made) co_return;
    EXPECT_EQ(made.error().message(), "Tunnel bridge is not ready");
  });
  EXPECT_TRUE(fake_.journal.empty()) << "the bridge was touched: " << fake_.journal.front();
}

TEST_F(BridgeTest, NewKeepsSavedTunnelsWithLinksAndDeletesTheRest) {
  const auto t0 = std::chrono::system_clock::now();
  auto bridge = ready_bridge(
      State{std::vector<CascadeConnection>{{"kept", t0, false}, {"linkless", t0, true}}},
      {"kept", "stray1", "stray2"});
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(contains(fake_.journal, "DeleteLink BRIDGE stray1"));
  EXPECT_TRUE(contains(fake_.journal, "DeleteLink BRIDGE stray2"));
  EXPECT_FALSE(contains(fake_.journal, "DeleteLink BRIDGE kept"));
  EXPECT_EQ(names(state_.state), std::vector<std::string>{"kept"});
  EXPECT_FALSE(contains(fake_.journal, "stop")) << "a tunnel is open";
}

TEST_F(BridgeTest, NewWithNothingSavedDeletesEveryLinkAndStopsTheBridge) {
  std::set<std::string> stale;
  for (int i = 0; i < 12; ++i) stale.insert("old" + std::to_string(i));
  auto bridge = ready_bridge(State{}, stale);
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(fake_.links.empty());
  EXPECT_FALSE(state_.state.cascade_connections);
  EXPECT_TRUE(contains(fake_.journal, "stop"));
}

TEST_F(BridgeTest, AThirdTunnelOfAKindEvictsTheOldestOfThatKindOnly) {
  auto bridge = ready_bridge();
  ASSERT_TRUE(bridge);
  open(*bridge, "p1", true);
  open(*bridge, "s1", false);
  open(*bridge, "s2", false);
  fake_.journal.clear();
  open(*bridge, "s3", false);
  // The stale link goes before the state is saved and before the new tunnel's commands run.
  EXPECT_EQ(fake_.journal, (Journal{"start", "Connect 127.0.0.1:443", "DeleteLink BRIDGE s1",
                                    "Flush", "vpncmd", "Close"}));
  EXPECT_EQ(names(state_.state), (std::vector<std::string>{"s3", "s2", "p1"}));
  EXPECT_EQ(fake_.commands_run.back(),
            (std::vector<std::string>{"Hub BRIDGE", "CascadeOnline s3"}));
}

TEST_F(BridgeTest, ATunnelWhoseCommandsFailStaysSaved) {
  auto bridge = ready_bridge();
  ASSERT_TRUE(bridge);
  fake_.commands_result = fail("vpncmd error 1");
  run([&]() -> asio::awaitable<void> {
    auto opened = co_await bridge->open_tunnel("t1", false, {"bad"});
    EXPECT_FALSE(opened);
    if (opened) co_return;
    EXPECT_EQ(opened.error().message(), "vpncmd error 1");
  });
  EXPECT_EQ(names(state_.state), std::vector<std::string>{"t1"});
  EXPECT_EQ(fake_.journal.back(), "Close");
}

TEST_F(BridgeTest, ClosingStopsTheBridgeWhenNoTunnelIsLeft) {
  auto bridge = ready_bridge();
  ASSERT_TRUE(bridge);
  run([&]() -> asio::awaitable<void> {
    auto missing = co_await bridge->close_tunnel("nope");
    EXPECT_FALSE(missing);
    if (missing) co_return;
    EXPECT_EQ(missing.error().message(), "not found");
  });
  EXPECT_EQ(fake_.journal.back(), "stop") << "not found, and nothing open";

  open(*bridge, "a", false);
  open(*bridge, "b", true);
  fake_.journal.clear();
  run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await bridge->close_tunnel("a")); });
  EXPECT_FALSE(contains(fake_.journal, "stop")) << "b is still open";
  fake_.journal.clear();
  run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await bridge->close_tunnel("b")); });
  EXPECT_EQ(fake_.journal, (Journal{"start", "Connect 127.0.0.1:443", "DeleteLink BRIDGE b",
                                    "Flush", "Close", "stop"}));
  ASSERT_TRUE(state_.state.cascade_connections);
  EXPECT_TRUE(state_.state.cascade_connections->empty());
}

TEST_F(BridgeTest, CloseAllKeepsThePoolsWhenADeleteFails) {
  auto bridge = ready_bridge();
  ASSERT_TRUE(bridge);
  open(*bridge, "a", false);
  open(*bridge, "b", true);
  fake_.undeletable = {"b"};
  const int saves = state_.saves;
  run([&]() -> asio::awaitable<void> { EXPECT_FALSE(co_await bridge->close_all_tunnels()); });
  EXPECT_EQ(state_.saves, saves);
  fake_.undeletable.clear();
  fake_.journal.clear();
  run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await bridge->close_all_tunnels()); });
  // Both are still known, so both are deleted again.
  EXPECT_EQ(fake_.journal, (Journal{"start", "Connect 127.0.0.1:443", "DeleteLink BRIDGE a",
                                    "DeleteLink BRIDGE b", "Flush", "stop", "Close"}));
  EXPECT_FALSE(state_.state.cascade_connections);
}

}  // namespace
}  // namespace vx::tunnel
