#include "files/message_proxy.hpp"

#include <utility>

#include "log/log.hpp"

namespace vx::files {

namespace asio = boost::asio;

asio::awaitable<Expected<avro::Message>> MessageProxy::read() {
  if (auto flushed = co_await flush(); !flushed) {
    log::errorf("Failed to read message on /files: %v", flushed.error());
    co_return tl::unexpected(flushed.error());
  }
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
  batch_bytes_ += bytes->size();
  batch_.push_back(net::Frame{true, std::move(*bytes)});
  if (batch_bytes_ < net::kBatchBytes) co_return Expected<void>{};
  co_return co_await flush();
}

asio::awaitable<Expected<void>> MessageProxy::flush() {
  if (batch_.empty()) co_return Expected<void>{};
  batch_bytes_ = 0;
  co_return co_await ws_.write_batch(std::exchange(batch_, {}));
}

}  // namespace vx::files
