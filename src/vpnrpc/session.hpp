#pragma once
// One authenticated admin session: query cycles on one connection to the bridge. Set up by
// make_connect (client.hpp); the operations (operations.hpp) run on it.
#include <boost/asio/awaitable.hpp>

#include "core/error.hpp"
#include "vpnrpc/pack.hpp"

namespace vx::vpnrpc {

namespace asio = boost::asio;

class Session {
 public:
  virtual ~Session() = default;
  // One request and its reply; queries must not overlap.
  virtual asio::awaitable<Expected<Response>> query(Request request) = 0;
  // Drops the connection; later queries fail.
  virtual void close() = 0;
};

}  // namespace vx::vpnrpc
