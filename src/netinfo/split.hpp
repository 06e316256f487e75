#pragma once
// Cutting a tool's report into pieces, the way both report parsers read it.
#include <string_view>
#include <vector>

namespace vx::netinfo {

// The pieces of `text` between occurrences of `separator` (not empty): one more piece than there
// are separators, so a text that ends with one gives an empty last piece, and "" gives {""}.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

}  // namespace vx::netinfo
