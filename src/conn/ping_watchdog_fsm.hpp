#pragma once
// The decisions of the ping watchdog, apart from its timer: counting the server's pings and the
// periods without one, asking the dispatcher to re-register after each silent period, ending
// after the fourth in a row, and starting again with the next ping. PingWatchdog feeds it pings,
// timer expiries, registrations, connection commands and the dispatcher's requests, and carries
// out its actions; nothing here waits.
//
// The counters follow the dispatcher's rules: a request makes it re-register while at least one
// ping was counted, and it gives the count up once a re-registration is sent with more than two
// misses. A new watchdog starts with the first ping after none is counting (after the fourth
// silent period, or after a registration ended it), whatever the counters say by then.
#include <chrono>
#include <variant>
#include <vector>

namespace vx::conn {

class PingWatchdogFsm {
 public:
  using Clock = std::chrono::steady_clock;

  // `period` (20 seconds, scaled) must be positive.
  explicit PingWatchdogFsm(Clock::duration period) : period_(period) {}

  // Events.
  // A ping arrived; its pong is on the way.
  struct Ping {};
  // The timer set by Start or Arm expired (a ping may have moved the deadline since).
  struct Tick {};
  // A registration after a connect ends the previous connection's watchdog and gives its count
  // up.
  struct Registered {};
  // The connection loop took a command: the misses count from 0 again.
  struct CommandTaken {};
  // The dispatcher took a re-registration request.
  struct RequestTaken {};
  // The dispatcher has put the re-registration that ReRegister asked for on Send.
  struct ReRegistered {};
  using Event = std::variant<Ping, Tick, Registered, CommandTaken, RequestTaken, ReRegistered>;

  // Actions.
  // Start the watchdog's timer task, due at `deadline`.
  struct Start {
    Clock::time_point deadline;
  };
  // The timer task sleeps until `deadline`, then reports Tick. Without Arm after a Tick, it ends.
  struct Arm {
    Clock::time_point deadline;
  };
  // A ping was counted; `count` pings so far.
  struct Counted {
    int count = 0;
  };
  // Ask the dispatcher to re-register, after `miss` periods without a ping; `last` when the
  // watchdog ends with this request (its timer task ends once the request is taken).
  struct Request {
    int miss = 0;
    bool last = false;
  };
  // End the timer task, withdrawing a request the dispatcher has not taken yet.
  struct Stop {};
  // The dispatcher sends a re-registration, then reports ReRegistered.
  struct ReRegister {};
  using Action = std::variant<Start, Arm, Counted, Request, Stop, ReRegister>;
  using Actions = std::vector<Action>;

  Actions on(const Event& event, Clock::time_point now);

  // Consecutive periods without a ping.
  int ping_miss() const { return ping_miss_; }
  // Pings counted since the watchdog started, until a registration or the dispatcher gives the
  // count up; requests re-register only while it is above 0.
  int ping_count() const { return ping_count_; }

 private:
  Actions handle(Ping, Clock::time_point now);
  Actions handle(Tick, Clock::time_point now);
  Actions handle(Registered, Clock::time_point now);
  Actions handle(CommandTaken, Clock::time_point now);
  Actions handle(RequestTaken, Clock::time_point now);
  Actions handle(ReRegistered, Clock::time_point now);

  Clock::duration period_;
  // A watchdog is counting; its timer is due at deadline_.
  bool counting_ = false;
  Clock::time_point deadline_;
  int ping_miss_ = 0;
  int ping_count_ = 0;
};

}  // namespace vx::conn
