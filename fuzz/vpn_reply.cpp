// What the VPN bridge's admin service sends back, cut into reads as a connection may cut it: the
// HTTP-like set-up reply, or the length-framed reply of a later query. The first byte picks the
// framing (low bit) and the size of the reads (the rest).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vpnrpc/http_framing.hpp"
#include "vpnrpc/query_frame.hpp"

namespace {

template <class Feed>
void in_reads(std::string_view bytes, std::size_t read_size, Feed feed) {
  while (!bytes.empty()) {
    const auto piece = bytes.substr(0, read_size);
    bytes.remove_prefix(piece.size());
    if (feed(piece)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = std::max<std::size_t>(data[0] >> 1, 1);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    vx::vpnrpc::HttpResponseParser parser;
    bool decided = false;
    in_reads(bytes, read_size,
             [&](std::string_view piece) { return decided = parser.feed(piece).has_value(); });
    if (!decided) (void)parser.end_of_stream();
  } else {
    vx::vpnrpc::FrameReader reader;
    in_reads(bytes, read_size,
             [&](std::string_view piece) { return reader.feed(piece).has_value(); });
  }
  return 0;
}
