#include "conn/disconnect_reason.hpp"

#include <array>
#include <ctime>

namespace vx::conn {

std::string unix_date_text(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  std::array<char, 64> buf{};
  const std::size_t n = std::strftime(buf.data(), buf.size(), "%a %b %e %H:%M:%S %Z %Y", &local);
  return {buf.data(), n};
}

}  // namespace vx::conn
