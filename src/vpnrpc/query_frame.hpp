#pragma once
// The frame of every query after session set-up, both ways: a 4-byte big-endian length, then
// that many bytes of pack. A reply may span any number of reads; it is put together by its length
// before it is decoded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::vpnrpc {

std::string frame_length(std::size_t pack_length);

class FrameReader {
 public:
  // The whole pack once the chunks seen so far hold it (bytes after it are dropped); none while
  // more input is needed. A length beyond any sane reply fails at once, before anything is held
  // for it.
  std::optional<Expected<std::string>> feed(std::string_view chunk);

 private:
  std::string held_;
  std::optional<std::uint32_t> length_;
};

}  // namespace vx::vpnrpc
