#include "net/tls_socket.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <cerrno>
#include <new>

namespace vx::net {

namespace {

TlsTransport& transport_of(BIO* bio) {
  return *static_cast<TlsTransport*>(BIO_get_data(bio));
}

// Looked up at every call, never kept: once the socket is closed its number may be another file's,
// and a closed socket's is -1, which fails the call.
int socket_of(BIO* bio) {
  return transport_of(bio).socket->native_handle();
}

// MSG_NOSIGNAL: a peer that went away fails the write instead of raising SIGPIPE.
int socket_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const auto sent = ::send(socket_of(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(sent);
}

int socket_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const auto got = ::recv(socket_of(bio), data, static_cast<std::size_t>(size), 0);
  transport_of(bio).drained = got < size;
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  } else if (got == 0) {
    BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  }
  return static_cast<int>(got);
}

long socket_ctrl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

// OpenSSL's own socket BIO writes without MSG_NOSIGNAL.
BIO_METHOD* socket_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vx socket");
    if (made == nullptr) throw std::bad_alloc();
    BIO_meth_set_write(made, socket_write);
    BIO_meth_set_read(made, socket_read);
    BIO_meth_set_ctrl(made, socket_ctrl);
    return made;
  }();
  return method;
}

}  // namespace

TlsSocket::TlsSocket(next_layer_type socket, SSL_CTX* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context)) {
  if (ssl_ == nullptr) throw std::bad_alloc();
  // As Asio's TLS stream sets them: a write may return once part of it is sent and be retried
  // from a moved buffer, and an idle connection gives its record buffers back.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                         SSL_MODE_RELEASE_BUFFERS);
  // A record's header and body with one read of the socket rather than two. What is read past a
  // record stays in OpenSSL's buffer, where every read looks first, before it waits.
  SSL_set_read_ahead(ssl_, 1);
}

TlsSocket::TlsSocket(const executor_type& executor, SSL_CTX* context)
    : TlsSocket(next_layer_type(executor), context) {}

TlsSocket::~TlsSocket() {
  SSL_free(ssl_);
}

bool TlsSocket::verify_host(const std::string& host) {
  boost::system::error_code not_address;
  asio::ip::make_address(host, not_address);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  return not_address ? X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1
                     : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
}

void TlsSocket::attach(asio::ssl::stream_base::handshake_type type) {
  error_code ignored;
  socket_.non_blocking(true, ignored);
  BIO* bio = BIO_new(socket_method());
  if (bio == nullptr) throw std::bad_alloc();
  BIO_set_data(bio, &transport_);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);
  if (type == asio::ssl::stream_base::client) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
}

bool TlsSocket::nothing_to_read() const {
  return transport_.drained && SSL_pending(ssl_) == 0 && SSL_has_pending(ssl_) == 0;
}

// OpenSSL's error queue must be empty for SSL_get_error() to tell what a call needs. Clearing it
// walks every slot of the queue, which costs more than looking whether anything is in it.
void TlsSocket::begin_call() {
  if (ERR_peek_error() != 0) ERR_clear_error();
  errno = 0;
}

TlsSocket::Outcome TlsSocket::outcome(int result) {
  if (result == kAwaitPeer) return {Want::read, {}};
  if (result > 0) return {};
  const int error = SSL_get_error(ssl_, result);
  const auto queued = ERR_peek_error();
  const auto unexpected_eof = [this] {
    // As Asio's TLS stream tells them apart.
    return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0
               ? error_code(asio::error::eof)
               : error_code(asio::ssl::error::stream_truncated);
  };
  switch (error) {
    case SSL_ERROR_WANT_READ:
      return {Want::read, {}};
    case SSL_ERROR_WANT_WRITE:
      return {Want::write, {}};
    case SSL_ERROR_ZERO_RETURN:
      return {Want::nothing, asio::error::eof};
    case SSL_ERROR_SSL:
      if (ERR_GET_LIB(queued) == ERR_LIB_SSL &&
          ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return {Want::nothing, unexpected_eof()};
      }
      return {Want::nothing,
              error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category())};
    case SSL_ERROR_SYSCALL:
      if (queued != 0) {
        return {Want::nothing,
                error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category())};
      }
      if (errno != 0) return {Want::nothing, error_code(errno, boost::system::system_category())};
      return {Want::nothing, unexpected_eof()};
    default:
      return {Want::nothing, asio::ssl::error::unexpected_result};
  }
}

}  // namespace vx::net
