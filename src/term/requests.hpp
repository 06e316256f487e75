#pragma once
// The data of the remote shell's /manager requests, read apart from any session: each reader
// gives the value or the exact failure text of its request.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "msg/message.hpp"

namespace vx::term {

// Opening and starting word a missing stream id differently from closing and resizing.
inline constexpr std::string_view kOpenStartIdFailure =
    "Unable parse request data - streamId is not a string";
inline constexpr std::string_view kCloseResizeIdFailure =
    "Failed to parse request data - streamId is not a string";

Expected<std::string> stream_id(const msg::Data& data, std::string_view failure);

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// Columns and rows must be JSON numbers; they are used as integers.
Expected<TerminalSize> terminal_size(const msg::Data& data);

}  // namespace vx::term
