#include "core/go_number.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::core {
namespace {

struct Case {
  std::string text;
  int bits;
  std::string value_or_error;
};

TEST(GoNumberTest, IntegersWithinTheirWidthOrTheToolingsError) {
  const std::vector<Case> cases = {
      {"60", 64, "60"},
      {"+7", 64, "7"},
      {"-5", 64, "-5"},
      {"2147483647", 32, "2147483647"},
      {"2147483648", 32, R"(strconv.ParseInt: parsing "2147483648": value out of range)"},
      {"-2147483648", 32, "-2147483648"},
      {"99999999999999999999", 64,
       R"(strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      {"abc", 64, R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"", 64, R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {"1 ", 64, R"(strconv.ParseInt: parsing "1 ": invalid syntax)"},
      {"+-1", 64, R"(strconv.ParseInt: parsing "+-1": invalid syntax)"},
      {"1.5", 32, R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_int(c.text, c.bits);
    EXPECT_EQ(value ? std::to_string(*value) : value.error().message(), c.value_or_error);
  }
}

TEST(GoNumberTest, FloatsOrTheToolingsError) {
  EXPECT_DOUBLE_EQ(*parse_float("0.9"), 0.9);
  EXPECT_DOUBLE_EQ(*parse_float("-12.25"), -12.25);
  EXPECT_DOUBLE_EQ(*parse_float("+3"), 3);
  EXPECT_DOUBLE_EQ(*parse_float("1e3"), 1000);
  EXPECT_EQ(parse_float("").error().message(), R"(strconv.ParseFloat: parsing "": invalid syntax)");
  EXPECT_EQ(parse_float("1.2.3").error().message(),
            R"(strconv.ParseFloat: parsing "1.2.3": invalid syntax)");
  EXPECT_EQ(parse_float("+-1").error().message(),
            R"(strconv.ParseFloat: parsing "+-1": invalid syntax)");
}

}  // namespace
}  // namespace vx::core
