#include "sys/read_all.hpp"

#include <array>

namespace vx::sys {

Expected<std::string> read_all(core::Reader& reader) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const auto result = reader.read(buffer);
    if (result.error()) return tl::unexpected(*result.error());
    text.append(buffer.data(), result.count());
    if (result.at_end()) return text;
  }
}

}  // namespace vx::sys
