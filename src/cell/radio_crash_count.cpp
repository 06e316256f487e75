#include "cell/radio_crash_count.hpp"

#include <sstream>

#include "cell/decimal.hpp"
#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::cell {

namespace {

// One number with some white space around it.
constexpr std::size_t kCountFileLimit = 4096;

}  // namespace

boost::json::object to_json(const DebugInfo& info) {
  return boost::json::object{{"radioCrashCount", info.radio_crash_count}};
}

std::int32_t read_radio_crash_count(const std::string& path) {
  auto opened = core::FileReader::open(path);
  if (!opened) {
    log::errorf("Unable to load file: %s", path);
    return 0;
  }
  // A file that cannot be read to its end, or goes on far past one number, is no count either.
  const auto text = (*opened)->read_rest(kCountFileLimit);
  if (!text) {
    log::debugf("Malformed stats file: %v", text.error());
    return 0;
  }
  std::istringstream file(*text);
  std::int32_t count = 0;
  int words = 0;
  for (std::string word; file >> word; ++words) {
    const Decimal number = parse_decimal(word, 32);
    if (number.error != DecimalError::none) {
      log::debugf("Malformed stats file: %v",
                  core::gofmt("strconv.ParseInt: parsing %q: %s", word,
                              number.error == DecimalError::out_of_range ? "value out of range"
                                                                         : "invalid syntax"));
      return 0;
    }
    count = static_cast<std::int32_t>(number.value);
  }
  if (words > 1) {
    log::debug("Malformed stats file");
    return 0;
  }
  return count;
}

}  // namespace vx::cell
