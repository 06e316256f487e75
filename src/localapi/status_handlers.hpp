#pragma once
// The answers of the local status API's two endpoints, for the gateway's web interface.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "api/state_file.hpp"
#include "core/offload.hpp"
#include "net/http_server.hpp"

namespace vx::localapi {

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// /status: the agent state file's record as compact JSON; members that cannot be read are null.
boost::asio::awaitable<net::HttpResponse> status_response(const api::StateFile& state_file);

// /logs: {"logs": the system log, "stderr": why it could not be read}, each empty when it has
// nothing to say. Of a log over 1 MiB only its last whole lines within that are served. The log
// can be large: it is read and encoded on `pool`.
boost::asio::awaitable<net::HttpResponse> logs_response(std::string log_file,
                                                        core::BlockingPool& pool);

}  // namespace vx::localapi
