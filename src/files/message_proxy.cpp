#include "files/message_proxy.hpp"

#include "log/log.hpp"

namespace vx::files {

namespace asio = boost::asio;

asio::awaitable<Expected<avro::Message>> MessageProxy::read() {
  auto frame = co_await ws_.read();
  if (!frame) {
    log::errorf("Failed to read message on /files: %v", frame.error());
    co_return tl::unexpected(frame.error());
  }
  if (!frame->binary) {
    const Error error("Unexpected non-binary message on /files!");
    log::errorf("%v", error);
    co_return tl::unexpected(error);
  }
  auto message = avro::new_message(codecs_, frame->payload);
  if (!message) log::errorf("Failed to decode message for /files: %v", message.error());
  co_return message;
}

asio::awaitable<Expected<void>> MessageProxy::write(const avro::Message& message) {
  auto bytes = message.to_bytes();
  if (!bytes) {
    log::errorf("Failed to encode message for /files: %v", bytes.error());
    co_return tl::unexpected(bytes.error());
  }
  co_return co_await ws_.write(net::Frame{true, std::move(*bytes)});
}

}  // namespace vx::files
