// The configuration tool's dump output, as the configuration store reads it after every change.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cfg/dump_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vx::cfg::parse_dump(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
