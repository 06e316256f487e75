// The ping watchdog's decisions, as tables of event sequences: each step gives an event, the
// time it happens (seconds from the start) and the actions the machine must answer, in order.
#include "conn/ping_watchdog_fsm.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/event_table.hpp"

namespace vx::conn {
namespace {

using namespace std::chrono_literals;
using W = PingWatchdogFsm;

const W::Clock::time_point kStart = W::Clock::time_point{} + 1h;

std::string seconds_from_start(W::Clock::time_point t) {
  return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(t - kStart).count());
}

std::string text(const W::Actions& actions) {
  return testing::describe_all(
      actions,
      testing::Overloaded{
          [](const W::Start& a) { return "Start until " + seconds_from_start(a.deadline); },
          [](const W::Arm& a) { return "Arm until " + seconds_from_start(a.deadline); },
          [](const W::Counted& a) { return fmt::format("Counted {}", a.count); },
          [](const W::Request& a) {
            return fmt::format("Request after {} misses{}", a.miss, a.last ? ", last" : "");
          },
          [](const W::Stop&) { return std::string("Stop"); },
          [](const W::ReRegister&) { return std::string("ReRegister"); },
      });
}

struct Step {
  std::chrono::seconds at;
  W::Event event;
  W::Actions then;
};

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
  return testing::concat(std::move(first), second);
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

W::Clock::time_point at(std::chrono::seconds s) {
  return kStart + s;
}

// A request the dispatcher takes and answers with a re-registration.
std::vector<Step> re_registration(std::chrono::seconds when) {
  return {{when, W::RequestTaken{}, {W::ReRegister{}}}, {when, W::ReRegistered{}, {}}};
}

// A ping at 0 s, then silence: three requests, each taken and answered at once.
const std::vector<Step> kThreeSilentPeriods =
    std::vector<Step>{
        {0s, W::Ping{}, {W::Start{at(20s)}, W::Counted{1}}},
        {20s, W::Tick{}, {W::Request{1, false}, W::Arm{at(40s)}}},
    } +
    re_registration(20s) +
    std::vector<Step>{{40s, W::Tick{}, {W::Request{2, false}, W::Arm{at(60s)}}}} +
    re_registration(40s) +
    std::vector<Step>{{60s, W::Tick{}, {W::Request{3, false}, W::Arm{at(80s)}}}};

void run(const Case& c) {
  W fsm(20s);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    EXPECT_EQ(text(fsm.on(step.event, kStart + step.at)), text(step.then))
        << c.name << ", step " << i + 1;
  }
}

TEST(PingWatchdogFsm, CountsPingsAndSilentPeriods) {
  const std::vector<Case> cases = {
      {"each ping is counted and restarts the period; a timer set before it is pushed back",
       {
           {0s, W::Ping{}, {W::Start{at(20s)}, W::Counted{1}}},
           {15s, W::Ping{}, {W::Counted{2}}},
           {20s, W::Tick{}, {W::Arm{at(35s)}}},
           {35s, W::Tick{}, {W::Request{1, false}, W::Arm{at(55s)}}},
       }},
      {"a ping after silent periods counts the misses from 0 again",
       {
           {0s, W::Ping{}, {W::Start{at(20s)}, W::Counted{1}}},
           {20s, W::Tick{}, {W::Request{1, false}, W::Arm{at(40s)}}},
           {30s, W::Ping{}, {W::Counted{2}}},
           {40s, W::Tick{}, {W::Arm{at(50s)}}},
           {50s, W::Tick{}, {W::Request{1, false}, W::Arm{at(70s)}}},
       }},
      {"three re-registrations; the count is given up after the third, so the fourth silent "
       "period ends the watchdog without one; the next ping starts a new watchdog",
       kThreeSilentPeriods + re_registration(60s) +
           std::vector<Step>{
               {80s, W::Tick{}, {W::Request{3, true}}},
               {80s, W::RequestTaken{}, {}},
               {90s, W::Ping{}, {W::Start{at(110s)}, W::Counted{1}}},
           }},
      {"periods lost while a request waited for the dispatcher are skipped, not made up for",
       {
           {0s, W::Ping{}, {W::Start{at(20s)}, W::Counted{1}}},
           {20s, W::Tick{}, {W::Request{1, false}, W::Arm{at(40s)}}},
           {85s, W::Tick{}, {W::Request{2, false}, W::Arm{at(100s)}}},
       }},
  };
  for (const auto& c : cases) run(c);
}

TEST(PingWatchdogFsm, StartsAgainAfterFourSilentPeriodsWhateverTheCounters) {
  // The third re-registration waits for a link while the fourth period ends the watchdog, and a
  // connection command resets the misses before it goes out: the count is never given up.
  const std::vector<Step> ended_with_a_count =
      kThreeSilentPeriods + std::vector<Step>{
                                {60s, W::RequestTaken{}, {W::ReRegister{}}},
                                {80s, W::Tick{}, {W::Request{3, true}}},
                                {85s, W::CommandTaken{}, {}},
                                {86s, W::ReRegistered{}, {}},
                            };
  const std::vector<Case> cases = {
      {"the next ping starts a watchdog",
       ended_with_a_count +
           std::vector<Step>{
               {87s, W::RequestTaken{}, {W::ReRegister{}}},
               {87s, W::ReRegistered{}, {}},
               {100s, W::Ping{}, {W::Start{at(120s)}, W::Counted{1}}},
           }},
      {"a registration gives the count up and withdraws the last request; the next ping starts a "
       "watchdog",
       ended_with_a_count +
           std::vector<Step>{
               {90s, W::Registered{}, {W::Stop{}}},
               {91s, W::RequestTaken{}, {}},
               {100s, W::Ping{}, {W::Start{at(120s)}, W::Counted{1}}},
           }},
  };
  for (const auto& c : cases) run(c);
}

TEST(PingWatchdogFsm, RegistrationEndsACountingWatchdog) {
  const std::vector<Case> cases = {
      {"a registration stops the watchdog; its timer changes nothing; the next ping starts anew",
       {
           {0s, W::Ping{}, {W::Start{at(20s)}, W::Counted{1}}},
           {10s, W::Ping{}, {W::Counted{2}}},
           {12s, W::Registered{}, {W::Stop{}}},
           {30s, W::Tick{}, {}},
           {31s, W::Ping{}, {W::Start{at(51s)}, W::Counted{1}}},
       }},
      {"nothing counted: a registration changes nothing and a request re-registers nothing",
       {
           {0s, W::Registered{}, {}},
           {1s, W::RequestTaken{}, {}},
       }},
      {"after the count was given up, a registration leaves the watchdog to its last period",
       kThreeSilentPeriods + re_registration(60s) +
           std::vector<Step>{
               {70s, W::Registered{}, {}},
               {80s, W::Tick{}, {W::Request{3, true}}},
           }},
  };
  for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace vx::conn
