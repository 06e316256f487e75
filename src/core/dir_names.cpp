#include "core/dir_names.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vx::core {

Expected<std::vector<std::string>> dir_names(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  if (ec) return fail(ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vx::core
