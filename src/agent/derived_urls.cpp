#include "agent/derived_urls.hpp"

namespace vx::agent {

namespace {

std::string replace_first(std::string_view url, std::string_view from, std::string_view to) {
  std::string out(url);
  if (auto pos = out.find(from); pos != std::string::npos) out.replace(pos, from.size(), to);
  return out;
}

}  // namespace

DerivedUrls derive_urls(std::string_view manager_url) {
  return {replace_first(manager_url, "/manager", "/files"),
          replace_first(manager_url, "/manager", "/streams")};
}

}  // namespace vx::agent
