#pragma once
// A small HTTP/1.1 server on a unix socket or on TCP, for the local status API. The rest of the
// agent sees no Beast.
//
// Requests are routed by their exact path (the query is ignored), whatever their method; a HEAD
// request gets the headers of its answer without the body. Any other path gets the not-found
// reply: status 404, a plain-text body "404 page not found".
//
// Everything runs on the server's executor: serve() accepts, and each connection is served on a
// task of its own, one request after the other, kept open while the client asks for it. The
// server must outlive serve(); connections being served keep what they need alive themselves.
//
// Idle clients cannot use up the process's file descriptors: a connection that takes longer than
// the idle timeout to send a whole request, or to take its answer, is closed; and no more than
// max_connections are served at once. While that many are open, no further connection is
// accepted: newcomers wait in the listen queue, which holds none of our descriptors, and are
// served in turn as slots free.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"

namespace vx::core {
class BlockingPool;
}

namespace vx::net {

namespace asio = boost::asio;

// The answer to a routed request, sent with status 200.
struct HttpResponse {
  std::string content_type;
  std::string body;
};

// Called on the connection's task for every request to its path.
using HttpHandler = std::function<asio::awaitable<HttpResponse>()>;

struct HttpServerLimits {
  std::size_t max_connections;                       // served at once
  std::chrono::steady_clock::duration idle_timeout;  // to send a request, or take an answer
};

class HttpServer {
 public:
  HttpServer(asio::any_io_executor executor, HttpServerLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Routes requests for `path`. Call before serve().
  void handle(std::string path, HttpHandler handler);

  // Opens the listener on a new unix socket file at `path`. Fails when anything exists there.
  Expected<void> listen_unix(const std::string& path);
  // Opens the listener on TCP. `host` is a name or an address, empty for every local address;
  // the first of its addresses that can be bound is used. The port is required ("0": any free
  // one). The name is looked up on `pool`.
  asio::awaitable<Expected<void>> listen_tcp(std::string host, std::string port,
                                             core::BlockingPool& pool);

  // Accepts connections until accepting fails (the error) or close() is called (success). A
  // shortage of file descriptors or memory is waited out, not a failure; so is a full house.
  asio::awaitable<Expected<void>> serve();
  // Stops accepting. Connections being served go on until their clients leave.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx::net
