#include "msg/raw_member.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstddef>

namespace vx::msg {

namespace {

// Walks valid JSON text token by token. Every step stops at the end of the text, so a text that
// is not valid JSON yields short or empty tokens rather than reading out of bounds.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      advance();
    }
  }

  std::string_view string_token() {
    const std::size_t start = pos_;
    advance();  // opening quote
    while (!at_end() && peek() != '"') {
      if (peek() == '\\') advance();
      advance();
    }
    advance();  // closing quote
    return token_from(start);
  }

  std::string_view value_token() {
    const std::size_t start = pos_;
    if (peek() == '"') return string_token();
    if (peek() == '{' || peek() == '[') {
      int depth = 0;
      do {
        const char c = peek();
        if (c == '"') {
          string_token();
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        advance();
      } while (depth > 0 && !at_end());
      return token_from(start);
    }
    while (!at_end() && peek() != ',' && peek() != '}' && peek() != ']' && peek() != ' ' &&
           peek() != '\t' && peek() != '\n' && peek() != '\r') {
      advance();
    }
    return token_from(start);
  }

 private:
  std::string_view token_from(std::size_t start) const {
    const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
    return text_.substr(start, end - start);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool names_match(std::string_view quoted_name, std::string_view key) {
  const std::string_view inner =
      quoted_name.size() >= 2 ? quoted_name.substr(1, quoted_name.size() - 2) : std::string_view{};
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  boost::json::error_code ec;
  const boost::json::value name = boost::json::parse(quoted_name, ec);
  return !ec && name.is_string() && name.get_string() == key;
}

}  // namespace

std::string_view raw_member_value(std::string_view object_text, std::string_view key) {
  Scanner scan(object_text);
  std::string_view found;
  scan.skip_space();
  if (scan.peek() != '{') return found;
  scan.advance();
  scan.skip_space();
  while (scan.peek() == '"') {
    const std::string_view name = scan.string_token();
    scan.skip_space();
    if (scan.peek() != ':') break;
    scan.advance();
    scan.skip_space();
    const std::string_view value = scan.value_token();
    if (names_match(name, key)) found = value;
    scan.skip_space();
    if (scan.peek() != ',') break;
    scan.advance();
    scan.skip_space();
  }
  return found;
}

}  // namespace vx::msg
