#pragma once
// The runner of the gateway's tools for every service: the configuration tool, the password
// crypto script, the usage tool, the network report tools, date and ntpdate, and the programs of
// the reload actions. It runs at most a few at a time, so that a burst of cloud requests does not
// fork a tool for each request at once, and each within a time limit (see core::TimeLimit), so
// that a hung tool cannot hold up for ever the request, and the configuration lock, waiting for
// it.
//
// A run first waits for a free slot; the time limit counts from the tool's start. A slot is held
// only while its tool runs, never while the caller waits for anything else (a lock, the cloud),
// so slots cannot take part in a deadlock.
//
// Start-up makes the one runner and lends it to every service; it must outlive them. Any task of
// the loop may call it, concurrently with itself.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"
#include "core/semaphore.hpp"
#include "core/timing.hpp"

namespace vx::core {

struct ToolLimits {
  TimeLimit tool;
  TimeLimit service_script;

  // The agent's limits, from its timing.
  static ToolLimits from(const Timing& timing);
};

class ToolRunner {
 public:
  // Few enough for a two-core gateway to stay responsive, enough that one slow tool does not
  // keep every other request waiting.
  static constexpr std::size_t kMaxRunning = 4;

  explicit ToolRunner(const ToolLimits& limits = ToolLimits::from(Timing()),
                      std::size_t max_running = kMaxRunning);

  // core::run() within the tool time limit, or within `options.limit` when that is set.
  asio::awaitable<RunResult> run(std::string program, std::vector<std::string> args,
                                 RunOptions options = {});

  // Runs a program that starts or restarts services (an init script) within the service-script
  // time limit, its standard streams on the null device, so that a daemon it leaves behind holds
  // nothing the wait depends on. Fails with why it could not start or that it ran out of time.
  asio::awaitable<Expected<ExitStatus>> run_service_script(std::string program,
                                                           std::vector<std::string> args);

 private:
  ToolLimits limits_;
  Semaphore slots_;
};

}  // namespace vx::core
