// The gateway's os-release file, read for the system information report.
#include "sys/os_release.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vx::sys::parse_os_release(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
