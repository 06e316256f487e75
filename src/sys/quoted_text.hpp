#pragma once
// Double-quoted text literals as the gateway's release file writes them: "3.2.145",
// "Vtrx \"edge\" build", "caf\u00e9". The escapes are those of Go string literals.
#include <optional>
#include <string>
#include <string_view>

namespace vx::sys {

// The text between the quotes with its escapes resolved: \a \b \f \n \r \t \v \\ \", \xHH and
// three-digit octal \NNN (one byte each), \uHHHH and \UHHHHHHHH (a code point, written as UTF-8).
// A byte that is not part of valid UTF-8 becomes U+FFFD. Nothing when `literal` is not exactly
// one such literal: no surrounding quotes, an unescaped quote or newline inside, an unknown or
// cut-off escape, or a code point that does not exist.
std::optional<std::string> unquote_double_quoted(std::string_view literal);

}  // namespace vx::sys
