#include "agent/stats_wiring.hpp"

#include "cell/cell_data.hpp"
#include "cell/device_stats.hpp"
#include "cell/radio_crash_count.hpp"
#include "netinfo/interface_data.hpp"
#include "netinfo/network_tables.hpp"
#include "netinfo/route_entry.hpp"

namespace vx::agent {

namespace asio = boost::asio;

namespace {

template <std::size_t N>
std::string field_text(const std::array<std::uint8_t, N>& field) {
  return {field.begin(), field.end()};
}

}  // namespace

stats::StatsSources gateway_stats_sources(const core::Paths& paths, core::ToolRunner& tools) {
  stats::StatsSources sources;
  sources.interfaces = [paths, &tools]() -> asio::awaitable<boost::json::object> {
    co_return netinfo::to_json(co_await netinfo::get_interfaces(paths, tools));
  };
  sources.routes = [paths, &tools]() -> asio::awaitable<boost::json::object> {
    co_return netinfo::to_json(co_await netinfo::get_routes(paths, tools));
  };
  sources.cell_data = [paths, &tools]() -> asio::awaitable<boost::json::object> {
    co_return cell::to_json(co_await cell::get_cell_data(paths, tools));
  };
  sources.debug_info = [paths] {
    return cell::to_json(
        cell::DebugInfo{cell::read_radio_crash_count(paths.radio_crash_count_file())});
  };
  sources.device_identity = [paths] {
    const auto stat = cell::get_device_stats(paths.ser_encap_stat_file()).device_stats;
    return stats::DeviceIdentity{field_text(stat.imei_no), field_text(stat.phone_no),
                                 field_text(stat.radio_fw_ver), field_text(stat.firmware_carrier),
                                 field_text(stat.serial_no_unit)};
  };
  return sources;
}

stats::ConfigAccess stats_config_access(cfgsvc::Config& config) {
  return {
      [&config](std::string section, std::string key) {
        return config.get_value(std::move(section), std::move(key));
      },
      [&config](stats::ConfigChangeCallback callback) {
        return config.add_handler(std::move(callback));
      },
      [&config](std::uint64_t id) { config.remove_handler(id); },
      [&config] { return config.get_activation_info(); },
  };
}

}  // namespace vx::agent
