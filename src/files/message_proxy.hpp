#pragma once
// Envelopes over a /files WebSocket connection: one envelope per binary frame. The serving task
// of the connection is its only reader and only writer.
//
// Replies are gathered and go out a batch at a time (net::kBatchBytes), and whatever is gathered
// goes out before the next request is read: a transfer's parts leave in full TLS records with few
// syscalls, and every answer is on its way before the peer can be waiting for it. A write
// reports a failure of the batch it completes or of an earlier one.
#include <cstddef>
#include <vector>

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
  boost::asio::awaitable<Expected<void>> flush();

  net::WsStream& ws_;
  const avro::Codecs& codecs_;
  std::vector<net::Frame> batch_;
  std::size_t batch_bytes_ = 0;
};

}  // namespace vx::files
