#pragma once
// Turns a stream of envelopes into handler calls: a handler is registered under the full name of
// its request body's schema, and gets a MessageContext through which it answers. A registry
// serves one stream from one task, so the requests of a stream are handled one at a time, in
// order: the next request is read only after the handler returns.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "avro/codecs.hpp"
#include "avro/message.hpp"
#include "avro/message_context.hpp"
#include "core/error.hpp"

namespace vx::avro {

// The text of the error a reader gives when its peer has closed the stream.
inline constexpr std::string_view kEndOfStream = "EOF";

class MessageReader {
 public:
  virtual ~MessageReader() = default;
  // The next envelope. The end of the stream is the error kEndOfStream; any other error means one
  // unreadable message.
  virtual asio::awaitable<Expected<Message>> read() = 0;
};

using RequestHandler = std::function<asio::awaitable<void>(MessageContext& context)>;

class Registry {
 public:
  // `codecs` outlives the registry; `source` goes into every reply.
  Registry(const Codecs& codecs, std::string source);

  // Decodes the body and calls its handler; a body that does not decode is answered with a
  // DecodingError reply and the writer's result is returned.
  asio::awaitable<Expected<void>> handle_request(Message message, MessageWriter& writer);
  // Handles requests until the reader reports the end of its stream, which is returned.
  asio::awaitable<Error> handle_request_stream(MessageReader& reader, MessageWriter& writer);
  void register_handler(std::string type, RequestHandler handler);
  void register_unknown_type_handler(RequestHandler handler);
  void set_source(std::string source);

 private:
  const Codecs* codecs_;
  std::string source_;
  RequestHandler unknown_type_handler_;
  // Touched only by the loop thread, so a plain map serves.
  std::map<std::string, RequestHandler, std::less<>> handlers_;
};

}  // namespace vx::avro
