#include "vpnrpc/client.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/vpn_log.hpp"
#include "vpnrpc/http_framing.hpp"
#include "vpnrpc/operations.hpp"
#include "vpnrpc/query_frame.hpp"

namespace vx::vpnrpc {

namespace vpnlog = log::vpn;

namespace {

using Clock = std::chrono::steady_clock;
using Stream = std::unique_ptr<net::ByteStream>;

constexpr const char* kBridgeAddress = "127.0.0.1:443";
constexpr std::uint16_t kBridgePort = 443;
// One read; replies longer than this are put together from several.
constexpr std::size_t kReadSize = 1024;

asio::awaitable<void> sleep_for(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

class TlsSession final : public Session {
 public:
  TlsSession(Stream stream, core::Timing timing) : stream_(std::move(stream)), timing_(timing) {}

  asio::awaitable<Expected<Response>> query(Request request) override {
    auto pack = serialize(request);
    if (!pack) co_return tl::unexpected(pack.error());
    stream_->set_deadline(Clock::now() + timing_.vpn_query_timeout());
    if (auto sent = co_await stream_->write(frame_length(pack->size())); !sent) {
      vpnlog::error("Failed to write len of data to the socket, err: ", sent.error());
      co_return tl::unexpected(sent.error());
    }
    if (auto sent = co_await stream_->write(*pack); !sent) {
      vpnlog::error("Failed to write serializedData to the socket, err: ", sent.error());
      co_return tl::unexpected(sent.error());
    }
    FrameReader frame;
    std::optional<Expected<std::string>> whole;
    while (!whole) {
      auto chunk = co_await stream_->read_some(kReadSize);
      if (!chunk || chunk->empty()) {
        vpnlog::error("Failed to read: ", chunk ? Error("EOF") : chunk.error());
        co_return fail("Failed to get the reponse");
      }
      whole = frame.feed(*chunk);
    }
    if (!*whole) co_return tl::unexpected(whole->error());
    auto reply = deserialize_data(**whole);
    if (!reply) co_return fail("failed to deserialize the response");
    vpnlog::verbose(2).infof("Response is %+v", *reply);
    co_return reply;
  }

  void close() override { stream_->close(); }

 private:
  Stream stream_;
  core::Timing timing_;
};

// One HTTP-like exchange of session set-up.
asio::awaitable<Expected<Response>> exchange(net::ByteStream& stream, std::string_view path,
                                             const std::string& body) {
  if (auto sent = co_await stream.write(http_request_header(path, body.size())); !sent) {
    vpnlog::error("failed to write header err:", sent.error());
    co_return tl::unexpected(sent.error());
  }
  if (auto sent = co_await stream.write(body); !sent) {
    vpnlog::error("Failed to write body err: ", sent.error());
    co_return tl::unexpected(sent.error());
  }
  HttpResponseParser parser;
  std::optional<Expected<Response>> outcome;
  while (!outcome) {
    auto chunk = co_await stream.read_some(kReadSize);
    if (!chunk) {
      outcome = tl::unexpected(chunk.error());
    } else if (chunk->empty()) {
      outcome = parser.end_of_stream();
    } else {
      outcome = parser.feed(*chunk);
    }
  }
  if (!*outcome) vpnlog::error("Error in receiving message:", outcome->error());
  co_return std::move(*outcome);
}

// The challenge of the bridge, whatever its length.
asio::awaitable<Expected<std::string>> connect(net::ByteStream& stream) {
  auto reply = co_await exchange(stream, "/vpnsvc/connect.cgi", "VPNCONNECT");
  if (!reply) co_return tl::unexpected(reply.error());
  auto random = reply->find("random");
  if (random == reply->end()) co_return fail("failed to get random string in body");
  if (random->second.empty()) co_return fail("Failed to get random string");
  const auto* bytes = std::get_if<std::string>(&random->second.front().v);
  if (bytes == nullptr) co_return fail("unable to the random string after connect");
  co_return *bytes;
}

asio::awaitable<Expected<void>> authenticate(net::ByteStream& stream, const std::string& password,
                                             const std::string& random) {
  const auto proof = hash_password(password, random);
  Request request;
  request["method"] = std::vector<std::string>{"admin"};
  request["client_str"] = std::vector<std::string>{"VxSoftEther"};
  request["client_ver"] = std::vector<std::uint32_t>{1};
  request["client_build"] = std::vector<std::uint32_t>{0};
  request["secure_password"] = std::vector<Raw>{Raw{std::string(proof.begin(), proof.end())}};
  auto pack = serialize(request);
  if (!pack) co_return tl::unexpected(pack.error());
  auto reply = co_await exchange(stream, "/vpnsvc/vpn.cgi", *pack);
  if (!reply) co_return tl::unexpected(reply.error());
  if (auto error = reply->find("error"); error != reply->end()) {
    vpnlog::error("FAILED to Authenticate with SoftEther Server error :", error->second);
    co_return fail("FAILED to Authenticate with SoftEther Server error :");
  }
  vpnlog::verbose(2).info("Authenticated Successfully");
  co_return Expected<void>();
}

std::string byte_list(std::string_view bytes) {
  std::vector<std::uint8_t> values(bytes.begin(), bytes.end());
  return core::gofmt("%v", values);
}

class Connector {
 public:
  Connector(std::string password, core::Timing timing, Dial dial)
      : password_(std::move(password)), timing_(timing), dial_(std::move(dial)) {}

  // The connector is held by the task for as long as it runs, not by the Connect that started it.
  static asio::awaitable<Expected<std::unique_ptr<Api>>> open(std::shared_ptr<const Connector> self,
                                                              std::string host_ip_port) {
    co_return co_await self->open(std::move(host_ip_port));
  }

 private:
  asio::awaitable<Expected<std::unique_ptr<Api>>> open(std::string host_ip_port) const {
    if (host_ip_port != kBridgeAddress) {
      co_return fail("Failed to validate the IP/port for communication");
    }
    const auto deadline = Clock::now() + timing_.vpn_session_setup_timeout();
    auto stream = co_await dial_until(deadline);
    if (!stream) co_return tl::unexpected(stream.error());
    (*stream)->set_deadline(deadline);
    auto ready = co_await authenticate_connection(**stream);
    if (!ready) {
      vpnlog::info("Stop SoftEther Server connection initiated");
      (*stream)->close();
      if (Clock::now() >= deadline) co_return fail("timeout initiating connection");
      co_return tl::unexpected(ready.error());
    }
    (*stream)->set_deadline(Clock::time_point::max());
    co_return make_api(std::make_unique<TlsSession>(std::move(*stream), timing_), password_);
  }

  // A bridge that has only just been started refuses connections for a while.
  asio::awaitable<Expected<Stream>> dial_until(Clock::time_point deadline) const {
    for (;;) {
      net::ByteStreamOptions options;
      options.host = "127.0.0.1";
      options.port = kBridgePort;
      options.keepalive = timing_.vpn_tcp_keepalive();
      options.deadline = deadline;
      auto stream = co_await dial_(options);
      if (stream) {
        vpnlog::info("Connected to SoftEther.");
        co_return stream;
      }
      vpnlog::error("Error while connecting to SoftEther: ", stream.error());
      if (Clock::now() + timing_.vpn_dial_retry_delay() >= deadline) {
        co_return fail("timeout initiating connection");
      }
      co_await sleep_for(timing_.vpn_dial_retry_delay());
    }
  }

  // A refused login is not tried again: the same password gets the same answer, and the bridge
  // may count failures against the address.
  asio::awaitable<Expected<void>> authenticate_connection(net::ByteStream& stream) const {
    co_await sleep_for(timing_.vpn_auth_attempt_delay());
    vpnlog::verbose(2).info(" Connect and authenticate with SoftEther Server");
    auto random = co_await connect(stream);
    if (!random) co_return fail("Failed to connect err: " + random.error().message());
    vpnlog::verbose(2).info("Random string recevied is: ", byte_list(*random));
    auto done = co_await authenticate(stream, password_, *random);
    if (!done) co_return fail("Failed to connect err: " + done.error().message());
    co_return done;
  }

  std::string password_;
  core::Timing timing_;
  Dial dial_;
};

}  // namespace

Sha0Digest hash_password(std::string_view password, std::optional<std::string_view> random) {
  const auto hash = sha0_sum(password);
  if (!random) return hash;
  Sha0 proof;
  proof.write(std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
  proof.write(*random);
  return proof.sum();
}

Connect make_connect(std::string password, core::Timing timing, Dial dial) {
  auto connector = std::make_shared<const Connector>(std::move(password), timing, std::move(dial));
  return [connector](std::string host_ip_port) {
    return Connector::open(connector, std::move(host_ip_port));
  };
}

Connect make_connect(asio::any_io_executor executor, std::string password, core::Timing timing) {
  auto dial = [executor](net::ByteStreamOptions options) {
    return net::dial_unverified_tls(executor, std::move(options));
  };
  return make_connect(std::move(password), timing, std::move(dial));
}

}  // namespace vx::vpnrpc
