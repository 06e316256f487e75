#pragma once
// The entry names of a directory, as the gateway's tools list them: sorted by name, without "."
// and "..". Blocking (a directory of unknown size): run it on the blocking pool.
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vx::core {

// Fails with the system's reason when the directory cannot be read.
Expected<std::vector<std::string>> dir_names(const std::string& dir);

}  // namespace vx::core
