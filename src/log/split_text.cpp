#include "log/split_text.hpp"

namespace vx::log {

std::vector<std::string> split_text(std::string_view text) {
  if (text.size() <= kSplitPieceBytes) return {std::string(text)};
  std::vector<std::string> lines{"*Start -->"};
  while (text.size() > kSplitPieceBytes) {
    std::string line = " -- ";
    line += text.substr(0, kSplitPieceBytes);
    line += " -- ";
    lines.push_back(std::move(line));
    text.remove_prefix(kSplitPieceBytes);
  }
  lines.emplace_back(text);
  lines.emplace_back(" <-- END*");
  return lines;
}

}  // namespace vx::log
