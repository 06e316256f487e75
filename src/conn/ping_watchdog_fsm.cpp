#include "conn/ping_watchdog_fsm.hpp"

namespace vx::conn {

PingWatchdogFsm::Actions PingWatchdogFsm::on(const Event& event, Clock::time_point now) {
  return std::visit([this, now](auto e) { return handle(e, now); }, event);
}

PingWatchdogFsm::Actions PingWatchdogFsm::handle(Ping, Clock::time_point now) {
  ping_miss_ = 0;
  deadline_ = now + period_;
  if (counting_) return {Counted{++ping_count_}};
  counting_ = true;
  ping_count_ = 1;
  return {Start{deadline_}, Counted{ping_count_}};
}

PingWatchdogFsm::Actions PingWatchdogFsm::handle(Tick, Clock::time_point now) {
  if (!counting_) return {};
  // A ping since the timer was set moved the deadline.
  if (now < deadline_) return {Arm{deadline_}};
  if (ping_miss_ > 2) {
    counting_ = false;
    return {Request{ping_miss_, true}};
  }
  ++ping_miss_;
  // The period keeps its rhythm; periods lost while a request waited for the dispatcher are
  // skipped, not made up for in a burst.
  deadline_ += ((now - deadline_) / period_ + 1) * period_;
  return {Request{ping_miss_, false}, Arm{deadline_}};
}

PingWatchdogFsm::Actions PingWatchdogFsm::handle(Registered, Clock::time_point) {
  if (ping_count_ == 0) return {};
  ping_count_ = 0;
  counting_ = false;
  return {Stop{}};
}

PingWatchdogFsm::Actions PingWatchdogFsm::handle(CommandTaken, Clock::time_point) {
  ping_miss_ = 0;
  return {};
}

PingWatchdogFsm::Actions PingWatchdogFsm::handle(RequestTaken, Clock::time_point) {
  if (ping_count_ < 1) return {};
  return {ReRegister{}};
}

PingWatchdogFsm::Actions PingWatchdogFsm::handle(ReRegistered, Clock::time_point) {
  if (ping_miss_ > 2) ping_count_ = 0;
  return {};
}

}  // namespace vx::conn
