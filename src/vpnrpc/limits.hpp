#pragma once
// How much of a reply the admin client holds before it calls the reply hostile. The bridge's
// largest replies (session and link lists) are a few kilobytes per dozen entries.
#include <cstddef>

namespace vx::vpnrpc {

inline constexpr std::size_t kMaxReplyBytes = std::size_t{4} << 20;
// Status line and headers of a set-up reply together.
inline constexpr std::size_t kMaxReplyHeaderBytes = 16 << 10;

}  // namespace vx::vpnrpc
