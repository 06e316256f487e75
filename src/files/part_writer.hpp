#pragma once
// Cuts the byte stream of one GetFile answer into parts of kPartSize bytes, each sent as a
// partial reply, and ends the sequence with the final reply on close(). After close() or
// close_abruptly() (an error reply has ended the sequence) writes are taken and nothing more is
// sent. Holds one part's bytes at most; used by the request's serving task only.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "avro/message_context.hpp"
#include "core/error.hpp"

namespace vx::files {

inline constexpr std::size_t kPartSize = 4096;
inline constexpr std::string_view kGetFileResponse = "com.vantrex.avro.GetFileResponse";

class PartWriter {
 public:
  PartWriter(avro::MessageContext& context, std::string stream_id);

  // Sends every whole part; the first failed send ends the write with its error.
  boost::asio::awaitable<Expected<void>> write(std::string_view bytes);
  // Sends what is left as one more part (a failure there is ignored), then the final reply, whose
  // result is returned. A second close does nothing.
  boost::asio::awaitable<Expected<void>> close();
  void close_abruptly() { closed_ = true; }

 private:
  boost::asio::awaitable<Expected<void>> send_part();

  avro::MessageContext& context_;
  std::string stream_id_;
  std::string buf_;
  bool closed_ = false;
  std::uint64_t parts_ = 0;
  std::uint64_t bytes_ = 0;
};

// The failure reply of a transfer: a final reply whose body carries the error text.
boost::asio::awaitable<void> send_error(avro::MessageContext& context, const std::string& stream_id,
                                        const Error& error);

}  // namespace vx::files
