#include "localapi/api_service.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/spawn.hpp"
#include "localapi/api_address.hpp"
#include "localapi/status_handlers.hpp"
#include "log/log.hpp"

namespace vx::localapi {

namespace {

namespace asio = boost::asio;

// Anything at the path makes the bind fail, and the API would never come up: a socket left by an
// earlier run, or a file or link someone left there. Whatever it is goes, except a directory,
// which may hold more than the socket ever did; a link goes, not what it points to.
void remove_leftover_at_socket_path(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) ::unlink(path.c_str());
}

asio::awaitable<void> listen_and_serve(std::shared_ptr<net::HttpServer> server, ApiAddress address,
                                       core::BlockingPool& pool) {
  log::info("Successfully started local server");
  Expected<void> opened;
  if (address.network == Network::unix_socket) {
    opened = server->listen_unix(address.path);
  } else {
    opened = co_await server->listen_tcp(address.host, address.port, pool);
  }
  if (!opened) {
    log::error("Failed to open unix socket: ", opened.error());
    co_return;
  }
  auto served = co_await server->serve();
  if (!served) log::error("Failed to serve HTTP request", served.error());
}

}  // namespace

Expected<std::shared_ptr<net::HttpServer>> start_api_service(const asio::any_io_executor& executor,
                                                             std::string_view address,
                                                             ApiSources sources,
                                                             const core::Timing& timing) {
  auto parsed = parse_api_address(address);
  if (!parsed) return tl::unexpected(parsed.error());
  if (parsed->network == Network::unix_socket) remove_leftover_at_socket_path(parsed->path);

  auto server = std::make_shared<net::HttpServer>(
      executor, net::HttpServerLimits{kMaxApiConnections, timing.local_api_idle_timeout()});
  server->handle("/status",
                 [&state_file = sources.state_file] { return status_response(state_file); });
  server->handle("/logs", [log_file = std::move(sources.messages_log), &pool = sources.pool] {
    return logs_response(log_file, pool);
  });
  core::spawn(executor, listen_and_serve(server, std::move(*parsed), sources.pool),
              "local API server", core::Lifetime::process);
  return server;
}

}  // namespace vx::localapi
