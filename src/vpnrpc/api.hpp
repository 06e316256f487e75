#pragma once
// The administration client of the local VPN bridge: one authenticated session, opened for one
// bridge operation and closed when that operation ends. The tunnel bridge uses it through this
// interface so that its tests can stand in a fake for the real bridge.
//
// One task uses a session at a time; every operation is one query cycle on it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::vpnrpc {

namespace asio = boost::asio;

// One cascade link of a virtual hub.
struct Link {
  std::string name;
  std::string hub;
  std::string peer;
  bool online = false;
  bool connected = false;
  std::chrono::system_clock::time_point connected_time;
  std::int32_t last_error = 0;
  bool operator==(const Link&) const = default;
};

// One local bridge between a virtual hub and a network device.
struct Bridge {
  std::string device;
  std::string hub;
  bool online = false;
  bool active = false;
  bool tap_mode = false;
  bool operator==(const Bridge&) const = default;
};

// Element name -> its values rendered as text, as GetSecureNATOption returns the whole reply.
using ElementMap = std::map<std::string, std::vector<std::string>>;

class Api {
 public:
  virtual ~Api() = default;

  virtual asio::awaitable<Expected<void>> add_local_bridge(std::string hub, std::string device,
                                                           bool tap_mode) = 0;
  virtual asio::awaitable<Expected<std::vector<std::string>>> all_sessions(std::string hub) = 0;
  virtual asio::awaitable<Expected<std::vector<std::string>>> all_tunnel_users(std::string hub) = 0;
  // Ends the session; always succeeds.
  virtual asio::awaitable<Expected<void>> close() = 0;
  virtual asio::awaitable<Expected<void>> configure_listeners(std::vector<std::uint16_t> ports) = 0;
  virtual asio::awaitable<Expected<void>> create_listener(std::uint16_t port, bool enable) = 0;
  virtual asio::awaitable<Expected<void>> delete_link(std::string hub, std::string name) = 0;
  virtual asio::awaitable<Expected<void>> delete_listener(std::uint16_t port) = 0;
  virtual asio::awaitable<Expected<void>> enable_listener(std::uint16_t port, bool enable) = 0;
  virtual asio::awaitable<Expected<std::vector<Link>>> enum_link(std::string hub) = 0;
  virtual asio::awaitable<Expected<std::map<std::uint16_t, bool>>> enum_listener() = 0;
  virtual asio::awaitable<Expected<std::vector<Bridge>>> enum_local_bridge() = 0;
  virtual asio::awaitable<Expected<std::int32_t>> flush() = 0;
  virtual asio::awaitable<Expected<ElementMap>> get_secure_nat_option(std::string hub) = 0;
  virtual const std::string& get_server_password() const = 0;
  virtual asio::awaitable<Expected<std::map<std::string, std::string>>> get_tunnel_user_stats(
      std::string hub, std::string user) = 0;
};

// Opens a session: connects to `host_ip_port` over TLS and authenticates as administrator with
// `password`. Fails with the session set-up's error.
using Connect =
    std::function<asio::awaitable<Expected<std::unique_ptr<Api>>>(std::string host_ip_port)>;

}  // namespace vx::vpnrpc
