#pragma once
// The agent's version record, stamped at build time.
#include <string>

namespace vx::agent {

struct VersionInfo {
  std::string version;
  std::string build_id;
  std::string vcs_id;
  std::string build_time;

  // Four lines, each ended by a line feed.
  std::string to_string() const;
};

VersionInfo version_info();

}  // namespace vx::agent
