#pragma once
// Every fixed duration of the agent's protocols, multiplied by one scale factor (environment
// AGENT_TIME_SCALE, default 1), so that tests run the real binary through minutes of protocol in
// seconds. A scaled duration keeps sub-millisecond precision: 20 ms at scale 0.001 is 20 us.
//
// Durations that come from outside (the configured statistics period, the WebSocket timeout,
// a capture's duration) go through scale() where they are turned into timers.
#include <chrono>
#include <string_view>

namespace vx::core {

class Timing {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // A factor that is not a positive finite number means 1.
  explicit Timing(double factor = 1);
  // From the text of AGENT_TIME_SCALE; absent (nullptr), empty or not a number means 1.
  static Timing from_setting(const char* text);

  double factor() const { return factor_; }
  Duration scale(Duration d) const;

  // Logging.
  Duration syslog_retry_delay() const { return scale(std::chrono::seconds(1)); }

  // Cloud connection.
  Duration reconnect_delay() const { return scale(std::chrono::seconds(10)); }
  Duration handshake_timeout() const { return scale(std::chrono::seconds(20)); }
  Duration ping_watchdog_period() const { return scale(std::chrono::seconds(20)); }
  Duration ping_miss_delay() const { return scale(std::chrono::milliseconds(20)); }
  // A rate-limited log line is written again after this long.
  Duration log_repeat_interval() const { return scale(std::chrono::hours(1)); }
  // Time for the DeactivateAgent notification to be written before the connection closes.
  Duration deactivate_grace() const { return scale(std::chrono::seconds(1)); }

  // Local status API: a connection that sends no whole request, or takes no answer, for this long
  // is closed.
  Duration local_api_idle_timeout() const { return scale(std::chrono::seconds(30)); }
  // Gateway tools (configuration tool, crypto script, usage tool, ifconfig, route, date). Each
  // takes milliseconds on a PC and up to a few seconds on a slow ARM gateway under load; one
  // still running after this long is taken to hang and is stopped, so that the request and the
  // lock waiting for it are freed.
  Duration tool_time_limit() const { return tool_scale(std::chrono::seconds(30)); }
  // Programs of the reload actions (init scripts and the like): a restart stops a daemon, which
  // may wait out time-outs of its own (tunnels torn down, connections drained), and starts it
  // again.
  Duration service_script_time_limit() const { return tool_scale(std::chrono::seconds(120)); }
  // The clock fix resolves the time server and waits for several of its replies, over a cellular
  // link that may have only just come up.
  Duration clock_fix_time_limit() const { return tool_scale(std::chrono::seconds(60)); }
  // Between asking a tool past its limit to end and killing it: time to remove its lock and
  // temporary files.
  Duration tool_stop_grace() const { return scale(std::chrono::seconds(5)); }

  // Configuration store watch: a burst of changes is handled this long after its last event.
  Duration config_watch_quiet_period() const { return scale(std::chrono::seconds(1)); }

  // Statistics.
  Duration stats_period_default() const { return scale(std::chrono::seconds(300)); }
  Duration stats_period_min() const { return scale(std::chrono::seconds(30)); }
  Duration initial_report_delay() const { return scale(std::chrono::seconds(10)); }
  Duration fault_report_delay() const { return scale(std::chrono::seconds(10)); }

  // GPS.
  Duration gps_reopen_delay() const { return scale(std::chrono::seconds(5)); }
  Duration gps_update_period() const { return scale(std::chrono::seconds(300)); }

  // Remote commands: a diagnostic the cloud asked for (a ping without a count never ends by
  // itself) is stopped after this long and answered with what it printed by then, so that no
  // request waits for ever and no program is left running.
  Duration remote_command_time_limit() const { return tool_scale(std::chrono::minutes(10)); }

  // Packet capture.
  Duration capture_size_check_interval() const { return scale(std::chrono::seconds(2)); }

  // VPN administration session.
  Duration vpn_dial_retry_delay() const { return scale(std::chrono::seconds(1)); }
  Duration vpn_tcp_keepalive() const { return scale(std::chrono::seconds(1)); }
  Duration vpn_redial_delay() const { return scale(std::chrono::seconds(5)); }
  Duration vpn_session_setup_timeout() const { return scale(std::chrono::seconds(60)); }
  Duration vpn_auth_attempt_delay() const { return scale(std::chrono::seconds(1)); }
  // A query's reply: the bridge answers in milliseconds, a flush of its configuration to a slow
  // flash disk in a few seconds; a bridge that says nothing for this long is taken to hang.
  Duration vpn_query_timeout() const { return tool_scale(std::chrono::seconds(30)); }

  // VPN bridge.
  Duration bridge_up_check_delay() const { return scale(std::chrono::seconds(5)); }
  // The bridge's start-up is a real program's: on a loaded machine its listener comes up after
  // seconds whatever the scale.
  Duration bridge_listen_check_timeout() const { return program_scale(std::chrono::seconds(1)); }
  Duration bridge_listen_retry_delay() const { return program_scale(std::chrono::seconds(1)); }
  // One run of the bridge's command-line tool: it connects, logs in and runs a handful of
  // commands in a second or two, many more on a loaded machine; one that waits longer (at a
  // prompt it was never meant to show, on a bridge that does not answer) is stopped and its
  // request answered as failed.
  Duration vpncmd_time_limit() const { return program_scale(std::chrono::seconds(30)); }

  // WebSocket stream client.
  Duration stream_pong_wait() const { return scale(std::chrono::seconds(10)); }
  Duration stream_ping_period() const { return scale(std::chrono::seconds(9)); }
  // A TCP, TLS and WebSocket handshake takes what it takes, whatever the scale: like a tool's
  // limit, it goes no lower than a loaded machine may need.
  Duration stream_dial_timeout() const { return tool_scale(std::chrono::seconds(20)); }
  Duration stream_handshake_timeout() const { return tool_scale(std::chrono::seconds(20)); }
  Duration stream_keepalive_pong_timeout() const { return scale(std::chrono::seconds(5)); }
  Duration stream_close_echo_timeout() const { return scale(std::chrono::seconds(2)); }
  Duration stream_close_frame_timeout() const { return scale(std::chrono::seconds(1)); }
  Duration stream_pending_write_check() const { return scale(std::chrono::seconds(1)); }

  // File streaming.
  Duration files_handshake_timeout() const { return scale(std::chrono::seconds(10)); }
  Duration file_session_get_file_timeout() const { return scale(std::chrono::seconds(60)); }
  Duration file_session_close_timeout() const { return scale(std::chrono::seconds(600)); }

  // Remote shell.
  Duration shell_inactivity_limit() const { return scale(std::chrono::minutes(5)); }
  Duration shell_keepalive() const { return scale(std::chrono::seconds(15)); }

 private:
  // A tool is a real program, whose run time does not shrink with the scale: its limits go no
  // lower than what a tool may take on a loaded machine.
  Duration tool_scale(Duration d) const;
  // What a real program takes to start: scaled up, never down.
  Duration program_scale(Duration d) const;

  double factor_;
};

}  // namespace vx::core
