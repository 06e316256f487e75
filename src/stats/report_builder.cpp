#include "stats/report_builder.hpp"

#include <utility>

#include "log/log.hpp"
#include "stats/init_stats_data.hpp"
#include "stats/network_entries.hpp"
#include "sys/system_info.hpp"

namespace vx::stats {

namespace json = boost::json;

ReportBuilder::ReportBuilder(sys::System& system, StatsSources sources, api::StateFile& state_file,
                             const conn::DisconnectReason& dc_reason,
                             std::function<bool()> allow_tunnel, std::string radio_model_file)
    : system_(system),
      sources_(std::move(sources)),
      state_file_(state_file),
      dc_reason_(dc_reason),
      allow_tunnel_(std::move(allow_tunnel)),
      radio_model_file_(std::move(radio_model_file)) {}

boost::asio::awaitable<json::object> ReportBuilder::get_stats_data() const {
  json::object data;
  data["system"] = sys::to_json(system_.get_system_info());
  const json::object interfaces = co_await sources_.interfaces();
  const json::object routes = co_await sources_.routes();
  data["lan"] = lan_interface(interfaces);
  data["wan"] = wan_interface(interfaces);
  data["gateway"] = default_gateway(routes);
  data["cell"] = co_await sources_.cell_data();
  data["allowTunnel"] = allow_tunnel_();
  data["deviceStates"] = device_states();
  data["debugInfo"] = sources_.debug_info();
  data["lastDisConnectTime"] = dc_reason_.timestamp_disconnect;
  data["lastDisConnectReason"] = dc_reason_.reason_for_disconnect;

  log::notice("WSSCONN: lastDisConnectTime:  ", dc_reason_.timestamp_disconnect);
  log::notice("WSSCONN: lastDisConnectReason:  ", dc_reason_.reason_for_disconnect);
  log::notice("WSSCONN: statsNotify ");
  log::notice("data is ", data);
  co_return data;
}

json::object ReportBuilder::get_init_stats_data() const {
  return stats::get_init_stats_data(sources_.device_identity(), radio_model_file_);
}

json::value ReportBuilder::device_states() const {
  const auto info = state_file_.read();
  if (!info || !info->remote_commands) return nullptr;
  json::object states;
  for (const auto& [key, value] : *info->remote_commands) states[key] = value;
  return states;
}

}  // namespace vx::stats
