#pragma once
// Envelopes over a /files WebSocket connection: one envelope per binary frame. The serving task
// of the connection is its only reader and only writer.
#include "avro/codecs.hpp"
#include "avro/message_context.hpp"
#include "avro/registry.hpp"
#include "net/ws_stream.hpp"

namespace vx::files {

class MessageProxy final : public avro::MessageReader, public avro::MessageWriter {
 public:
  MessageProxy(net::WsStream& ws, const avro::Codecs& codecs) : ws_(ws), codecs_(codecs) {}

  // Fails on a read error, an envelope that does not decode and a frame that is not binary.
  boost::asio::awaitable<Expected<avro::Message>> read() override;
  boost::asio::awaitable<Expected<void>> write(const avro::Message& message) override;

 private:
  net::WsStream& ws_;
  const avro::Codecs& codecs_;
};

}  // namespace vx::files
