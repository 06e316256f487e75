#include "tunnel/service.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>
#include <string>
#include <variant>

#include "core/spawn.hpp"
#include "fakes.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::tunnel {
namespace {

Request request(msg::MessageType type, const char* data, std::string id = "r-1") {
  msg::Message m;
  m.request_id = std::move(id);
  m.device_id = "dev-1";
  m.type = type;
  m.data = boost::json::parse(data).as_object();
  return std::make_shared<const msg::Message>(std::move(m));
}

constexpr const char* kOpen =
    R"({"ConnectionName":"t1","BridgeCommand":"[Hub BRIDGE,CascadeOnline t1]"})";

class TunnelServiceTest : public testing::AsyncTest {
 protected:
  TunnelServiceTest() { state_file_.api_init(); }

  // Sets up the bridge unless `with_bridge` is false, starts the service, runs `body` and ends
  // the worker.
  void with_service(const std::function<asio::awaitable<void>()>& body, bool with_bridge = true) {
    run([&]() -> asio::awaitable<void> {
      if (with_bridge) EXPECT_TRUE(co_await host_.set_up_bridge("tun0"));
      co_await service_.init();
      co_await body();
      service_.stop();
    });
  }

  // Hands the request over and takes the answer.
  asio::awaitable<msg::Message> serve(Request r) {
    co_await service_.handle_tunnel_operation(std::move(r));
    auto sent = co_await send_.recv();
    EXPECT_TRUE(sent);
    if (!sent) co_return msg::Message{};
    co_return std::get<msg::Message>(**sent);
  }

  std::string tunnel_op_state() {
    auto info = state_file_.read();
    return info && info->tunnel_state ? info->tunnel_state->at("tunnelOpState") : "?";
  }

  static std::string message_of(const msg::Message& m) {
    return m.data ? boost::json::serialize(m.data->at("message")) : "";
  }

  testing::TempDir dir_;
  fakes::Bridge fake_;
  fakes::Control control_{fake_};
  fakes::MemoryState state_;
  core::BlockingPool pool_{1};
  const core::Timing timing_{0.001};
  BridgeHost host_{{fakes::connect(fake_), control_, pool_, timing_}};
  api::StateFile state_file_{dir_.path("agentInfo.json"), pool_};
  SendChannel send_{0};
  TunnelService service_{io_.get_executor(), host_, state_, state_file_, send_};
};

TEST_F(TunnelServiceTest, StartDiscardsTheSavedStateAndEveryLink) {
  state_.state = State{std::vector<CascadeConnection>{{"old", {}, false}}};
  fake_.links = {"old"};
  with_service([]() -> asio::awaitable<void> { co_return; });
  EXPECT_FALSE(state_.state.cascade_connections);
  EXPECT_TRUE(fake_.links.empty());
}

TEST_F(TunnelServiceTest, AnswersCarryStateFailedAndTheOutcome) {
  struct Case {
    const char* what;
    Request request;
    msg::MessageType answer_type;
    const char* message;
    const char* op_state;  // the tunnel state afterwards
  };
  const std::vector<Case> cases = {
      {"open", request(msg::MessageType::kOpenTunnel, kOpen), msg::MessageType::kOpenTunnelResponse,
       R"("success")", "pending"},
      {"close", request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"t1"})"),
       msg::MessageType::kCloseTunnelResponse, R"("success")", "pending"},
      {"close of an unknown tunnel",
       request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"t1"})"),
       msg::MessageType::kCloseTunnelResponse, R"("failed")", "pending"},
      {"close without a name", request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":1})"),
       msg::MessageType::kCloseTunnelResponse, R"("failed")", "pending"},
      {"open with an upper-case type leaves the tunnel state alone",
       request(msg::MessageType::kOpenTunnel,
               R"({"ConnectionName":"t2","BridgeCommand":"[A]","ConnectionType":"PDN"})"),
       msg::MessageType::kOpenTunnelResponse, R"("failed")", "pending"},
  };
  with_service([&]() -> asio::awaitable<void> {
    for (const auto& c : cases) {
      const auto answer = co_await serve(c.request);
      EXPECT_EQ(answer.type, c.answer_type) << c.what;
      EXPECT_EQ(answer.state, msg::MessageState::kFailed) << c.what;
      EXPECT_EQ(answer.request_id, "r-1") << c.what;
      EXPECT_EQ(answer.device_id, "dev-1") << c.what;
      EXPECT_EQ(message_of(answer), c.message) << c.what;
      EXPECT_EQ(tunnel_op_state(), c.op_state) << c.what;
    }
  });
}

TEST_F(TunnelServiceTest, FailingCommandsSetTheTunnelStateFailed) {
  fake_.commands_result = fail("vpncmd error 1");
  with_service([&]() -> asio::awaitable<void> {
    const auto answer = co_await serve(request(msg::MessageType::kOpenTunnel, kOpen));
    EXPECT_EQ(message_of(answer), R"("failed")");
    EXPECT_EQ(tunnel_op_state(), "failed");
  });
}

TEST_F(TunnelServiceTest, WithoutABridgeEveryRequestFailsAndNothingIsStarted) {
  with_service(
      [&]() -> asio::awaitable<void> {
        EXPECT_EQ(message_of(co_await serve(request(msg::MessageType::kOpenTunnel, kOpen))),
                  R"("failed")");
        EXPECT_EQ(tunnel_op_state(), "failed");
        EXPECT_EQ(message_of(co_await serve(
                      request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"t1"})"))),
                  R"("failed")");
        co_await service_.close_all_tunnels();
      },
      false);
  EXPECT_TRUE(fake_.journal.empty()) << fake_.journal.front();
}

TEST_F(TunnelServiceTest, CloseAllWaitsForTheRequestInHandAndClosesItsTunnelToo) {
  with_service([&]() -> asio::awaitable<void> {
    co_await service_.handle_tunnel_operation(request(msg::MessageType::kOpenTunnel, kOpen));
    // The worker is now blocked handing the open's answer over; the close-all waits behind it.
    bool closed = false;
    auto close_all = [&]() -> asio::awaitable<void> {
      co_await service_.close_all_tunnels();
      closed = true;
    };
    core::spawn(io_.get_executor(), close_all(), "close all");
    co_await testing::settle();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(co_await send_.recv());
    while (!closed) co_await testing::settle();
    // The worker has taken the signal; the next request is served after the close-all.
    const auto answer = co_await serve(
        request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"t1"})", "after"));
    EXPECT_EQ(message_of(answer), R"("failed")") << "t1 was closed by the close-all";
  });
  EXPECT_TRUE(std::find(fake_.journal.begin(), fake_.journal.end(), "DeleteLink BRIDGE t1") !=
              fake_.journal.end());
}

TEST_F(TunnelServiceTest, TheQueueHoldsTenRequestsAndTheEleventhWaits) {
  with_service([&]() -> asio::awaitable<void> {
    // The first is taken by the worker, which then waits to hand its answer over.
    co_await service_.handle_tunnel_operation(
        request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"x"})", "first"));
    co_await testing::settle();
    for (int i = 0; i < 10; ++i) {
      co_await service_.handle_tunnel_operation(
          request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"x"})"));
    }
    bool eleventh = false;
    auto enqueue_eleventh = [&]() -> asio::awaitable<void> {
      co_await service_.handle_tunnel_operation(
          request(msg::MessageType::kCloseTunnel, R"({"ConnectionName":"x"})", "last"));
      eleventh = true;
    };
    core::spawn(io_.get_executor(), enqueue_eleventh(), "eleventh");
    co_await testing::settle();
    EXPECT_FALSE(eleventh);
    auto first = co_await send_.recv();
    EXPECT_EQ(std::get<msg::Message>(**first).request_id, "first");
    while (!eleventh) co_await testing::settle();
    std::string last;
    for (int i = 0; i < 11; ++i) last = std::get<msg::Message>(**co_await send_.recv()).request_id;
    EXPECT_EQ(last, "last");
  });
}

}  // namespace
}  // namespace vx::tunnel
