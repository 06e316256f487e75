#pragma once
// `shell <device>`: an interactive login session on a device, relayed between the operator's
// terminal and the device's /streams connection.
//
// The session is opened and started with /manager requests; the operator's terminal is put in
// raw mode, so every key (Ctrl-C included) goes to the device, and told the device's terminal
// size at once and after every window change. Event lines wait while the shell owns the
// terminal. The session ends when the device closes its /streams connection (logout, a killed
// session, a lost link), at the end of input, or on SIGINT, SIGTERM or SIGHUP to vx-cloud; the
// terminal is restored on every one of these ends.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <functional>
#include <string>

#include "events.hpp"
#include "server.hpp"
#include "signals.hpp"

namespace vx::cloudsim {

struct ShellContext {
  Server& server;
  EventLog& events;
  SignalWatch& signals;
  // A fresh request id for each request sent.
  std::function<std::string()> next_request_id;
};

// Runs the session on `input`, the console's input; `typed_ahead` holds what was read past the
// command line and goes to the device first. False when vx-cloud is to quit: a signal ended the
// shell.
boost::asio::awaitable<bool> run_shell(ShellContext context, std::string target,
                                       boost::asio::posix::stream_descriptor& input,
                                       std::string typed_ahead);

}  // namespace vx::cloudsim
