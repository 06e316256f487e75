#pragma once
// The gateway configuration as the agent handles it everywhere: section name to (key name to
// text), a setting addressed as "section/key".
#include <string_view>

#include "core/mask.hpp"

namespace vx::cfg {

using Settings = core::SettingsMap;

// The gateway keeps these two settings (the web interface credentials) in a store of their own;
// every other setting is public.
inline bool is_private_setting(std::string_view section, std::string_view key) {
  return section == "web" && (key == "pass" || key == "uname");
}

}  // namespace vx::cfg
