#include "cell/cell_data.hpp"

#include "cell/device_stats.hpp"

namespace vx::cell {

boost::json::object to_json(const CellData& data) {
  boost::json::object out;
  out.reserve(12);
  out.emplace("signalLevel", data.signal_level);
  out.emplace("networkName", data.network_name);
  out.emplace("networkType", data.network_type);
  out.emplace("linkTime", data.link_time);
  out.emplace("currentUsage", data.current_usage);
  out.emplace("previousUsage", data.previous_usage);
  out.emplace("disconnectCount", data.disconnect_count);
  out.emplace("lastUpdate", data.last_update);
  out.emplace("todayUsage", data.today_usage);
  out.emplace("yesterdayUsage", data.yesterday_usage);
  out.emplace("sinceConnectedRX", data.since_connected_rx);
  out.emplace("sinceConnectedTX", data.since_connected_tx);
  return out;
}

CellData make_cell_data(const NetworkInfo& link, const LinkDetails& details) {
  CellData data;
  data.signal_level = link.signal_level;
  data.network_name = zero_trimmed(link.network_name);
  data.network_type = zero_trimmed(link.conn_type);
  data.link_time = detail(details, "linkTime");
  data.current_usage = detail(details, "currentUsage");
  data.previous_usage = detail(details, "previousUsage");
  data.disconnect_count = detail(details, "disconnectCount");
  data.last_update = detail(details, "lastUpdate");
  data.today_usage = detail(details, "todayUsage");
  data.yesterday_usage = detail(details, "yesterdayUsage");
  data.since_connected_rx = detail(details, "sinceConnectedRX");
  data.since_connected_tx = detail(details, "sinceConnectedTX");
  return data;
}

boost::asio::awaitable<CellData> get_cell_data(core::Paths paths, core::ToolRunner& tools) {
  const SharedStat stat = get_device_stats(paths.ser_encap_stat_file());
  const LinkDetails details = co_await get_link_details(tools, paths.usage_modify());
  co_return make_cell_data(stat.cellular_stats, details);
}

}  // namespace vx::cell
