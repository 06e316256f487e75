#pragma once
// Splits the set-up replies of the admin RPC into lines. Only carriage return plus line feed ends
// a line; a lone carriage return or line feed is part of it. Input may arrive in any pieces: a
// line cut by the end of the input is finished by a later write().
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx::vpnrpc {

class LineParser {
 public:
  void write(std::string_view bytes) { input_ += bytes; }
  // The next complete line without its terminator; none when the input runs dry first (what was
  // taken of the line stays for the next call).
  std::optional<std::string> read_line();
  // Every input byte not yet parsed; empties the input.
  std::string read_all();
  // Bytes held for a line not yet complete, input included.
  std::size_t pending() const { return input_.size() - consumed_ + line_.size(); }

 private:
  std::string input_;
  std::size_t consumed_ = 0;
  std::string line_;
  bool carriage_return_ = false;
};

}  // namespace vx::vpnrpc
