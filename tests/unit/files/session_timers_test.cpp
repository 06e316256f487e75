#include "files/session_timers.hpp"

#include <gtest/gtest.h>

namespace vx::files {
namespace {

using Clock = SessionTimers::Clock;
using std::chrono::seconds;

enum class Event { get_file, clean, time };

struct Step {
  Event event;
  int at_seconds;  // for time events
  TimerAction expected;
};

TEST(SessionTimers, DecideFromEventSequences) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<int> deadline_after;  // seconds from the start; none when nothing is armed
  };
  const std::vector<Case> cases = {
      {"no request in time closes and ends", {{Event::time, 60, TimerAction::close_and_end}}, {}},
      {"early wake-up does nothing", {{Event::time, 59, TimerAction::none}}, 60},
      {"a request stops the first timer",
       {{Event::get_file, 0, TimerAction::none}, {Event::time, 60, TimerAction::none}},
       600},
      {"session timeout closes and waits on",
       {{Event::get_file, 0, TimerAction::none}, {Event::time, 600, TimerAction::close}},
       {}},
      {"after the session timeout a close still ends",
       {{Event::get_file, 0, TimerAction::none},
        {Event::time, 600, TimerAction::close},
        {Event::clean, 0, TimerAction::end}},
       {}},
      {"close ends at once", {{Event::clean, 0, TimerAction::end}}, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    SessionTimers timers(start, seconds(60), seconds(600));
    for (const auto& step : c.steps) {
      TimerAction got = TimerAction::none;
      switch (step.event) {
        case Event::get_file:
          got = timers.on_get_file();
          break;
        case Event::clean:
          got = timers.on_clean();
          break;
        case Event::time:
          got = timers.on_time(start + seconds(step.at_seconds));
          break;
      }
      EXPECT_EQ(got, step.expected);
    }
    const auto next = timers.next_deadline();
    ASSERT_EQ(next.has_value(), c.deadline_after.has_value());
    if (next) EXPECT_EQ(*next, start + seconds(*c.deadline_after));
  }
}

}  // namespace
}  // namespace vx::files
