#include "events.hpp"

#include <charconv>

#include "core/format.hpp"

namespace vx::cloudsim {

void EventLog::emit(std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += '\n';
  if (held_) {
    waiting_ += text;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void EventLog::release() {
  held_ = false;
  std::fwrite(waiting_.data(), 1, waiting_.size(), out_);
  std::fflush(out_);
  waiting_.clear();
}

void EventLog::error(std::string_view text) {
  emit(core::format("ERROR {}", text));
}

std::string word(std::string_view text) {
  if (text.empty()) return "-";
  if (text == "-") return "%2D";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '%') {
      out += core::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string unword(std::string_view word) {
  if (word == "-") return {};
  std::string text;
  text.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    unsigned char byte = 0;
    if (word[i] == '%' && i + 2 < word.size()) {
      const auto* digits = word.data() + i + 1;
      auto [end, ec] = std::from_chars(digits, digits + 2, byte, 16);
      if (ec == std::errc() && end == digits + 2) {
        text += static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    text += word[i];
  }
  return text;
}

}  // namespace vx::cloudsim
