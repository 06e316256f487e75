#include "cfg/dump_generator.hpp"

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::cfg {
namespace {

bool fits_on_one_line(const std::string& text) {
  return text.find('\n') == std::string::npos;
}

Expected<void> check_storable(const Settings& settings) {
  for (const auto& [section, keys] : settings) {
    for (const auto& [key, value] : keys) {
      if (!fits_on_one_line(section) || !fits_on_one_line(key) || !fits_on_one_line(value)) {
        return fail(core::gofmt("Invalid setting %q: a line feed cannot be stored",
                                core::gofmt("%s/%s", section, key)));
      }
    }
  }
  return {};
}

}  // namespace

Expected<GeneratedLines> generate_lines(const Settings& settings) {
  if (auto storable = check_storable(settings); !storable) return tl::unexpected(storable.error());
  log::infof("Generating data from map (size=%d)", settings.size());
  GeneratedLines lines;
  for (const auto& [section, keys] : settings) {
    for (const auto& [key, value] : keys) {
      const bool is_private = is_private_setting(section, key);
      const auto shown = is_private && !value.empty() ? std::string(core::kSecretMask) : value;
      log::infof("Generating line: %s", core::gofmt("%s/%s=%s\n", section, key, shown));
      (is_private ? lines.private_lines : lines.public_lines) +=
          core::gofmt("%s/%s=%s\n", section, key, value);
    }
  }
  return lines;
}

}  // namespace vx::cfg
