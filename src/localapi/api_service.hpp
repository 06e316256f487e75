#pragma once
// The local status API: a small HTTP server, by default on the unix socket /var/run/agent.sock,
// through which the gateway's web interface reads the agent state file (/status) and the system
// log (/logs). Start-up starts it once; it serves, on the loop, for the life of the process.
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "api/state_file.hpp"
#include "core/error.hpp"
#include "core/offload.hpp"
#include "core/timing.hpp"
#include "net/http_server.hpp"

namespace vx::localapi {

// Clients served at once: the web interface asks a request or two at a time. While this many are
// connected, newcomers wait in the listen queue; an idle one is closed after
// Timing::local_api_idle_timeout().
inline constexpr std::size_t kMaxApiConnections = 16;

// What the endpoints serve; all of it must outlive the server.
struct ApiSources {
  const api::StateFile& state_file;
  std::string messages_log;  // the system log that /logs serves
  core::BlockingPool& pool;  // where the system log is read
};

// Parses `address` (see api_address.hpp) and fails at once for an address it cannot use. For a
// unix socket, whatever is left at the path (a socket of an earlier run, a file, a link) is
// removed first; only a directory stays, and listening then fails.
//
// Otherwise a task on `executor` opens the listener and serves; failures from then on are logged
// and end the task. The returned server needs no keeping: the task holds it. Closing it stops
// the serving.
Expected<std::shared_ptr<net::HttpServer>> start_api_service(
    const boost::asio::any_io_executor& executor, std::string_view address, ApiSources sources,
    const core::Timing& timing);

}  // namespace vx::localapi
