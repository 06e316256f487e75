// One line from the GPS receiver.
#include "gps/nmea.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vx::gps::parse_sentence(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
