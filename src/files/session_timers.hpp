#pragma once
// When a file session's two timers close its /files connection: the first-request timer (no
// GetFile within its time after the opening: close and stop watching) and the session timer (the
// session not closed in time: close, then keep waiting for the session's end). Pure: the timer
// task feeds it what happened and carries out what it answers.
#include <chrono>
#include <optional>

namespace vx::files {

enum class TimerAction {
  none,
  close_and_end,  // first-request timeout: close the connection; the task ends
  close,          // session timeout: close the connection; the task waits on
  end,            // the session was closed: stop both timers; the task ends
};

class SessionTimers {
 public:
  using Clock = std::chrono::steady_clock;

  SessionTimers(Clock::time_point now, Clock::duration first_request, Clock::duration session)
      : first_request_deadline_(now + first_request), session_deadline_(now + session) {}

  TimerAction on_get_file() {
    first_request_deadline_.reset();
    return TimerAction::none;
  }
  TimerAction on_clean() { return TimerAction::end; }
  // Called when the earliest deadline may have passed.
  TimerAction on_time(Clock::time_point now);

  // The earliest deadline still armed; none once both have fired or stopped.
  std::optional<Clock::time_point> next_deadline() const;

 private:
  std::optional<Clock::time_point> first_request_deadline_;
  std::optional<Clock::time_point> session_deadline_;
};

}  // namespace vx::files
