#pragma once
// Where the local status API listens, from the address start-up is given: "unix:///path" for a
// unix socket, "tcp://host:port" (or the same without a scheme, "//host:port") for TCP.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::localapi {

enum class Network { tcp, unix_socket };

struct ApiAddress {
  Network network = Network::tcp;
  std::string host;  // TCP: a name or an address; empty for every local address
  std::string port;  // TCP
  std::string path;  // unix socket: the socket file

  bool operator==(const ApiAddress&) const = default;
};

// Logs what was parsed. An address that is not a URL fails with the parse error, after logging
// it; any scheme but "tcp" and "unix" (in any letter case) fails with "Invalid protocol <address>".
Expected<ApiAddress> parse_api_address(std::string_view address);

}  // namespace vx::localapi
