#pragma once
// What a request handler gets: the request, its decoded body, and the replies it may send, each
// built by the envelope rules so that every reply of a sequence carries the request's sequence
// id. A context lives for one handler call and is used by that handler's task only.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "avro/codecs.hpp"
#include "avro/message.hpp"
#include "avro/message_builder.hpp"
#include "avro/record_reader.hpp"
#include "core/error.hpp"

namespace vx::avro {

namespace asio = boost::asio;

// Error codes of failure replies.
inline constexpr std::string_view kDecodingError = "DecodingError";
inline constexpr std::string_view kEncodingError = "EncodingError";
inline constexpr std::string_view kProcessingError = "ProcessingError";

class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  virtual asio::awaitable<Expected<void>> write(const Message& message) = 0;
};

class MessageContext {
 public:
  MessageContext(const Codecs& codecs, std::string source, Message request, RecordRef body,
                 MessageWriter& writer);

  // None when the request had no body.
  const RecordRef& body() const { return body_; }
  std::optional<RecordReader> body_reader() const;
  const Message& message() const { return request_; }
  MessageWriter& writer() { return *writer_; }

  // Final success reply without body.
  asio::awaitable<Expected<void>> send_empty_response();
  // Final success reply whose body is `record`; `type` only names it in the log. A reply that
  // cannot be built is answered with an EncodingError reply and returned.
  asio::awaitable<Expected<void>> send_record(std::string_view type, const RecordRef& record);
  // Final success reply whose body is a record of schema `type` filled from `values`.
  asio::awaitable<Expected<void>> send_response(std::string_view type, const Hash& values);
  // One more reply of the sequence, with no destination; failures are only returned.
  asio::awaitable<Expected<void>> send_partial_response(std::string_view type, const Hash& values);
  // Final failure reply; its own failures are logged, not returned.
  asio::awaitable<void> send_error(std::string code, std::string description);
  asio::awaitable<void> send_decoding_error(const Error& error);
  asio::awaitable<void> send_encoding_error(const Error& error);
  asio::awaitable<void> send_processing_error(const Error& error);

 private:
  const Codecs* codecs_;
  std::string source_;
  Message request_;
  RecordRef body_;
  MessageWriter* writer_;
};

}  // namespace vx::avro
