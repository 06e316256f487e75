#pragma once
// The facade onto the gateway itself: the device's identity, its system information, interface
// state changes, reboot and the reset of the cellular data-usage counters.
//
// Start-up makes one and hands it to the dispatcher (registration, Reboot, ResetCellStats), the
// configuration service, the statistics notifier, the firmware upgrade and the file and shell
// sessions. It never changes after construction, so any task may call it at any time; every
// call runs on the loop thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/tool_runner.hpp"
#include "sys/system_info.hpp"

namespace vx::sys {

class System {
 public:
  virtual ~System() = default;

  virtual std::string get_serial_number() const = 0;
  // Reads the clock, the uptime and the release file afresh; never fails (what cannot be read is
  // logged and left empty or 0).
  virtual SystemInfo get_system_info() const = 0;
  // get_system_info() in the form the registration attributes carry.
  boost::json::object get_system_info_as_map() const { return to_attributes(get_system_info()); }
  // A new hand-off channel on which a link monitor of its own announces every interface state
  // change with `true`, for the life of the process. The monitor waits until the value is taken.
  virtual core::Chan<bool> interface_state() = 0;
  // Starts the gateway's reboot script and leaves it running. The error says why it could not.
  virtual boost::asio::awaitable<Expected<void>> reboot() = 0;
  // Has the usage tool start a new usage period; the next statistics report shows it.
  virtual boost::asio::awaitable<Expected<void>> reset_cell_stats() = 0;
};

// What start-up tells the facade; reported as given in every system information record.
struct SystemParams {
  std::string serial_number;
  std::string tenant_id;  // the owning account: kept, never reported
  double latitude = 0;    // degrees
  double longitude = 0;
  std::int64_t ws_timeout = 0;  // WebSocket send/receive timeout, seconds
};

// The link monitor behind interface_state(): runs for the life of the process, sending `true`
// on `changes` for each change. It is called once per interface_state() call, and its coroutine
// is spawned on the facade's executor.
using InterfaceMonitor = std::function<boost::asio::awaitable<void>(core::Chan<bool> changes)>;

// Gateway files and tools are found through `paths`; the tools that are waited for run through
// `tools`, which must outlive the facade; `executor` runs the link monitors and reaps the reboot
// script. Without a `monitor` the channels of interface_state() never deliver, which is also what
// a monitor that cannot open its socket amounts to.
std::unique_ptr<System> make_system(boost::asio::any_io_executor executor, const core::Paths& paths,
                                    core::ToolRunner& tools, SystemParams params,
                                    InterfaceMonitor monitor = {});

}  // namespace vx::sys
