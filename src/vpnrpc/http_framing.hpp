#pragma once
// The HTTP-like exchange of session set-up: a POST request whose lines end in a bare line feed,
// and a reply of status line, headers and a Content-Length body holding one pack.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "vpnrpc/line_parser.hpp"
#include "vpnrpc/pack.hpp"

namespace vx::vpnrpc {

// Everything up to and including the empty line; the body follows as a write of its own.
std::string http_request_header(std::string_view path, std::size_t body_length);

// Reads one reply from the chunks of the connection as they come.
class HttpResponseParser {
 public:
  // The outcome once the chunks seen so far decide it; none while more input is needed.
  std::optional<Expected<Response>> feed(std::string_view chunk);
  // The connection ended: an unfinished status line or header section fails, a short body is
  // decoded as it is.
  Expected<Response> end_of_stream();

 private:
  enum class State { status_line, headers, body, done };

  std::optional<Expected<Response>> parse();
  std::optional<Expected<Response>> header_line(const std::string& line);
  Expected<Response> decode_body();

  State state_ = State::status_line;
  LineParser lines_;
  std::size_t body_length_ = 0;
  std::string body_;
};

}  // namespace vx::vpnrpc
