#pragma once
// The watchdog fault that the gateway records in a file (/vtrx/etc/watchdog_fault) for the agent
// to report once: its first line says why, its modification time when.
#include <boost/json/object.hpp>
#include <optional>
#include <string>

namespace vx::stats {

// {"timestamp": modification time in whole seconds since the epoch, "reason": the first line
// without white space at either end}. Nothing when there is no file, which is the normal case
// and not logged, or, after an error log, when it cannot be opened. A first line without a line
// feed is logged as a read error and still reported; so is one that goes on past 4 KiB, cut
// there. Should the file's status be unreadable, the
// fault is still reported, stamped with the time it was read.
std::optional<boost::json::object> read_fault_report(const std::string& path);

// Deletes the file once its fault has been reported, so that it is not reported again; a
// failure is logged.
void remove_fault_file(const std::string& path);

}  // namespace vx::stats
