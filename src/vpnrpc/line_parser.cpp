#include "vpnrpc/line_parser.hpp"

#include <utility>

namespace vx::vpnrpc {

std::optional<std::string> LineParser::read_line() {
  while (consumed_ < input_.size()) {
    const char c = input_[consumed_++];
    if (c == '\r') {
      if (carriage_return_) line_ += '\r';
      carriage_return_ = true;
      continue;
    }
    if (carriage_return_ && c == '\n') {
      carriage_return_ = false;
      input_.erase(0, consumed_);
      consumed_ = 0;
      return std::exchange(line_, {});
    }
    if (carriage_return_) line_ += '\r';
    carriage_return_ = false;
    line_ += c;
  }
  input_.clear();
  consumed_ = 0;
  return std::nullopt;
}

std::string LineParser::read_all() {
  std::string rest = input_.substr(consumed_);
  input_.clear();
  consumed_ = 0;
  return rest;
}

}  // namespace vx::vpnrpc
