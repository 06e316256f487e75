#pragma once
#include <string>
#include <string_view>

namespace vx::agent {

// The /files and /streams endpoints live beside /manager on the same server.
struct DerivedUrls {
  std::string files;
  std::string streams;
};

// Replaces the first "/manager" of the URL; a URL without it is used unchanged for both.
DerivedUrls derive_urls(std::string_view manager_url);

}  // namespace vx::agent
