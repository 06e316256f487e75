#pragma once
// The admin client of the local VPN bridge: make_connect gives the tunnel bridge its Connect,
// which opens one authenticated session per call.
//
// Session set-up: the address must be exactly "127.0.0.1:443"; the bridge is dialled (again every
// second while it refuses) over TLS, then a "connect" exchange fetches its random challenge and a
// login as administrator answers it with SHA-0(SHA-0(password) + challenge). All of it within the
// set-up time limit of `timing`. The password never appears in a log line or error text.
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/timing.hpp"
#include "net/byte_stream.hpp"
#include "vpnrpc/api.hpp"
#include "vpnrpc/sha0.hpp"

namespace vx::vpnrpc {

// How a session reaches the bridge; tests put a fake peer behind it.
using Dial = std::function<asio::awaitable<Expected<std::unique_ptr<net::ByteStream>>>(
    net::ByteStreamOptions options)>;

Connect make_connect(asio::any_io_executor executor, std::string password, core::Timing timing);
Connect make_connect(std::string password, core::Timing timing, Dial dial);

// The login proof: SHA-0 of the password, then, when there is a challenge (even an empty one),
// SHA-0 of that hash followed by the challenge.
Sha0Digest hash_password(std::string_view password, std::optional<std::string_view> random);

}  // namespace vx::vpnrpc
