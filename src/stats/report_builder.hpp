#pragma once
// Builds the statistics reports afresh from their sources for every report. The periodic loop,
// the delayed report and the request handlers may build concurrently; building only reads.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <string>

#include "api/state_file.hpp"
#include "conn/disconnect_reason.hpp"
#include "stats/stats_sources.hpp"
#include "sys/system.hpp"

namespace vx::stats {

class ReportBuilder {
 public:
  // Everything given by reference outlives the builder; `dc_reason` is the connection's own
  // record, read as it stands at each report; so is `allow_tunnel`, since the bridge's set-up may
  // end after the notifier is built.
  ReportBuilder(sys::System& system, StatsSources sources, api::StateFile& state_file,
                const conn::DisconnectReason& dc_reason, std::function<bool()> allow_tunnel,
                std::string radio_model_file);

  // The periodic report: keys system, lan, wan, gateway, cell, allowTunnel, deviceStates,
  // debugInfo, lastDisConnectTime, lastDisConnectReason. No failing source keeps it from being
  // built: each contributes its empty value.
  boost::asio::awaitable<boost::json::object> get_stats_data() const;

  // The initial report: keys imei, phone, radio, firmwareCarrier, radioCardModel, sn.
  boost::json::object get_init_stats_data() const;

 private:
  // The remote-command permissions granted on the gateway; null when the state file cannot be
  // read.
  boost::json::value device_states() const;

  sys::System& system_;
  StatsSources sources_;
  api::StateFile& state_file_;
  const conn::DisconnectReason& dc_reason_;
  std::function<bool()> allow_tunnel_;
  std::string radio_model_file_;
};

}  // namespace vx::stats
