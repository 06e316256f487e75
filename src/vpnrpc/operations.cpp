#include "vpnrpc/operations.hpp"

#include "log/vpn_log.hpp"
#include "vpnrpc/replies.hpp"

namespace vx::vpnrpc {

namespace vpnlog = log::vpn;

namespace {

Request call(std::string function) {
  Request request;
  request["function_name"] = std::vector<std::string>{std::move(function)};
  return request;
}

std::vector<std::string> text(std::string value) {
  return {std::move(value)};
}

std::vector<std::uint32_t> number(std::uint32_t value) {
  return {value};
}

std::vector<std::uint32_t> flag(bool value) {
  return {value ? 1U : 0U};
}

class Operations final : public Api {
 public:
  Operations(std::unique_ptr<Session> session, std::string password)
      : session_(std::move(session)), password_(std::move(password)) {}

  asio::awaitable<Expected<void>> add_local_bridge(std::string hub, std::string device,
                                                   bool tap_mode) override {
    auto request = call("AddLocalBridge");
    request["HubNameLB"] = text(std::move(hub));
    request["DeviceName"] = text(std::move(device));
    request["TapMode"] = flag(tap_mode);
    co_return co_await command(std::move(request));
  }

  asio::awaitable<Expected<std::vector<std::string>>> all_sessions(std::string hub) override {
    return names_in_hub("EnumSession", std::move(hub), "Got the Sessions as :");
  }

  asio::awaitable<Expected<std::vector<std::string>>> all_tunnel_users(std::string hub) override {
    return names_in_hub("EnumUser", std::move(hub), "Users created are: ");
  }

  asio::awaitable<Expected<void>> close() override {
    vpnlog::info("Stop SoftEther Server connection initiated");
    session_->close();
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> configure_listeners(std::vector<std::uint16_t> ports) override {
    auto current = co_await enum_listener();
    if (!current) co_return tl::unexpected(current.error());
    for (const auto& step : listener_steps(std::move(*current), ports)) {
      Expected<void> done;
      switch (step.action) {
        case ListenerStep::Action::enable:
          done = co_await enable_listener(step.port, true);
          break;
        case ListenerStep::Action::create:
          done = co_await create_listener(step.port, true);
          break;
        case ListenerStep::Action::remove:
          done = co_await delete_listener(step.port);
          break;
      }
      if (!done) co_return done;
    }
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> create_listener(std::uint16_t port, bool enable) override {
    auto request = call("CreateListener");
    request["Port"] = number(port);
    request["Enable"] = flag(enable);
    co_return co_await command(std::move(request));
  }

  asio::awaitable<Expected<void>> delete_link(std::string hub, std::string name) override {
    auto request = call("DeleteLink");
    request["HubName"] = text(std::move(hub));
    request["AccountName"] = std::vector<UString>{UString{std::move(name)}};
    co_return co_await command(std::move(request));
  }

  asio::awaitable<Expected<void>> delete_listener(std::uint16_t port) override {
    auto request = call("DeleteListener");
    request["Port"] = number(port);
    co_return co_await command(std::move(request));
  }

  asio::awaitable<Expected<void>> enable_listener(std::uint16_t port, bool enable) override {
    auto request = call("EnableListener");
    request["Port"] = number(port);
    request["Enable"] = flag(enable);
    co_return co_await command(std::move(request));
  }

  asio::awaitable<Expected<std::vector<Link>>> enum_link(std::string hub) override {
    auto request = call("EnumLink");
    request["HubName"] = text(std::move(hub));
    auto reply = co_await session_->query(std::move(request));
    if (!reply) co_return tl::unexpected(reply.error());
    co_return links_from(*reply);
  }

  asio::awaitable<Expected<std::map<std::uint16_t, bool>>> enum_listener() override {
    auto reply = co_await session_->query(call("EnumListener"));
    if (!reply) co_return tl::unexpected(reply.error());
    co_return listeners_from(*reply);
  }

  asio::awaitable<Expected<std::vector<Bridge>>> enum_local_bridge() override {
    auto reply = co_await session_->query(call("EnumLocalBridge"));
    if (!reply) co_return tl::unexpected(reply.error());
    co_return bridges_from(*reply);
  }

  asio::awaitable<Expected<std::int32_t>> flush() override {
    auto reply = co_await session_->query(call("Flush"));
    if (!reply) co_return tl::unexpected(reply.error());
    co_return flush_result_from(*reply);
  }

  asio::awaitable<Expected<ElementMap>> get_secure_nat_option(std::string hub) override {
    auto request = call("GetSecureNATOption");
    request["RpcHubName"] = text(std::move(hub));
    auto reply = co_await session_->query(std::move(request));
    if (!reply) {
      vpnlog::error("Failed to get response for SecureNATOption from softEther err: ",
                    reply.error());
      co_return tl::unexpected(reply.error());
    }
    vpnlog::infof("GetSecureNATOption response: %+v", *reply);
    co_return elements_from(*reply);
  }

  const std::string& get_server_password() const override { return password_; }

  asio::awaitable<Expected<std::map<std::string, std::string>>> get_tunnel_user_stats(
      std::string hub, std::string user) override {
    auto request = call("GetUser");
    request["HubName"] = text(std::move(hub));
    request["Name"] = text(user);
    auto reply = co_await session_->query(std::move(request));
    if (!reply) {
      vpnlog::error("Failed to get response from softEther err: ", reply.error());
      co_return tl::unexpected(reply.error());
    }
    auto stats = user_stats_from(*reply);
    if (stats) vpnlog::verbose(2).infof("Tunnel stats for user ' %s ' are: %+v\n", user, *stats);
    co_return stats;
  }

 private:
  // The bridge's reply to a command says nothing the agent acts on.
  asio::awaitable<Expected<void>> command(Request request) {
    auto reply = co_await session_->query(std::move(request));
    if (!reply) co_return tl::unexpected(reply.error());
    co_return Expected<void>();
  }

  // EnumSession and EnumUser: the names a hub lists, logged with `found` in front.
  asio::awaitable<Expected<std::vector<std::string>>> names_in_hub(std::string function,
                                                                   std::string hub,
                                                                   const char* found) {
    auto request = call(std::move(function));
    request["HubName"] = text(std::move(hub));
    auto reply = co_await session_->query(std::move(request));
    if (!reply) {
      vpnlog::error("Failed to get response from softEther err: ", reply.error());
      co_return tl::unexpected(reply.error());
    }
    auto names = names_from(*reply);
    if (names) vpnlog::verbose(2).info(found, *names);
    co_return names;
  }

  std::unique_ptr<Session> session_;
  std::string password_;
};

}  // namespace

std::unique_ptr<Api> make_api(std::unique_ptr<Session> session, std::string password) {
  return std::make_unique<Operations>(std::move(session), std::move(password));
}

}  // namespace vx::vpnrpc
