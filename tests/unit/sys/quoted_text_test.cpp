#include "sys/quoted_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vx::sys {
namespace {

TEST(UnquoteDoubleQuotedTest, ResolvesEscapesAndRefusesAnythingButOneWholeLiteral) {
  struct Case {
    std::string literal;
    std::optional<std::string> expected;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {R"("3.2.145")", "3.2.145"},
      {R"("")", ""},
      {R"("say \"hi\" \\ bye")", R"(say "hi" \ bye)"},
      {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
      {R"("\x41\101\u00e9\U0001F600")", "AA\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      // Bytes that are not UTF-8 (a stray byte, an overlong NUL, an encoded surrogate) are
      // replaced one by one.
      {"\"a\xFF"
       "b\"",
       "a" + replacement + "b"},
      {"\"\xC0\x80\"", replacement + replacement},
      {"\"\xED\xA0\x80\"", replacement + replacement + replacement},
      {"\"tab\tinside\"", "tab\tinside"},
      // Not a literal at all, or not only one.
      {"3.2.145", std::nullopt},
      {R"('x')", std::nullopt},
      {R"(")", std::nullopt},
      {R"("open)", std::nullopt},
      {R"(closed")", std::nullopt},
      {R"("a"b")", std::nullopt},
      {R"("ends in a backslash\")", std::nullopt},
      {"\"line\nbreak\"", std::nullopt},
      // Escapes that do not exist, are cut short or name no character.
      {R"("\q")", std::nullopt},
      {R"("\'")", std::nullopt},
      {R"("\x4")", std::nullopt},
      {R"("\x4g")", std::nullopt},
      {R"("\12")", std::nullopt},
      {R"("\400")", std::nullopt},
      {R"("\8")", std::nullopt},
      {R"("\uD800")", std::nullopt},
      {R"("\U00110000")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(unquote_double_quoted(c.literal), c.expected);
  }
}

}  // namespace
}  // namespace vx::sys
