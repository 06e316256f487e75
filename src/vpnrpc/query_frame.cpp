#include "vpnrpc/query_frame.hpp"

#include "vpnrpc/limits.hpp"

namespace vx::vpnrpc {

std::string frame_length(std::size_t pack_length) {
  std::string out(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((pack_length >> (24 - 8 * i)) & 0xff);
  }
  return out;
}

std::optional<Expected<std::string>> FrameReader::feed(std::string_view chunk) {
  if (!length_) {
    const std::size_t take = std::min(chunk.size(), 4 - held_.size());
    held_ += chunk.substr(0, take);
    chunk.remove_prefix(take);
    if (held_.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : held_) n = (n << 8) | static_cast<unsigned char>(c);
    held_.clear();
    if (n > kMaxReplyBytes) return Expected<std::string>(fail("Failed to get the reponse"));
    length_ = n;
  }
  held_ += chunk.substr(0, *length_ - held_.size());
  if (held_.size() < *length_) return std::nullopt;
  return Expected<std::string>(std::move(held_));
}

}  // namespace vx::vpnrpc
