#pragma once
// The remote shell: sessions of the login program on pseudo-terminals, each relayed over its own
// /streams connection, opened, started, resized and closed by /manager requests.
//
// One event loop task (run()) owns the session table; the operations hand their request to it
// and return once it has taken it (the dispatcher's handler task waits that long), and every
// answer goes out on the connection's send channel. A started session runs its own relay tasks
// and reports its end back to the loop; the table is touched by the loop alone.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "conn/connection.hpp"
#include "core/offload.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"

namespace vx::term {

namespace asio = boost::asio;

struct ServiceSettings {
  // The /streams endpoint.
  std::string addr;
  // PEM certificates to trust for it.
  std::string cert;
  bool insecure = false;
  std::string serial_number;
  core::BlockingPool* resolver_pool = nullptr;
};

class Service {
 public:
  virtual ~Service() = default;

  // The event loop; runs until shutdown().
  virtual asio::awaitable<void> run() = 0;
  // Kills every session and ends the event loop; later requests wait for good.
  virtual asio::awaitable<void> shutdown() = 0;

  virtual asio::awaitable<void> close_session(conn::IncomingRef request) = 0;
  virtual asio::awaitable<void> kill_all_sessions() = 0;
  virtual asio::awaitable<void> open_session(conn::IncomingRef request) = 0;
  virtual asio::awaitable<void> set_terminal_size(conn::IncomingRef request) = 0;
  virtual asio::awaitable<void> start_session(conn::IncomingRef request) = 0;
};

// The login program is /bin/login under the paths' root.
std::unique_ptr<Service> make_service(const asio::any_io_executor& executor,
                                      ServiceSettings settings, const core::Paths& paths,
                                      const core::Timing& timing,
                                      core::Chan<conn::OutgoingRef> send);

}  // namespace vx::term
