#pragma once
// Runs an action on every exit from a scope, however it is left: the "action done on every exit"
// of a task, for state that must not stay set when a coroutine ends early or throws.
//
//   busy_ = true;
//   const core::ScopeExit done([this] { busy_ = false; });
#include <utility>

namespace vx::core {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { action_(); }

 private:
  F action_;
};

}  // namespace vx::core
