#pragma once
// Which action makes a changed configuration setting take effect. Section and key names are
// compared exactly, letter case included: "LAN" is not "lan".
#include <optional>
#include <string_view>

#include "reload/action.hpp"

namespace vx::reload {

// The action that a change of `section`/`key` needs; none when the service reads the setting
// anew by itself or no service uses it.
std::optional<Action> config_to_reload(std::string_view section, std::string_view key);

}  // namespace vx::reload
