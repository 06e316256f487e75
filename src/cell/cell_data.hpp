#pragma once
// The cellular link record of the statistics report: signal, operator and network type from the
// shared statistics block, usage counters from the usage tool. Read afresh on every call.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

#include "cell/link_details.hpp"
#include "cell/shared_stat.hpp"
#include "core/paths.hpp"
#include "core/tool_runner.hpp"

namespace vx::cell {

struct CellData {
  std::int32_t signal_level = 0;
  std::string network_name;
  std::string network_type;
  std::int64_t link_time = 0;  // seconds since the link came up
  std::int64_t current_usage = 0;
  std::int64_t previous_usage = 0;
  std::int64_t disconnect_count = 0;
  std::int64_t last_update = 0;
  std::int64_t today_usage = 0;
  std::int64_t yesterday_usage = 0;
  std::int64_t since_connected_rx = 0;
  std::int64_t since_connected_tx = 0;

  bool operator==(const CellData&) const = default;
};

// Keys in the order signalLevel, networkName, networkType, linkTime, currentUsage, previousUsage,
// disconnectCount, lastUpdate, todayUsage, yesterdayUsage, sinceConnectedRX, sinceConnectedTX.
boost::json::object to_json(const CellData& data);

CellData make_cell_data(const NetworkInfo& link, const LinkDetails& details);

// Reads the block (paths.ser_encap_stat_file()) and runs the usage tool (paths.usage_modify())
// through `tools`; what cannot be read is logged and reported as 0 or empty.
boost::asio::awaitable<CellData> get_cell_data(core::Paths paths, core::ToolRunner& tools);

}  // namespace vx::cell
