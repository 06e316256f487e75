#include "files/part_writer.hpp"

#include "log/log.hpp"

namespace vx::files {

namespace asio = boost::asio;

PartWriter::PartWriter(avro::MessageContext& context, std::string stream_id)
    : context_(context), stream_id_(std::move(stream_id)) {
  buf_.reserve(kPartSize);
}

asio::awaitable<Expected<void>> PartWriter::send_part() {
  // One line for the first part and a sum at the end, not one per part: a big file would
  // otherwise push the gateway's own log out of its rotated files.
  if (parts_ == 0) log::debugf("Sending part: %d bytes", buf_.size());
  ++parts_;
  bytes_ += buf_.size();
  auto sent = co_await context_.send_partial_response(
      kGetFileResponse, {{"streamId", stream_id_}, {"filePart", avro::Bytes{buf_}}});
  buf_.clear();
  co_return sent;
}

asio::awaitable<Expected<void>> PartWriter::write(std::string_view bytes) {
  while (!closed_ && !bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kPartSize - buf_.size());
    buf_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (buf_.size() == kPartSize) {
      if (auto sent = co_await send_part(); !sent) co_return sent;
    }
  }
  co_return Expected<void>{};
}

asio::awaitable<Expected<void>> PartWriter::close() {
  if (closed_) co_return Expected<void>{};
  if (!buf_.empty()) (void)co_await send_part();
  closed_ = true;
  log::debugf("Sent %d parts, %d bytes", parts_, bytes_);
  log::debug("Sending final part");
  co_return co_await context_.send_response(kGetFileResponse, {{"streamId", stream_id_}});
}

asio::awaitable<void> send_error(avro::MessageContext& context, const std::string& stream_id,
                                 const Error& error) {
  (void)co_await context.send_response(kGetFileResponse,
                                       {{"streamId", stream_id}, {"error", error.message()}});
}

}  // namespace vx::files
