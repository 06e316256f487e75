#include "vpnrpc/http_framing.hpp"

#include <charconv>
#include <cstdint>

#include "log/vpn_log.hpp"
#include "vpnrpc/limits.hpp"

namespace vx::vpnrpc {

namespace vpnlog = log::vpn;

std::string http_request_header(std::string_view path, std::size_t body_length) {
  std::string header = "POST ";
  header += path;
  header += " HTTP/1.1\n";
  header += "Connection: Keep-Alive\n";
  header += "Content-Type: application/octet-stream\n";
  header += "Keep-Alive: timeout=5; max=19\n";
  header += "Content-Length: " + std::to_string(body_length) + "\n";
  header += "\n";
  return header;
}

namespace {

// The value is what lies between the first ": " and the next one, or the end of the line.
Expected<std::size_t> content_length(std::string_view line) {
  const auto start = line.find(": ");
  if (start == std::string_view::npos)
    return fail("malformed header \"" + std::string(line) + "\"");
  auto value = line.substr(start + 2);
  value = value.substr(0, value.find(": "));
  // Wider than size_t on 32-bit gateways, so that a huge length is refused as too large rather
  // than as unreadable.
  std::uint64_t length = 0;
  const auto* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, length);
  if (ec != std::errc() || ptr != end || value.empty()) {
    return fail("invalid Content-Length \"" + std::string(value) + "\"");
  }
  if (length > kMaxReplyBytes) {
    return fail("Content-Length " + std::to_string(length) + " is too large");
  }
  return static_cast<std::size_t>(length);
}

}  // namespace

std::optional<Expected<Response>> HttpResponseParser::feed(std::string_view chunk) {
  if (state_ == State::body) {
    body_ += chunk.substr(0, body_length_ - body_.size());
  } else if (state_ != State::done) {
    lines_.write(chunk);
  }
  return parse();
}

std::optional<Expected<Response>> HttpResponseParser::parse() {
  while (state_ == State::status_line || state_ == State::headers) {
    auto line = lines_.read_line();
    const std::size_t held = line ? line->size() + 2 : lines_.pending();
    if (header_bytes_ + held > kMaxReplyHeaderBytes) {
      state_ = State::done;
      return Expected<Response>(fail("response header too long"));
    }
    if (!line) return std::nullopt;
    header_bytes_ += held;
    if (auto outcome = header_line(*line)) {
      state_ = State::done;
      return outcome;
    }
  }
  if (state_ == State::body && body_.size() >= body_length_) return decode_body();
  return std::nullopt;
}

std::optional<Expected<Response>> HttpResponseParser::header_line(const std::string& line) {
  if (state_ == State::status_line) {
    if (line.find("200") == std::string::npos) {
      return Expected<Response>(fail("response failed status is not 200"));
    }
    state_ = State::headers;
    return std::nullopt;
  }
  if (line.empty()) {
    state_ = State::body;
    body_ = lines_.read_all();
    body_.resize(std::min(body_.size(), body_length_));
    return std::nullopt;
  }
  if (line.find("Content-Length") != std::string::npos) {
    auto length = content_length(line);
    if (!length) return Expected<Response>(tl::unexpected(length.error()));
    body_length_ = *length;
  }
  return std::nullopt;
}

Expected<Response> HttpResponseParser::end_of_stream() {
  if (state_ == State::body) return decode_body();
  state_ = State::done;
  return fail("EOF");
}

Expected<Response> HttpResponseParser::decode_body() {
  state_ = State::done;
  auto response = deserialize_data(body_);
  if (!response) vpnlog::error("Failed to deserialize: ", response.error());
  return response;
}

}  // namespace vx::vpnrpc
