#include "sys/quoted_text.hpp"

#include <cstddef>
#include <cstdint>

#include "core/json_string.hpp"

namespace vx::sys {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void append_utf8(std::string& out, std::uint32_t code_point) {
  const auto byte = [&out](std::uint32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    byte(code_point);
  } else if (code_point < 0x800) {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  } else {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
}

std::optional<std::uint32_t> take_digits(std::string_view& text, std::size_t count,
                                         std::uint32_t base) {
  if (text.size() < count) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[i];
    std::uint32_t digit = base;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  text.remove_prefix(count);
  return value;
}

// Resolves the escape at the front of `text` (just after its backslash) into `out`.
bool take_escape(std::string_view& text, std::string& out) {
  if (text.empty()) return false;
  const char kind = text.front();
  switch (kind) {
    case 'a':
      out += '\a';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'v':
      out += '\v';
      break;
    case '\\':
      out += '\\';
      break;
    case '"':
      out += '"';
      break;
    case 'x': {
      text.remove_prefix(1);
      const auto value = take_digits(text, 2, 16);
      if (!value) return false;
      out += static_cast<char>(*value);
      return true;
    }
    case 'u':
    case 'U': {
      text.remove_prefix(1);
      const auto value = take_digits(text, kind == 'u' ? 4 : 8, 16);
      if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return false;
      append_utf8(out, *value);
      return true;
    }
    default: {
      const auto value = take_digits(text, 3, 8);
      if (!value || *value > 0xFF) return false;
      out += static_cast<char>(*value);
      return true;
    }
  }
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<std::string> unquote_double_quoted(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::string_view rest = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(rest.size());
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == '"' || c == '\n') return std::nullopt;
    if (c == '\\') {
      rest.remove_prefix(1);
      if (!take_escape(rest, out)) return std::nullopt;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      rest.remove_prefix(1);
    } else if (const std::size_t length = core::utf8_sequence_length(rest, 0); length > 0) {
      out += rest.substr(0, length);
      rest.remove_prefix(length);
    } else {
      out += kReplacementCharacter;
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace vx::sys
