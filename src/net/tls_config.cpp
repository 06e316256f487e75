#include "net/tls_config.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/gofmt.hpp"
#include "net/tls_config_impl.hpp"

namespace vx::net {

TlsConfig::TlsConfig(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsConfig::~TlsConfig() = default;

std::size_t TlsConfig::trusted_certificates() const {
  return impl_->trusted;
}
bool TlsConfig::verifies_server() const {
  return impl_->verify;
}

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// Adds each certificate block of the bundle on its own, so that one damaged block does not hide
// the ones after it.
std::size_t add_certificates(X509_STORE* store, std::string_view pem) {
  std::size_t added = 0;
  std::size_t pos = 0;
  while ((pos = pem.find(kBegin, pos)) != std::string_view::npos) {
    const std::size_t end = pem.find(kEnd, pos);
    if (end == std::string_view::npos) break;
    const std::string_view block = pem.substr(pos, end + kEnd.size() - pos);
    pos = end + kEnd.size();
    BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    if (bio == nullptr) continue;
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert == nullptr) continue;
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  return added;
}

}  // namespace

Expected<TlsSetup> get_tls_config(const std::string& cert_file, bool insecure) {
  std::ifstream in(cert_file, std::ios::binary);
  if (!in) return fail(core::gofmt("open %s: %s", cert_file, std::string(std::strerror(errno))));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return fail(core::gofmt("read %s: input/output error", cert_file));

  return TlsSetup{make_tls_config(bytes.view(), insecure), bytes.str()};
}

std::shared_ptr<const TlsConfig> make_tls_config(std::string_view pem, bool insecure) {
  auto impl = std::make_unique<TlsConfig::Impl>();
  impl->verify = !insecure;
  impl->trusted = add_certificates(SSL_CTX_get_cert_store(impl->context.native_handle()), pem);
  impl->context.set_verify_mode(insecure ? boost::asio::ssl::verify_none
                                         : boost::asio::ssl::verify_peer);
  return std::make_shared<const TlsConfig>(std::move(impl));
}

}  // namespace vx::net
