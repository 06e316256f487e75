#include "agent/version.hpp"

#include "agent/version_values.hpp"

namespace vx::agent {

std::string VersionInfo::to_string() const {
  return "Version: " + version + "\nBuildId: " + build_id + "\nVcsId: " + vcs_id +
         "\nBuildTime: " + build_time + "\n";
}

VersionInfo version_info() {
  return {kVersion, kBuildId, kVcsId, kBuildTime};
}

}  // namespace vx::agent
