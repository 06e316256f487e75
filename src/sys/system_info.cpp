#include "sys/system_info.hpp"

namespace vx::sys {

boost::json::object to_json(const SystemInfo& info) {
  boost::json::object out;
  out.reserve(12);
  out.emplace("serialNumber", info.serial_number);
  out.emplace("upTime", info.up_time);
  out.emplace("time", info.time);
  out.emplace("version", info.version);
  out.emplace("major", info.major);
  out.emplace("minor", info.minor);
  out.emplace("build", info.build);
  out.emplace("buildType", info.build_type);
  out.emplace("version_id", info.version_id);
  out.emplace("latitude", info.latitude);
  out.emplace("longitude", info.longitude);
  out.emplace("wsTimeout", info.ws_timeout);
  return out;
}

boost::json::object to_attributes(const SystemInfo& info) {
  boost::json::object out;
  out.reserve(12);
  out.emplace("serialNumber", info.serial_number);
  out.emplace("latitude", info.latitude);
  out.emplace("longitude", info.longitude);
  out.emplace("upTime", info.up_time);
  out.emplace("time", info.time);
  out.emplace("version", info.version);
  out.emplace("major", info.major);
  out.emplace("minor", info.minor);
  out.emplace("build", info.build);
  out.emplace("buildType", info.build_type);
  out.emplace("versionId", info.version_id);
  out.emplace("wsTimeout", info.ws_timeout);
  return out;
}

}  // namespace vx::sys
