#pragma once
// The OpenSSL side of TlsConfig, for the connection code in src/net/ only.
#include <boost/asio/ssl/context.hpp>

#include "net/tls_config.hpp"

namespace vx::net {

struct TlsConfig::Impl {
  boost::asio::ssl::context context{boost::asio::ssl::context::tls_client};
  std::size_t trusted = 0;
  bool verify = true;
};

}  // namespace vx::net
