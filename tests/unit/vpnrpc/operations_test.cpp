#include "vpnrpc/operations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "log/test_sink.hpp"
#include "log/vpn_log.hpp"
#include "testing/async.hpp"

namespace vx::vpnrpc {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

// Answers queries from a script and keeps every request.
struct Script {
  std::vector<Request> requests;
  std::deque<Expected<Response>> replies;
  bool closed = false;
};

class ScriptedSession final : public Session {
 public:
  explicit ScriptedSession(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  asio::awaitable<Expected<Response>> query(Request request) override {
    script_->requests.push_back(std::move(request));
    if (script_->replies.empty()) co_return fail("no reply scripted");
    auto reply = std::move(script_->replies.front());
    script_->replies.pop_front();
    co_return reply;
  }
  void close() override { script_->closed = true; }

 private:
  std::shared_ptr<Script> script_;
};

class Operations : public vx::testing::AsyncTest {
 protected:
  Operations() { log::vpn::install_agent_logger(); }
  ~Operations() override { log::vpn::set_logger(nullptr); }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::unique_ptr<Api> api_ = make_api(std::make_unique<ScriptedSession>(script_), "pw");
  log::TestSink logged_;
};

Value u32(std::uint32_t v) {
  return Value{v};
}

RequestList texts(std::string v) {
  return std::vector<std::string>{std::move(v)};
}
RequestList ints(std::uint32_t v) {
  return std::vector<std::uint32_t>{v};
}

// Every operation's request: its function name and elements with their kinds.
TEST_F(Operations, RequestsCarryTheirElements) {
  struct Case {
    const char* what;
    std::function<asio::awaitable<void>(Api&)> run;
    Request request;
  };
  const Case cases[] = {
      {"AddLocalBridge",
       [](Api& api) -> asio::awaitable<void> {
         co_await api.add_local_bridge("BRIDGE", "vxtun0", true);
       },
       {{"function_name", texts("AddLocalBridge")},
        {"HubNameLB", texts("BRIDGE")},
        {"DeviceName", texts("vxtun0")},
        {"TapMode", ints(1)}}},
      {"EnumSession",
       [](Api& api) -> asio::awaitable<void> { co_await api.all_sessions("H"); },
       {{"function_name", texts("EnumSession")}, {"HubName", texts("H")}}},
      {"EnumUser",
       [](Api& api) -> asio::awaitable<void> { co_await api.all_tunnel_users("H"); },
       {{"function_name", texts("EnumUser")}, {"HubName", texts("H")}}},
      {"CreateListener",
       [](Api& api) -> asio::awaitable<void> { co_await api.create_listener(992, false); },
       {{"function_name", texts("CreateListener")}, {"Port", ints(992)}, {"Enable", ints(0)}}},
      {"DeleteLink",
       [](Api& api) -> asio::awaitable<void> { co_await api.delete_link("H", "link é"); },
       {{"function_name", texts("DeleteLink")},
        {"HubName", texts("H")},
        {"AccountName", std::vector<UString>{{"link é"}}}}},
      {"DeleteListener",
       [](Api& api) -> asio::awaitable<void> { co_await api.delete_listener(5555); },
       {{"function_name", texts("DeleteListener")}, {"Port", ints(5555)}}},
      {"EnableListener",
       [](Api& api) -> asio::awaitable<void> { co_await api.enable_listener(443, true); },
       {{"function_name", texts("EnableListener")}, {"Port", ints(443)}, {"Enable", ints(1)}}},
      {"EnumLink",
       [](Api& api) -> asio::awaitable<void> { co_await api.enum_link("H"); },
       {{"function_name", texts("EnumLink")}, {"HubName", texts("H")}}},
      {"EnumListener",
       [](Api& api) -> asio::awaitable<void> { co_await api.enum_listener(); },
       {{"function_name", texts("EnumListener")}}},
      {"EnumLocalBridge",
       [](Api& api) -> asio::awaitable<void> { co_await api.enum_local_bridge(); },
       {{"function_name", texts("EnumLocalBridge")}}},
      {"Flush",
       [](Api& api) -> asio::awaitable<void> { co_await api.flush(); },
       {{"function_name", texts("Flush")}}},
      {"GetSecureNATOption",
       [](Api& api) -> asio::awaitable<void> { co_await api.get_secure_nat_option("H"); },
       {{"function_name", texts("GetSecureNATOption")}, {"RpcHubName", texts("H")}}},
      {"GetUser",
       [](Api& api) -> asio::awaitable<void> { co_await api.get_tunnel_user_stats("H", "u"); },
       {{"function_name", texts("GetUser")}, {"HubName", texts("H")}, {"Name", texts("u")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script_->requests.clear();
    script_->replies = {Response{}};
    run([&]() -> asio::awaitable<void> { co_await c.run(*api_); });
    EXPECT_THAT(script_->requests, ElementsAre(c.request));
  }
}

TEST_F(Operations, ConfigureListenersEnablesCreatesAndDeletes) {
  script_->replies = {
      Response{{"Ports", {u32(443), u32(992), u32(5555)}}, {"Enables", {u32(0), u32(1), u32(1)}}},
      Response{}, Response{}, Response{}};
  Expected<void> done;
  run([&]() -> asio::awaitable<void> { done = co_await api_->configure_listeners({443}); });
  ASSERT_TRUE(done.has_value());
  std::vector<std::string> calls;
  for (const auto& r : script_->requests) {
    auto call = std::get<std::vector<std::string>>(r.at("function_name")).front();
    if (r.contains("Port")) {
      call += " " + std::to_string(std::get<std::vector<std::uint32_t>>(r.at("Port")).front());
    }
    calls.push_back(call);
  }
  EXPECT_THAT(calls, ElementsAre("EnumListener", "EnableListener 443", "DeleteListener 992",
                                 "DeleteListener 5555"));
}

TEST_F(Operations, ConfigureListenersStopsAtTheFirstFailure) {
  script_->replies = {Response{{"Ports", {u32(992), u32(5555)}}, {"Enables", {u32(1), u32(1)}}},
                      Response{}, fail("broken pipe")};
  Expected<void> done;
  run([&]() -> asio::awaitable<void> { done = co_await api_->configure_listeners({443}); });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "broken pipe");
  EXPECT_EQ(script_->requests.size(), 3U);  // create 443, delete 992 failed, 5555 left alone
}

TEST_F(Operations, FailedQueriesAreReturnedAndLogged) {
  script_->replies = {fail("EOF"), fail("EOF"), fail("EOF")};
  Expected<std::vector<std::string>> sessions;
  Expected<ElementMap> nat;
  Expected<std::vector<Link>> links;
  run([&]() -> asio::awaitable<void> {
    sessions = co_await api_->all_sessions("H");
    nat = co_await api_->get_secure_nat_option("H");
    links = co_await api_->enum_link("H");
  });
  EXPECT_EQ(sessions.error().message(), "EOF");
  EXPECT_EQ(nat.error().message(), "EOF");
  EXPECT_EQ(links.error().message(), "EOF");
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::error,
                                    "Failed to get response from softEther err: EOF"}));
  EXPECT_THAT(
      logged_.lines(),
      Contains(log::LogLine{log::Severity::error,
                            "Failed to get response for SecureNATOption from softEther err: EOF"}));
}

TEST_F(Operations, ResultsAreLoggedAsTheyCome) {
  script_->replies = {Response{{"Name", {Value{std::string("s1")}}}},
                      Response{{"NumLogin", {u32(2)}}}, Response{{"A", {u32(1)}}}};
  run([&]() -> asio::awaitable<void> {
    co_await api_->all_sessions("H");
    co_await api_->get_tunnel_user_stats("H", "u1");
    co_await api_->get_secure_nat_option("H");
  });
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::debug, "Got the Sessions as :[s1]"}));
  EXPECT_THAT(logged_.lines(),
              Contains(log::LogLine{log::Severity::debug,
                                    "Tunnel stats for user ' u1 ' are: map[loginCount:2]\n"}));
  EXPECT_THAT(logged_.lines(), Contains(log::LogLine{log::Severity::info,
                                                     "GetSecureNATOption response: map[A:[1]]"}));
}

TEST_F(Operations, CloseEndsTheSessionAndThePasswordStaysAtHand) {
  run([&]() -> asio::awaitable<void> { co_await api_->close(); });
  EXPECT_TRUE(script_->closed);
  EXPECT_EQ(api_->get_server_password(), "pw");
}

}  // namespace
}  // namespace vx::vpnrpc
