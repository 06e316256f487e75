#include "cell/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vx::cell {
namespace {

TEST(DecimalTest, ReadsSignedDecimalsAndClampsThoseOutOfRange) {
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr auto ok = DecimalError::none;
  constexpr auto syntax = DecimalError::invalid_syntax;
  constexpr auto range = DecimalError::out_of_range;
  struct Case {
    std::string text;
    int bits;
    std::int64_t value;
    DecimalError error;
  };
  const std::vector<Case> cases = {
      {"0", 64, 0, ok},
      {"42", 64, 42, ok},
      {"+42", 64, 42, ok},
      {"-42", 64, -42, ok},
      {"007", 64, 7, ok},
      {"9223372036854775807", 64, kMax64, ok},
      {"9223372036854775808", 64, kMax64, range},
      {"-9223372036854775808", 64, kMin64, ok},
      {"-9223372036854775809", 64, kMin64, range},
      {"99999999999999999999999", 64, kMax64, range},
      {"-99999999999999999999999", 64, kMin64, range},
      {"2147483647", 32, kMax32, ok},
      {"2147483648", 32, kMax32, range},
      {"-2147483648", 32, kMin32, ok},
      {"-2147483649", 32, kMin32, range},
      {"", 64, 0, syntax},
      {"-", 64, 0, syntax},
      {"+-1", 64, 0, syntax},
      {"--1", 64, 0, syntax},
      {" 1", 64, 0, syntax},
      {"1 ", 64, 0, syntax},
      {"1\r", 64, 0, syntax},
      {"1_000", 64, 0, syntax},
      {"0x10", 64, 0, syntax},
      {"1.5", 64, 0, syntax},
      {"12abc", 64, 0, syntax},
      {"99999999999999999999999x", 64, 0, syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Decimal number = parse_decimal(c.text, c.bits);
    EXPECT_EQ(number.value, c.value);
    EXPECT_EQ(number.error, c.error);
  }
}

}  // namespace
}  // namespace vx::cell
