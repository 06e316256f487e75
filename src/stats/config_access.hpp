#pragma once
// What the statistics notifier needs of the configuration service: one setting, change
// callbacks and the activation events. Start-up fills it from the service; every member must be
// set and callable for the life of the notifier.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "core/chan.hpp"
#include "core/error.hpp"

namespace vx::stats {

using ConfigChangeCallback = std::function<boost::asio::awaitable<void>()>;

struct ConfigAccess {
  // The value of section/key, or why there is none.
  std::function<boost::asio::awaitable<Expected<std::string>>(std::string section, std::string key)>
      get_value;
  // Registers a callback run after each configuration change; returns its id.
  std::function<std::uint64_t(ConfigChangeCallback callback)> add_handler;
  std::function<void(std::uint64_t id)> remove_handler;
  // The channel on which a value arrives each time the agent becomes activated. Asked afresh on
  // every wait.
  std::function<core::Chan<bool>()> get_activation_info;
};

}  // namespace vx::stats
