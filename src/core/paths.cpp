#include "core/paths.hpp"

#include <utility>

namespace vx::core {

namespace {

// "/tmp/sb/" and "/tmp/sb" are the same root; "" and "/" are the real one.
std::string normal_root(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) root = "/";
  return root;
}

}  // namespace

Paths::Paths(std::string root) : root_(normal_root(std::move(root))) {}

std::string Paths::resolve(std::string_view path) const {
  if (root_ == "/" || !path.starts_with('/')) return std::string(path);
  std::string resolved = root_;
  resolved += path;
  return resolved;
}

}  // namespace vx::core
