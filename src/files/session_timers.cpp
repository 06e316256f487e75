#include "files/session_timers.hpp"

#include <algorithm>

namespace vx::files {

TimerAction SessionTimers::on_time(Clock::time_point now) {
  if (first_request_deadline_ && now >= *first_request_deadline_) {
    first_request_deadline_.reset();
    session_deadline_.reset();
    return TimerAction::close_and_end;
  }
  if (session_deadline_ && now >= *session_deadline_) {
    session_deadline_.reset();
    return TimerAction::close;
  }
  return TimerAction::none;
}

std::optional<SessionTimers::Clock::time_point> SessionTimers::next_deadline() const {
  if (first_request_deadline_ && session_deadline_) {
    return std::min(*first_request_deadline_, *session_deadline_);
  }
  return first_request_deadline_ ? first_request_deadline_ : session_deadline_;
}

}  // namespace vx::files
