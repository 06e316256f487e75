#pragma once
// The system information record: who the device is, what firmware it runs, how long it has been
// up and what its clock says. Built afresh by System::get_system_info() for each registration
// and statistics report.
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

namespace vx::sys {

struct SystemInfo {
  std::string serial_number;
  std::uint64_t up_time = 0;  // milliseconds since boot
  std::string time;           // local time, "Mon, 02 Jan 2006 15:04:05 MST"
  // From the release file; empty when it lacks the key or cannot be read.
  std::string version;
  std::string major;
  std::string minor;
  std::string build;
  std::string build_type;
  std::string version_id;
  double latitude = 0;  // degrees, as configured at start-up
  double longitude = 0;
  std::int64_t ws_timeout = 0;  // seconds

  bool operator==(const SystemInfo&) const = default;
};

// The form the statistics report carries, keys in the order serialNumber, upTime, time, version,
// major, minor, build, buildType, version_id, latitude, longitude, wsTimeout.
boost::json::object to_json(const SystemInfo& info);

// The form the registration attributes carry, keys in the order serialNumber, latitude, longitude,
// upTime, time, version, major, minor, build, buildType, versionId, wsTimeout. The cloud reads the
// release identifier as versionId here and as version_id in the report.
boost::json::object to_attributes(const SystemInfo& info);

}  // namespace vx::sys
