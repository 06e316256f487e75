#include "msg/named_codes.hpp"

#include <algorithm>
#include <cstddef>

namespace vx::msg {

std::string_view name_of(NameTable names, int code) {
  if (code < 0 || static_cast<std::size_t>(code) >= names.size()) return {};
  return names[static_cast<std::size_t>(code)];
}

int code_of(NameTable names, std::string_view name) {
  if (name.empty()) return 0;
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? 0 : static_cast<int>(found - names.begin());
}

}  // namespace vx::msg
