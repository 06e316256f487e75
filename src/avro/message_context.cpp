#include "avro/message_context.hpp"

#include "log/log.hpp"

namespace vx::avro {

MessageContext::MessageContext(const Codecs& codecs, std::string source, Message request,
                               RecordRef body, MessageWriter& writer)
    : codecs_(&codecs),
      source_(std::move(source)),
      request_(std::move(request)),
      body_(std::move(body)),
      writer_(&writer) {}

std::optional<RecordReader> MessageContext::body_reader() const {
  if (!body_) return std::nullopt;
  return RecordReader(body_);
}

asio::awaitable<Expected<void>> MessageContext::send_empty_response() {
  auto reply = new_response(*codecs_, source_, request_).build();
  if (!reply) {
    co_return fail(core::gofmt("Failed to build response to %v: %v", request_, reply.error()));
  }
  if (auto written = co_await writer_->write(*reply); !written) {
    co_return fail(core::gofmt("Failed to write response to %v: %v", request_, written.error()));
  }
  co_return Expected<void>{};
}

asio::awaitable<Expected<void>> MessageContext::send_record(std::string_view type,
                                                            const RecordRef& record) {
  auto reply = new_response(*codecs_, source_, request_).body(record).build();
  if (!reply) {
    co_await send_encoding_error(reply.error());
    co_return tl::unexpected(reply.error());
  }
  if (auto written = co_await writer_->write(*reply); !written) {
    log::errorf("Error - Failed to write response to %v: %v", request_, written.error());
    co_return written;
  }
  log::debugf("DEBUG - response sent msgType %v", type);
  co_return Expected<void>{};
}

asio::awaitable<Expected<void>> MessageContext::send_response(std::string_view type,
                                                              const Hash& values) {
  auto reply = new_response(*codecs_, source_, request_).body_from(type, values).build();
  if (!reply) {
    co_await send_encoding_error(reply.error());
    co_return tl::unexpected(reply.error());
  }
  if (auto written = co_await writer_->write(*reply); !written) {
    co_return fail(core::gofmt("failed to write response to %v: %v", request_, written.error()));
  }
  log::debugf("DEBUG response sent msgType %v, seq ID %v\n", type, request_.sequence_id());
  co_return Expected<void>{};
}

asio::awaitable<Expected<void>> MessageContext::send_partial_response(std::string_view type,
                                                                      const Hash& values) {
  MessageBuilder builder(*codecs_);
  auto reply = builder.partial()
                   .body_from(type, values)
                   .sequence_id(request_.sequence_id())
                   .set_source(source_)
                   .build();
  if (!reply) co_return tl::unexpected(reply.error());
  co_return co_await writer_->write(*reply);
}

asio::awaitable<void> MessageContext::send_error(std::string code, std::string description) {
  MessageBuilder builder(*codecs_);
  builder.failed(std::move(code), std::move(description))
      .set_source(source_)
      .sequence_id(request_.sequence_id())
      .destination(request_.source());
  auto reply = builder.build();
  if (!reply) {
    log::errorf("Error - Failed to build error response to %v: %v", request_, reply.error());
    co_return;
  }
  if (auto written = co_await writer_->write(*reply); !written) {
    log::errorf("Error - Failed to write error response to %v: %v", request_, written.error());
  }
}

asio::awaitable<void> MessageContext::send_decoding_error(const Error& error) {
  co_await send_error(std::string(kDecodingError), error.message());
}

asio::awaitable<void> MessageContext::send_encoding_error(const Error& error) {
  co_await send_error(std::string(kEncodingError), error.message());
}

asio::awaitable<void> MessageContext::send_processing_error(const Error& error) {
  co_await send_error(std::string(kProcessingError), error.message());
}

}  // namespace vx::avro
