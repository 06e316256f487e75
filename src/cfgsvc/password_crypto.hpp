#pragma once
// The web interface password between its two forms: stored (what the gateway's crypto script
// makes of it, kept in web/pass) and exchanged (the clear password in Base64, as the cloud sends
// and receives it). The cipher is the script's business; the agent relies on `dec` inverting
// `enc`.
//
// The script runs through the quiet command runner: neither form reaches the log, only the
// script's name and a failure.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/error.hpp"
#include "core/tool_runner.hpp"

namespace vx::cfgsvc {

// The exchanged form of a stored password. `script` is the crypto script's path; it runs through
// `tools`.
boost::asio::awaitable<Expected<std::string>> decrypt_password(core::ToolRunner& tools,
                                                               std::string script,
                                                               std::string stored);

// The stored form of an exchanged password: the script's output, unchanged. Fails when
// `exchanged` is not Base64 or the script fails.
boost::asio::awaitable<Expected<std::string>> encrypt_password(core::ToolRunner& tools,
                                                               std::string script,
                                                               std::string exchanged);

}  // namespace vx::cfgsvc
