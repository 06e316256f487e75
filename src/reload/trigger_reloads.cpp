#include "reload/trigger_reloads.hpp"

#include <utility>

#include "reload/action.hpp"
#include "reload/do_reload.hpp"
#include "reload/rules.hpp"

namespace vx::reload {

namespace {

std::set<Action> needed_actions(const ChangedKeys& changes) {
  std::set<Action> actions;
  for (const auto& [section, keys] : changes) {
    for (const auto& key : keys) {
      if (auto action = config_to_reload(section, key)) actions.insert(*action);
    }
  }
  return actions;
}

}  // namespace

boost::asio::awaitable<Expected<void>> trigger_reloads(ChangedKeys changes, OnReboot on_reboot,
                                                       core::Paths paths, core::ToolRunner& tools) {
  const std::set<Action> actions = needed_actions(changes);
  if (actions.contains(Action::kReboot)) {
    co_await on_reboot();
    co_return co_await do_reload(Action::kReboot, std::move(paths), tools);
  }
  for (const Action action : actions) {
    auto done = co_await do_reload(action, paths, tools);
    if (!done) co_return done;
  }
  co_return Expected<void>{};
}

}  // namespace vx::reload
