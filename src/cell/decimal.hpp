#pragma once
// Signed decimal integers as the gateway's counter files and usage tool write them.
#include <cstdint>
#include <string_view>

namespace vx::cell {

enum class DecimalError { none, invalid_syntax, out_of_range };

struct Decimal {
  std::int64_t value = 0;
  DecimalError error = DecimalError::none;
};

// An optional sign and one or more decimal digits, nothing else (no blanks). A number beyond the
// range of a signed integer of `bits` bits gives the nearest limit with out_of_range; any other
// text gives 0 with invalid_syntax. `bits` is 1 to 64.
Decimal parse_decimal(std::string_view text, int bits);

}  // namespace vx::cell
