#include "stats/init_stats_data.hpp"

#include "core/file_reader.hpp"
#include "log/log.hpp"

namespace vx::stats {

namespace {

// The kernel gives a USB product name at most one page.
constexpr std::size_t kProductNameLimit = 4096;

std::string_view trimmed(std::string_view text, char c) {
  const auto first = text.find_first_not_of(c);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(c) - first + 1);
}

}  // namespace

std::string zero_trimmed(std::string_view field) {
  return std::string(trimmed(field, '\0'));
}

std::string read_radio_card_model(const std::string& path) {
  const auto text = core::read_file(path, kProductNameLimit);
  if (!text) {
    // The gateway's own path, whatever root the agent runs under.
    log::error("Failed to read /sys/bus/usb/devices/1-2/product");
    return {};
  }
  return std::string(trimmed(*text, '\n'));
}

boost::json::object get_init_stats_data(const DeviceIdentity& identity,
                                        const std::string& radio_model_file) {
  return boost::json::object{{"imei", zero_trimmed(identity.imei_no)},
                             {"phone", zero_trimmed(identity.phone_no)},
                             {"radio", zero_trimmed(identity.radio_fw_ver)},
                             {"firmwareCarrier", zero_trimmed(identity.firmware_carrier)},
                             {"radioCardModel", read_radio_card_model(radio_model_file)},
                             {"sn", zero_trimmed(identity.serial_no_unit)}};
}

}  // namespace vx::stats
