#pragma once
// The bridge's two programs: its service control (start, stop) and its command-line tool, which
// runs the commands the cloud sends for a tunnel. The bridge operations use them through this
// interface so that their tests can stand in a fake for the programs.
//
// One task (the tunnel worker, or start-up before it) uses it at a time.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

class BridgeControl {
 public:
  virtual ~BridgeControl() = default;
  // Makes sure the bridge process runs and listens.
  virtual asio::awaitable<Expected<void>> start() = 0;
  virtual asio::awaitable<Expected<void>> stop() = 0;
  // Runs the commands with the command-line tool; what it printed. The output echoes the
  // commands, credentials included: it is never logged.
  virtual asio::awaitable<Expected<std::string>> run_commands(
      std::vector<std::string> commands) = 0;
};

// The output checks of the service control: the lines joined by blanks, lower-cased, searched
// for the pattern of the kind.
enum class OutputKind { bridge_start, bridge_already_started, bridge_stop };
bool verify_output(std::string_view output, OutputKind kind);

struct BridgeControlSettings {
  const core::Paths& paths;
  const core::Timing& timing;
  // The bridge's administrator password; empty when it has none.
  std::string password;
  // Where the process table is; the real one but in tests.
  std::string proc_dir = "/proc";
};

std::unique_ptr<BridgeControl> make_bridge_control(const asio::any_io_executor& executor,
                                                   BridgeControlSettings settings);

}  // namespace vx::tunnel
