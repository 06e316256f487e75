// The cloud-connect switch's decisions, as tables of event sequences: each step gives the value of
// agent/cloudmanaged read (or the end of the grace period) and the actions the machine must answer.
#include "agent/cloud_connect_switch_fsm.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testing/event_table.hpp"

namespace vx::agent {
namespace {

using S = CloudConnectSwitchFsm;

std::string text(const S::Actions& actions) {
  return testing::describe_all(actions,
                               testing::Overloaded{
                                   [](const S::Connect&) { return "Connect"; },
                                   [](const S::Deactivate&) { return "Deactivate"; },
                                   [](const S::Disconnect&) { return "Disconnect"; },
                                   [](const S::AlreadyEnabled&) { return "AlreadyEnabled"; },
                                   [](const S::AlreadyDisabled&) { return "AlreadyDisabled"; },
                               });
}

struct Step {
  S::Event event;
  S::Actions then;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void run(const Case& c) {
  S fsm;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(text(fsm.on(c.steps[i].event)), text(c.steps[i].then))
        << c.name << ", step " << i + 1;
  }
}

TEST(CloudConnectSwitchFsm, FollowsTheSetting) {
  const std::vector<Case> cases = {
      {"'true' connects once; 'true' again changes nothing",
       {
           {S::SettingRead{"true"}, {S::Connect{}}},
           {S::SettingRead{"true"}, {S::AlreadyEnabled{}}},
       }},
      {"only the exact texts count",
       {
           {S::SettingRead{""}, {}},
           {S::SettingRead{"TRUE"}, {}},
           {S::SettingRead{"1"}, {}},
           {S::SettingRead{"true"}, {S::Connect{}}},
           {S::SettingRead{"False"}, {}},
       }},
      {"'false' while on: DeactivateAgent, then after the grace period the disconnect",
       {
           {S::SettingRead{"true"}, {S::Connect{}}},
           {S::SettingRead{"false"}, {S::Deactivate{}}},
           {S::GraceOver{}, {S::Disconnect{}}},
           {S::SettingRead{"false"}, {S::AlreadyDisabled{}}},
           {S::SettingRead{"true"}, {S::Connect{}}},
       }},
      {"'false' while off changes nothing", {{S::SettingRead{"false"}, {S::AlreadyDisabled{}}}}},
  };
  for (const auto& c : cases) run(c);
}

TEST(CloudConnectSwitchFsm, FollowsTheLastValueReadWhileTurningOff) {
  const std::vector<Step> turning_off = {
      {S::SettingRead{"true"}, {S::Connect{}}},
      {S::SettingRead{"false"}, {S::Deactivate{}}},
  };
  const std::vector<Case> cases = {
      {"a second 'false' sends no second DeactivateAgent and no second disconnect",
       testing::concat(turning_off,
                       {
                           {S::SettingRead{"false"}, {S::AlreadyDisabled{}}},
                           {S::GraceOver{}, {S::Disconnect{}}},
                       })},
      {"'true' meanwhile: connected again right after the disconnect",
       testing::concat(turning_off,
                       {
                           {S::SettingRead{"true"}, {}},
                           {S::GraceOver{}, {S::Disconnect{}, S::Connect{}}},
                           {S::SettingRead{"true"}, {S::AlreadyEnabled{}}},
                       })},
      {"'true' then 'false' meanwhile: only the disconnect",
       testing::concat(turning_off,
                       {
                           {S::SettingRead{"true"}, {}},
                           {S::SettingRead{"false"}, {S::AlreadyDisabled{}}},
                           {S::GraceOver{}, {S::Disconnect{}}},
                           {S::SettingRead{"true"}, {S::Connect{}}},
                       })},
  };
  for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace vx::agent
