#pragma once
// TLS client settings shared by every connection to the cloud. OpenSSL stays behind this
// interface: only src/net/ sees it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::net {

class TlsConfig {
 public:
  struct Impl;
  explicit TlsConfig(std::unique_ptr<Impl> impl);
  ~TlsConfig();
  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;

  // Certificates taken from the bundle into the trusted set.
  std::size_t trusted_certificates() const;
  // False exactly when the agent runs with --insecure.
  bool verifies_server() const;

  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct TlsSetup {
  std::shared_ptr<const TlsConfig> config;
  // The bundle as read, for services that build their own connections.
  std::string certificate_bytes;
};

// Trusts every certificate of the PEM bundle; blocks that do not parse are skipped, and a bundle
// without any usable certificate gives an empty trusted set. The error is that of reading the
// file.
Expected<TlsSetup> get_tls_config(const std::string& cert_file, bool insecure);

// The same settings from a bundle already read.
std::shared_ptr<const TlsConfig> make_tls_config(std::string_view pem, bool insecure);

}  // namespace vx::net
