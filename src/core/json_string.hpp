#pragma once
// JSON strings as the agent writes them on every wire and into every file: valid UTF-8 is kept,
// each byte that is not is written as U+FFFD (an invalid text frame would get the connection
// closed, an invalid file would not read back), control characters are escaped.
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::core {

// Length of the well-formed UTF-8 sequence that starts at text[at]: 1 for ASCII, 0 when there is
// none (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

enum class JsonEscaping {
  plain,
  // Also <, > and & as \u escapes and the JavaScript line separators U+2028 and U+2029, so the
  // text is safe inside a web page.
  html_safe,
};

// Appends `text` as a quoted JSON string.
void write_json_string(std::string& out, std::string_view text,
                       JsonEscaping escaping = JsonEscaping::plain);

}  // namespace vx::core
