#pragma once
// Numbers read from text the way the cloud-side tooling reads them, failing with the texts it
// prints: `strconv.ParseInt: parsing "abc": invalid syntax`, `... value out of range`.
#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace vx::core {

// A base-10 integer that fits in `bits` bits (8 to 64), with one optional sign and nothing else
// around it.
Expected<std::int64_t> parse_int(std::string_view text, int bits = 64);

// A decimal floating-point number ("12.5", "-3", "1e3"), nothing else around it.
Expected<double> parse_float(std::string_view text);

}  // namespace vx::core
