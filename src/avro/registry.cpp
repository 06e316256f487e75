#include "avro/registry.hpp"

#include "log/log.hpp"

namespace vx::avro {
namespace {

asio::awaitable<void> log_unknown_type(MessageContext& context) {
  log::errorf("Error: No registered handler for message: %v", context.message());
  co_return;
}

}  // namespace

Registry::Registry(const Codecs& codecs, std::string source)
    : codecs_(&codecs), source_(std::move(source)), unknown_type_handler_(&log_unknown_type) {}

asio::awaitable<Expected<void>> Registry::handle_request(Message message, MessageWriter& writer) {
  const std::string type = message.type();
  auto body = message.body();
  if (!body) {
    const std::string text = core::gofmt("Unable to extract message %s: %v", type, body.error());
    log::error(text);
    auto reply =
        new_response(*codecs_, source_, message).failed(std::string(kDecodingError), text).build();
    if (!reply) co_return tl::unexpected(reply.error());
    co_return co_await writer.write(*reply);
  }
  MessageContext context(*codecs_, source_, std::move(message), std::move(*body), writer);
  const auto handler = handlers_.find(type);
  if (handler != handlers_.end()) {
    co_await handler->second(context);
  } else {
    co_await unknown_type_handler_(context);
  }
  co_return Expected<void>{};
}

asio::awaitable<Error> Registry::handle_request_stream(MessageReader& reader,
                                                       MessageWriter& writer) {
  for (;;) {
    auto message = co_await reader.read();
    if (!message) {
      log::errorf("Failed to read err: %v", message.error());
      if (message.error().message() == kEndOfStream) {
        log::info("HandleRequestStream closing out");
        co_return message.error();
      }
      continue;
    }
    (void)co_await handle_request(std::move(*message), writer);
  }
}

void Registry::register_handler(std::string type, RequestHandler handler) {
  handlers_[std::move(type)] = std::move(handler);
}

void Registry::register_unknown_type_handler(RequestHandler handler) {
  unknown_type_handler_ = std::move(handler);
}

void Registry::set_source(std::string source) {
  source_ = std::move(source);
}

}  // namespace vx::avro
